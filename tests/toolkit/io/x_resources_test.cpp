#include "toolkit/io/x_resources.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trellis {
namespace {

TEST(XResourcesTest, LooksUpValuesAsXrdbLoadsThem) {
  const std::string db =
      "! a comment: Xft.dpi: 300\n"
      "*dpi:\t110\n"
      "Xft.antialias:\t1\n"
      "Xft.dpi:\t144\n"
      "Xft.hintstyle:  hintslight  \r\n"
      "Xft.rgba:\trgb\n"
      "Xft*lcdfilter: lcddefault\n"
      "Xcursor.theme: Adw\\\n"
      "aita\n"
      "not a resource line\n"
      "Xft.hinting:\toff";
  const XResources r = XResources::parse(db);
  struct Case {
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"Xft.dpi", "144"},  // exact beats the earlier loose "*dpi"
      {"Xft.hintstyle", "hintslight"},
      {"Xft.rgba", "rgb"},
      {"Xft.lcdfilter", "lcddefault"},  // loose binding inside the name
      {"Xcursor.theme", "Adwaita"},     // continued line
      {"Other.dpi", "110"},             // only the loose entry matches
      {"Xft.hinting", "off"},           // last line without a newline
      {"xft.dpi", "110"},               // case-sensitive: only "*dpi" matches
      {"Xft.autohint", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(r.get(c.name), c.value) << c.name;
  EXPECT_EQ(r.number("Xft.dpi"), 144.0);
  EXPECT_EQ(r.boolean("Xft.antialias"), true);
  EXPECT_EQ(r.boolean("Xft.hinting"), false);
  EXPECT_EQ(r.number("Xft.rgba"), std::nullopt);
  EXPECT_EQ(r.boolean("Xft.rgba"), std::nullopt);
}

TEST(XResourcesTest, ExactEntryWinsWhateverItsPlace) {
  // The loose entry after the exact one does not override it; a later exact one does.
  EXPECT_EQ(XResources::parse("Xft.dpi: 96\n*dpi: 120\n").get("Xft.dpi"), "96");
  EXPECT_EQ(XResources::parse("Xft.dpi: 96\nXft.dpi: 120\n").get("Xft.dpi"), "120");
}

TEST(XResourcesTest, NumbersMustBeWholeAndFinite) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"Xft.dpi: 120", 120.0},    {"Xft.dpi: 120.5", 120.5},      {"Xft.dpi: 120dpi", std::nullopt},
      {"Xft.dpi:", std::nullopt}, {"Xft.dpi: nan", std::nullopt}, {"Xft.dpi: 1e999", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XResources::parse(c.text).number("Xft.dpi"), c.value) << c.text;
  EXPECT_TRUE(XResources::parse("").empty());
}

}  // namespace
}  // namespace trellis
