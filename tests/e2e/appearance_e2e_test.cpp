// The look of the real program follows the appearance settings file live: scale,
// theme variant, malformed files, and the scale override variable.

#include <sys/stat.h>

#include <filesystem>

#include "vistrel_fixture.hpp"

namespace e2e {
namespace {

class AppearanceTest : public VistrelTest {
 protected:
  // Replaces the settings file's content the way an editor that saves in place does.
  void write_settings(const std::string& content) { write_config("settings.json", content); }
  // Average brightness of a few background pixels of the window (0..255).
  int background_brightness(testsupport::XWindow w) {
    auto g = x_->geometry(w);
    if (!g) return -1;
    uint32_t px = x_->pixel(g->x + g->width - 6, g->y + g->height - 6);
    return (((px >> 16) & 255) + ((px >> 8) & 255) + (px & 255)) / 3;
  }
};

TEST_F(AppearanceTest, NoFileStartsDarkAtScaleOneAndCreatesOnlyTheDirectory) {
  auto& p = start();
  auto w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(x_->wait_for_size(w, 400, 600));
  struct stat st {};
  ASSERT_EQ(stat(toolkit_dir().c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0700u & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  EXPECT_TRUE(testsupport::eventually(
      [&] { return background_brightness(w) >= 0 && background_brightness(w) < 80; }));
  EXPECT_TRUE(p.running());
}

TEST_F(AppearanceTest, ScaleFromFileAtStartAndLiveChanges) {
  write_settings(R"({"theme":"","scale":1.3,"primary_color":""})");
  auto& p = start();
  auto w = main_window();
  ASSERT_NE(w, 0u);
  auto g = x_->wait_for_size(w, 520, 780);
  ASSERT_TRUE(g && g->width == 520 && g->height == 780) << p.stderr_text();

  write_settings(R"({"theme":"","scale":1.8,"primary_color":""})");
  g = x_->wait_for_size(w, 720, 1080);
  ASSERT_TRUE(g && g->width == 720 && g->height == 1080) << p.stderr_text();

  write_settings(R"({"theme":"light","scale":1.8,"primary_color":"green"})");
  EXPECT_TRUE(testsupport::eventually([&] { return background_brightness(w) > 180; }))
      << "light variant not applied";
  testsupport::screenshot(testsupport::output_dir() + "/e2e-main-light-1.8.png", w);
  EXPECT_EQ(count("Settings load error:"), 0u);
}

TEST_F(AppearanceTest, MalformedFileReportsOncePerEventAndKeepsTheLook) {
  write_settings(R"({"scale":1.3})");
  auto& p = start();
  auto w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(x_->wait_for_size(w, 520, 780));
  const std::string report = "Trellis error:  Settings load error:";
  size_t before = count(report);
  // One open-write-close of a broken file: a bounded number of events, each reloads.
  write_settings("{\"scale\": 1.8,");
  ASSERT_TRUE(wait_for_message(report, before + 1)) << p.stderr_text();
  // The look stays as it was.
  auto g = x_->geometry(w);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 520);
  // Every report carries its cause on the next line.
  auto all = messages();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == report) {
      ASSERT_LT(i + 1, all.size());
      EXPECT_EQ(all[i + 1].rfind("  Cause: ", 0), 0u) << all[i + 1];
    }
  }
}

TEST_F(AppearanceTest, UnusableScaleOverrideIsReportedWithItsCause) {
  struct Case {
    const char* value;
    bool cause;
  } cases[] = {{"abc", true}, {"0", false}};
  for (const auto& c : cases) {
    fresh_config();
    write_settings(R"({"scale":1.3})");
    auto& p = start({{"TRELLIS_SCALE", c.value}});
    auto w = main_window();
    ASSERT_NE(w, 0u);
    // The factor comes from the file.
    ASSERT_TRUE(x_->wait_for_size(w, 520, 780)) << p.stderr_text();
    ASSERT_TRUE(wait_for_message("Trellis error:  Error reading scale"));
    auto all = messages();
    auto it = std::find(all.begin(), all.end(), "Trellis error:  Error reading scale");
    ASSERT_NE(it + 1, all.end());
    EXPECT_EQ((it + 1)->rfind("  Cause: ", 0) == 0, c.cause) << c.value << ": " << *(it + 1);
    x_->send_delete_window(w);
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
  }
}

}  // namespace
}  // namespace e2e
