/*
 * Checks how paths are tidied, which configuration folder is chosen and how missing folders are
 * created. The folder tests change XDG_CONFIG_HOME and HOME for the whole process, so their
 * fixture saves both first and puts them back afterwards. The creation test works on real folders
 * under the temporary directory.
 */
#include "toolkit/core/paths.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace trellis {
namespace {

// A ".." cancels the name before it, stops at the root, and is kept when a relative path has
// nothing left to cancel: in a/../../x the first removes a and the second stays, giving ../x.
TEST(NormalizePathTest, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"/a//b/", "/a/b"},
      {"a/./b", "a/b"},
      {"/a/b/../c", "/a/c"},
      {"/..", "/"},
      {"../x", "../x"},
      {"a/../../x", "../x"},
      {"trellis/vistrel/preferences.json", "trellis/vistrel/preferences.json"},
      {".", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in), c.out) << c.in;
}

class ConfigDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    save("XDG_CONFIG_HOME", xdg_);
    save("HOME", home_);
  }
  void TearDown() override {
    restore("XDG_CONFIG_HOME", xdg_);
    restore("HOME", home_);
  }
  // An unset variable leaves the slot empty, which keeps it apart from one set to "". The value is
  // copied because a later setenv may invalidate getenv's pointer.
  static void save(const char* name, std::optional<std::string>& slot) {
    const char* v = std::getenv(name);
    if (v) slot = v;
  }
  static void restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) setenv(name, slot->c_str(), 1);
    else unsetenv(name);
  }
  std::optional<std::string> xdg_, home_;
};

TEST_F(ConfigDirTest, ChoosesAnAbsoluteXdgThenHomeThenTheAccountsHome) {
  // The home folder of this process's user in the password database.
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  // Copied out at once, as later password lookups may overwrite the entry.
  const std::string account = normalize_path(std::string(entry->pw_dir) + "/.config/trellis");
  struct Case {
    const char* xdg;   // nullptr: unset
    const char* home;  // nullptr: unset
    std::string dir;
  } cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/trellis"},
      {"", "/home/u", "/home/u/.config/trellis"},
      {nullptr, "/home/u/", "/home/u/.config/trellis"},
      {"/x//cfg/../y", nullptr, "/x/y/trellis"},
      // No HOME, or an empty one: the account's home, never the working directory or /.
      {nullptr, nullptr, account},
      {nullptr, "", account},
      {"", "", account},
      // A relative XDG_CONFIG_HOME is ignored.
      {"cfg", "/home/u", "/home/u/.config/trellis"},
      {"./cfg", "/home/u", "/home/u/.config/trellis"},
      {"../cfg", nullptr, account},
      {"~/cfg", "", account},
  };
  // Every row sets or unsets both variables, so nothing carries over from the row before.
  for (const auto& c : cases) {
    if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else unsetenv("XDG_CONFIG_HOME");
    if (c.home) setenv("HOME", c.home, 1);
    else unsetenv("HOME");
    EXPECT_EQ(toolkit_config_dir(), c.dir) << "XDG_CONFIG_HOME " << (c.xdg ? c.xdg : "(unset)")
                                           << ", HOME " << (c.home ? c.home : "(unset)");
  }
}

TEST(MakeDirsTest, CreatesMissingParentsOwnerOnly) {
  auto base =
      std::filesystem::temp_directory_path() / ("trellis-mkdirs-" + std::to_string(getpid()));
  std::filesystem::remove_all(base);
  // With this mask a folder requested as 0777 would come out as 0755, so finding 0700 shows that
  // make_dirs narrows the mode itself.
  mode_t old = umask(022);
  auto err = make_dirs((base / "a/b/c").string());
  // Restored before the assertion, which would leave the test on failure with the mask still
  // changed.
  umask(old);
  ASSERT_FALSE(err) << err->message;
  for (auto p : {base, base / "a", base / "a/b", base / "a/b/c"}) {
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  EXPECT_FALSE(make_dirs((base / "a/b/c").string())) << "existing directory succeeds";
  // A file in the way is an error.
  FILE* f = fopen((base / "file").c_str(), "w");
  fclose(f);
  EXPECT_TRUE(make_dirs((base / "file/sub").string()));
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace trellis
