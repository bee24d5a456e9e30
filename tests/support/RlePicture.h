#pragma once
// Bitmaps for splash tests: one whose header may claim any size while its
// run-length data stay a few bytes, and plain ones painted by a function.
#include <cstdint>
#include <functional>
#include <string>

namespace testsupport {

inline void PutLe16(std::string &out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void PutLe32(std::string &out, uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

// An 8-bit run-length bitmap of the given size whose data are a few runs
// and the end mark: a few hundred bytes whatever the size.
inline std::string RleBitmap(uint32_t width, uint32_t height) {
  std::string palette("\0\0\0\0\xff\xff\xff\0", 8);
  std::string data;
  for (int i = 0; i < 4; ++i) data += std::string("\x02\x01", 2); // two pixels of colour 1
  data += std::string("\x00\x01", 2);                               // end of the bitmap
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size());
  std::string bmp = "BM";
  PutLe32(bmp, offset + static_cast<uint32_t>(data.size()));
  PutLe32(bmp, 0);
  PutLe32(bmp, offset);
  PutLe32(bmp, 40);
  PutLe32(bmp, width);
  PutLe32(bmp, height);
  PutLe16(bmp, 1);
  PutLe16(bmp, 8);
  PutLe32(bmp, 1); // BI_RLE8
  PutLe32(bmp, static_cast<uint32_t>(data.size()));
  PutLe32(bmp, 2835);
  PutLe32(bmp, 2835);
  PutLe32(bmp, 2);
  PutLe32(bmp, 0);
  return bmp + palette + data;
}

// A 24-bit bitmap whose pixel (x, y), counted from the top left, has the
// colour rgb(x, y) (0xRRGGBB).
inline std::string PlainBitmap(uint32_t width, uint32_t height, const std::function<uint32_t(int, int)> &rgb) {
  const uint32_t row = (width * 3 + 3) / 4 * 4;
  std::string data;
  for (uint32_t y = height; y-- > 0;) { // bottom-up
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t c = rgb(static_cast<int>(x), static_cast<int>(y));
      data += static_cast<char>(c & 0xFF);
      data += static_cast<char>((c >> 8) & 0xFF);
      data += static_cast<char>((c >> 16) & 0xFF);
    }
    data.append(row - width * 3, '\0');
  }
  std::string bmp = "BM";
  PutLe32(bmp, 54 + static_cast<uint32_t>(data.size()));
  PutLe32(bmp, 0);
  PutLe32(bmp, 54);
  PutLe32(bmp, 40);
  PutLe32(bmp, width);
  PutLe32(bmp, height);
  PutLe16(bmp, 1);
  PutLe16(bmp, 24);
  PutLe32(bmp, 0); // BI_RGB
  PutLe32(bmp, static_cast<uint32_t>(data.size()));
  PutLe32(bmp, 2835);
  PutLe32(bmp, 2835);
  PutLe32(bmp, 0);
  PutLe32(bmp, 0);
  return bmp + data;
}

} // namespace testsupport
