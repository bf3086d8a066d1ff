// What the Settings panel tells screen readers: swatches named by their colour, the
// picture named, the scale buttons and the swatches radio buttons of one set each, and
// the chosen scale button and swatch checked, following the choices.

#include <gtest/gtest.h>

#include "settings_fixture.hpp"

namespace settingstest {
namespace {

using vistrel::kColorTable;
using vistrel::kScaleChoices;

// The indexes of the scale buttons and swatches that say they are the choice made;
// every one of them says it stands for a choice.
struct Checked {
  std::vector<size_t> scales, swatches;
};

Checked checked(const vistrel::AppearancePanel& panel) {
  Checked c;
  for (size_t i = 0; i < kScaleChoices.size(); ++i) {
    const auto info = panel.scale_button(i)->accessible_info();
    EXPECT_TRUE(info.checked) << kScaleChoices[i].text;
    if (info.checked.value_or(false)) c.scales.push_back(i);
  }
  for (size_t i = 0; i < kColorTable.size(); ++i) {
    const auto info = panel.swatch(i)->accessible_info();
    EXPECT_TRUE(info.checked) << kColorTable[i].name;
    if (info.checked.value_or(false)) c.swatches.push_back(i);
  }
  return c;
}

TEST(PanelAccessibleTest, NamesAndTheChoicesMade) {
  ConfigDir config;
  config.write_settings(R"({"theme":"light","scale":1.3,"primary_color":"purple"})");
  PanelWindow w(config.look());
  const auto& panel = *w.panel;
  const uint64_t colors = panel.swatch(0)->accessible_info().group;
  const uint64_t scales = panel.scale_button(0)->accessible_info().group;
  EXPECT_NE(colors, 0u);
  EXPECT_NE(scales, 0u);
  EXPECT_NE(colors, scales);
  for (size_t i = 0; i < kColorTable.size(); ++i) {
    const auto info = panel.swatch(i)->accessible_info();
    EXPECT_EQ(info.role, trellis::AccessibleRole::RadioButton);
    EXPECT_EQ(info.name, kColorTable[i].name);
    EXPECT_EQ(info.group, colors);
  }
  for (size_t i = 0; i < kScaleChoices.size(); ++i) {
    const auto info = panel.scale_button(i)->accessible_info();
    EXPECT_EQ(info.role, trellis::AccessibleRole::RadioButton);
    EXPECT_EQ(info.group, scales);
  }
  EXPECT_EQ(panel.apply_button()->accessible_info().role, trellis::AccessibleRole::PushButton);
  EXPECT_EQ(panel.preview_picture()->accessible_info().name, "Preview");
  EXPECT_FALSE(panel.apply_button()->accessible_info().checked) << "Apply is no choice";

  Checked c = checked(panel);
  EXPECT_EQ(c.scales, std::vector<size_t>{3});    // Large
  EXPECT_EQ(c.swatches, std::vector<size_t>{5});  // purple
  w.scale(0);
  w.swatch(1);
  c = checked(panel);
  EXPECT_EQ(c.scales, std::vector<size_t>{0});
  EXPECT_EQ(c.swatches, std::vector<size_t>{1});
}

TEST(PanelAccessibleTest, NoChoiceInTheFileChecksNothing) {
  ConfigDir config;
  config.write_settings(R"({"scale":1.5,"primary_color":"pink"})");
  PanelWindow w(config.look());
  const Checked c = checked(*w.panel);
  EXPECT_TRUE(c.scales.empty());
  EXPECT_TRUE(c.swatches.empty());
}

}  // namespace
}  // namespace settingstest
