#include "support/TestZip.h"

#include <zlib.h>

#include <stdexcept>

namespace testzip {

namespace {
void Put16(std::string &s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string &s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
void Put64(std::string &s, uint64_t v) {
  Put32(s, static_cast<uint32_t>(v));
  Put32(s, static_cast<uint32_t>(v >> 32));
}

std::string Deflate(const std::string &data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
} // namespace

std::string Make(const std::vector<Entry> &entries, bool zip64End) {
  std::string zip, dir;
  for (const Entry &e : entries) {
    const std::string body = e.Method == 8 ? Deflate(e.Data) : e.Data;
    const uint32_t crc = e.RecordedCrc.value_or(
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(e.Data.data()), static_cast<uInt>(e.Data.size()))));
    const uint64_t size = e.RecordedSize.value_or(e.Data.size());
    const uint16_t method = e.RecordedMethod.value_or(e.Method);
    const uint16_t flags = static_cast<uint16_t>((e.Descriptor ? 8 : 0) | e.ExtraFlags);
    const uint64_t offset = zip.size();

    std::string localExtra;
    if (e.Zip64) {
      Put16(localExtra, 1);
      Put16(localExtra, 16);
      Put64(localExtra, e.Descriptor ? 0 : size);
      Put64(localExtra, e.Descriptor ? 0 : body.size());
    }
    Put32(zip, 0x04034b50);
    Put16(zip, e.Zip64 ? 45 : 20);
    Put16(zip, flags);
    Put16(zip, method);
    Put16(zip, e.DosTime);
    Put16(zip, e.DosDate);
    Put32(zip, e.Descriptor ? 0 : crc);
    Put32(zip, e.Zip64 ? 0xFFFFFFFFu : e.Descriptor ? 0 : static_cast<uint32_t>(body.size()));
    Put32(zip, e.Zip64 ? 0xFFFFFFFFu : e.Descriptor ? 0 : static_cast<uint32_t>(size));
    Put16(zip, static_cast<uint32_t>(e.Name.size()));
    Put16(zip, static_cast<uint32_t>(localExtra.size()));
    zip += e.Name;
    zip += localExtra;
    zip += body;
    if (e.Descriptor) {
      Put32(zip, 0x08074b50);
      Put32(zip, crc);
      if (e.Zip64) {
        Put64(zip, body.size());
        Put64(zip, size);
      } else {
        Put32(zip, static_cast<uint32_t>(body.size()));
        Put32(zip, static_cast<uint32_t>(size));
      }
    }

    const std::string &centralName = e.CentralName ? *e.CentralName : e.Name;
    std::string dirExtra;
    if (e.Zip64) {
      Put16(dirExtra, 1);
      Put16(dirExtra, 24);
      Put64(dirExtra, size);
      Put64(dirExtra, body.size());
      Put64(dirExtra, offset);
    }
    Put32(dir, 0x02014b50);
    Put16(dir, (e.UnixMode ? 3u << 8 : 0u) | 45);
    Put16(dir, e.Zip64 ? 45 : 20);
    Put16(dir, flags);
    Put16(dir, method);
    Put16(dir, e.DosTime);
    Put16(dir, e.DosDate);
    Put32(dir, crc);
    Put32(dir, e.Zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(body.size()));
    Put32(dir, e.Zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
    Put16(dir, static_cast<uint32_t>(centralName.size()));
    Put16(dir, static_cast<uint32_t>(dirExtra.size()));
    Put16(dir, 0);
    Put16(dir, 0);
    Put16(dir, 0);
    Put32(dir, e.UnixMode ? *e.UnixMode << 16 : 0);
    Put32(dir, e.Zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(offset));
    dir += centralName;
    dir += dirExtra;
  }
  const uint64_t dirOffset = zip.size();
  zip += dir;
  if (zip64End) {
    const uint64_t recordOffset = zip.size();
    Put32(zip, 0x06064b50);
    Put64(zip, 44);
    Put16(zip, 45);
    Put16(zip, 45);
    Put32(zip, 0);
    Put32(zip, 0);
    Put64(zip, entries.size());
    Put64(zip, entries.size());
    Put64(zip, dir.size());
    Put64(zip, dirOffset);
    Put32(zip, 0x07064b50);
    Put32(zip, 0);
    Put64(zip, recordOffset);
    Put32(zip, 1);
  }
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, zip64End ? 0xFFFF : static_cast<uint32_t>(entries.size()));
  Put16(zip, zip64End ? 0xFFFF : static_cast<uint32_t>(entries.size()));
  Put32(zip, zip64End ? 0xFFFFFFFFu : static_cast<uint32_t>(dir.size()));
  Put32(zip, zip64End ? 0xFFFFFFFFu : static_cast<uint32_t>(dirOffset));
  Put16(zip, 0);
  return zip;
}

std::string MakeFiles(const std::vector<std::pair<std::string, std::string>> &files) {
  std::vector<Entry> entries;
  for (const auto &[name, data] : files) {
    Entry e;
    e.Name = name;
    e.Data = data;
    entries.push_back(e);
  }
  return Make(entries);
}

std::string FixtureDataBin() {
  std::string out(300000, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return out;
}

} // namespace testzip
