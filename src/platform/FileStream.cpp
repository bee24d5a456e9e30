#include "platform/FileStream.h"

#include "platform/OsError.h"

using platform::CheckOS;

TFileStream::TFileStream(const std::string &path, Mode mode, Share share) : FPath(path) {
  CheckOS(FFile.Open(path, mode, share), FPath);
}

size_t TFileStream::Read(void *buffer, size_t count) {
  size_t done = 0;
  CheckOS(FFile.Read(buffer, count, done), FPath);
  return done;
}

void TFileStream::Write(const void *buffer, size_t count) { CheckOS(FFile.Write(buffer, count), FPath); }

int64_t TFileStream::Position() const {
  int64_t p = 0;
  CheckOS(FFile.Position(p), FPath);
  return p;
}

void TFileStream::SetPosition(int64_t position) { CheckOS(FFile.Seek(position), FPath); }

int64_t TFileStream::Size() const {
  int64_t s = 0;
  CheckOS(FFile.Size(s), FPath);
  return s;
}

void TFileStream::Truncate() { CheckOS(FFile.Truncate(), FPath); }
