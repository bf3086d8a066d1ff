#pragma once
// A configuration directory of its own for each test, with the log captured.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/support.hpp"

namespace vistrel::testing_prefs {

class PrefsFixture : public ::testing::Test {
 protected:
  std::string dir() const { return tmp_.path() + "/trellis/vistrel"; }
  std::string file() const { return dir() + "/preferences.json"; }
  std::string content() const { return testsupport::read_file(file()); }

  // Writes the preferences file before the store is opened.
  void put(const std::string& bytes) const {
    std::filesystem::create_directories(dir());
    testsupport::write_file(file(), bytes);
  }

  // Replaces the file in one step (a rename into the directory), as an editor that
  // saves through a temporary file does: the store sees one complete file.
  void replace(const std::string& bytes) const {
    const std::string staged = tmp_.file("staged.json");
    testsupport::write_file(staged, bytes);
    std::filesystem::rename(staged, file());
  }

  // The reports in the log, without their "  At:" lines.
  std::vector<std::string> reports() const {
    std::vector<std::string> out;
    for (const auto& m : log_.messages()) {
      if (m.rfind("  At: ", 0) != 0) out.push_back(m);
    }
    return out;
  }

  testsupport::TempDir tmp_;
  testsupport::ScopedEnv xdg_{"XDG_CONFIG_HOME", tmp_.path()};
  testsupport::LogCapture log_;
};

}  // namespace vistrel::testing_prefs
