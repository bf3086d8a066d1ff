/*
 * Builds XSETTINGS property data by hand and checks what xsettings_integer and xsettings_dpi read
 * out of it. SettingsBytes starts from a 12-byte header, and each chained call appends one whole
 * setting and raises the count in that header, so the bytes are complete after any call. The tests
 * look settings up by name in both byte orders, or damage the bytes first to see which values can
 * still be read.
 */
#include "toolkit/platform/glfw/desktop_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trellis {
namespace {

// Writes the XSETTINGS property's bytes in either byte order.
class SettingsBytes {
 public:
  explicit SettingsBytes(bool msb) : msb_(msb) {
    bytes_ = {uint8_t(msb ? 1 : 0), 0, 0, 0};
    card32(7);  // serial
    card32(0);  // the count, set as settings are added
  }

  SettingsBytes& integer(const std::string& name, int32_t value) {
    head(0, name);
    card32(uint32_t(value));
    return count_one();
  }
  SettingsBytes& string(const std::string& name, const std::string& value) {
    head(1, name);
    card32(uint32_t(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    pad();
    return count_one();
  }
  // The value is eight bytes with no length before it, so a reader has to know the size that goes
  // with this type to reach the next setting.
  SettingsBytes& color(const std::string& name) {
    head(2, name);
    for (int i = 0; i < 8; ++i) bytes_.push_back(0xff);
    return count_one();
  }
  std::vector<unsigned char> bytes() const { return bytes_; }

 private:
  // Leaves the buffer where the value starts. The length written is the name's own, without its
  // padding: "Xft/DPI" gives 7 though 8 bytes follow.
  void head(uint8_t type, const std::string& name) {
    bytes_.push_back(type);
    bytes_.push_back(0);
    const uint16_t n = uint16_t(name.size());
    if (msb_) {
      bytes_.push_back(uint8_t(n >> 8));
      bytes_.push_back(uint8_t(n));
    } else {
      bytes_.push_back(uint8_t(n));
      bytes_.push_back(uint8_t(n >> 8));
    }
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    pad();
    card32(3);  // serial of its last change
  }
  void card32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(msb_ ? v >> (24 - 8 * i) : v >> (8 * i)));
  }
  // Measures from the start of the buffer, which also aligns each field because the header and
  // every finished setting are multiples of four bytes long.
  void pad() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  // Decodes the count at byte 8 in the chosen byte order, adds one and writes it back the same
  // way. Each setting must call it exactly once, or the header disagrees with what follows.
  SettingsBytes& count_one() {
    const size_t at = 8;
    uint32_t n = msb_ ? uint32_t(bytes_[at]) << 24 | uint32_t(bytes_[at + 1]) << 16 |
                            uint32_t(bytes_[at + 2]) << 8 | bytes_[at + 3]
                      : uint32_t(bytes_[at + 3]) << 24 | uint32_t(bytes_[at + 2]) << 16 |
                            uint32_t(bytes_[at + 1]) << 8 | bytes_[at];
    ++n;
    for (int i = 0; i < 4; ++i) bytes_[at + i] = uint8_t(msb_ ? n >> (24 - 8 * i) : n >> (8 * i));
    return *this;
  }

  bool msb_;
  std::vector<unsigned char> bytes_;
};

TEST(XSettingsTest, TheDpiIsFoundAmongOtherSettingsInEitherByteOrder) {
  for (bool msb : {false, true}) {
    SCOPED_TRACE(msb ? "MSB first" : "LSB first");
    // The DPI comes last, so finding it means stepping correctly over a string, a colour and
    // another integer.
    const auto full = SettingsBytes(msb)
                          .string("Net/ThemeName", "Adwaita")
                          .color("Gtk/Colour")
                          .integer("Xft/Antialias", 1)
                          .integer("Xft/DPI", 120 * 1024)
                          .bytes();
    EXPECT_EQ(xsettings_integer(full, "Xft/Antialias"), 1);
    EXPECT_EQ(xsettings_dpi(full), 120.0);
    EXPECT_EQ(xsettings_integer(full, "Net/ThemeName"), std::nullopt);  // not an integer
    EXPECT_EQ(xsettings_integer(full, "Xft/Hinting"), std::nullopt);
  }
}

TEST(XSettingsTest, DefaultsAndBrokenDataGiveNoDpi) {
  const auto with_dpi = [](int32_t v) {
    return SettingsBytes(false).integer("Xft/DPI", v).bytes();
  };
  auto cut = with_dpi(144 * 1024);
  // The whole data is 32 bytes: header 12, type and name length 4, padded name 8, serial 4, value
  // 4. Losing two leaves half a value.
  cut.resize(cut.size() - 2);
  auto bad_order = with_dpi(144 * 1024);
  bad_order[0] = 7;
  auto huge_count = with_dpi(144 * 1024);
  huge_count[8] = huge_count[9] = huge_count[10] = huge_count[11] = 0xff;
  auto long_string = SettingsBytes(false).string("A", "x").integer("Xft/DPI", 96 * 1024).bytes();
  // Bytes 24 to 27 follow the header (12), type and name length (4), padded "A" (4) and serial
  // (4).
  long_string[24] = long_string[25] = long_string[26] = long_string[27] = 0xff;  // its length
  // The setting is in 1024ths of a dot per inch: 96 * 1024 + 512 is 98816, which reads as 96.5.
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::optional<double> dpi;
  } cases[] = {
      {"144 dpi", with_dpi(144 * 1024), 144.0},
      {"fractions of a dot", with_dpi(96 * 1024 + 512), 96.5},
      {"-1: the default", with_dpi(-1), std::nullopt},
      {"zero", with_dpi(0), std::nullopt},
      {"cut short", cut, std::nullopt},
      {"an unknown byte order", bad_order, std::nullopt},
      {"more settings than bytes: those that are whole count", huge_count, 144.0},
      {"a string longer than the data", long_string, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xsettings_dpi(c.bytes), c.dpi) << c.name;
  }
}

}  // namespace
}  // namespace trellis
