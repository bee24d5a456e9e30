#pragma once
// A file as a stream (base/Stream.h). Opening or any I/O failure raises
// EOSError, whose message begins with the file's path.
#include <string>

#include "base/Stream.h"
#include "platform/File.h"

class TFileStream : public TStream {
public:
  using Mode = platform::File::Mode;
  using Share = platform::File::Share;
  TFileStream(const std::string &path, Mode mode, Share share = Share::All);
  size_t Read(void *buffer, size_t count) override;
  void Write(const void *buffer, size_t count) override;
  int64_t Position() const override;
  void SetPosition(int64_t position) override;
  int64_t Size() const override;
  // Cuts the file at the current position.
  void Truncate();

private:
  std::string FPath;
  mutable platform::File FFile;
};
