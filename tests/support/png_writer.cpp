/*
 * Builds a whole PNG in memory and writes it to disk in one go. write_png lays out the scanlines,
 * wraps them in a zlib stream and passes header and stream to chunk, which frames each part with
 * its length and checksum. PNG's own numbers go out high byte first through put32, but the block
 * lengths inside the zlib stream are low byte first.
 */
#include "support/png_writer.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <vector>

#include "support/support.hpp"
#include "toolkit/core/paths.hpp"

namespace rendertest {
namespace {

// Complementing on entry and exit lets a call carry on from an earlier result passed as `crc`; 0
// starts afresh.
uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// The length counts the data alone, while the CRC also covers the four type bytes, hence `start`
// is taken after the length is written.
void chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(&out[start], out.size() - start));
}

}  // namespace

bool write_png(const std::string& path, const trellis::Image& image) {
  // Scanlines, each led by filter type 0.
  std::vector<uint8_t> raw;
  const size_t stride = size_t(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), image.pixels.begin() + y * stride,
               image.pixels.begin() + (y + 1) * stride);
  }
  // zlib stream of stored blocks, with its Adler-32.
  std::vector<uint8_t> z = {0x78, 0x01};
  // A stored block's length field has 16 bits, so 70000 raw bytes become blocks of 65535 and 4465.
  // The end is tested after writing, so empty input still gets the final block the format needs.
  for (size_t pos = 0;;) {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(n & 0xFF);
    z.push_back(n >> 8);
    // The ones' complement of the length must follow it, or decoders reject the block.
    z.push_back(~n & 0xFF);
    z.push_back((~n >> 8) & 0xFF);
    z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
    if (last) break;
  }
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32(header, static_cast<uint32_t>(image.width));
  put32(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(f);
}

std::string picture_dir() {
  const std::string dir = trellis::join_path({testsupport::output_dir(), "test-pictures"});
  trellis::make_dirs(dir);
  return dir;
}

}  // namespace rendertest
