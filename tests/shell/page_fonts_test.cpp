// The page's font stand-ins reach the page's process through its configuration file alone (no
// extension loaded here): a family of another system that the page names first is drawn in the
// stand-in where it is not installed, an installed family named among them stays itself, any
// other family is left alone, and the program's own environment is as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"
#include "tests/support/font_stand_ins.hpp"
#include "tests/support/main_loop.hpp"
#include "tests/support/xvfb.hpp"

namespace {

namespace fs = std::filesystem;

testsupport::Xvfb xvfb;

common::Result<std::string> eval(shell::Shell& window, std::string body) {
  std::optional<common::Result<std::string>> slot;
  window.evaluate(std::move(body), [&](common::Result<std::string> r) { slot = std::move(r); });
  if (!testsupport::pump_until([&] { return slot.has_value(); }, std::chrono::seconds(120))) {
    return common::fail("timed out");
  }
  return *slot;
}

TEST(PageFonts, TheConfigurationFileAloneGivesTheStandIns) {
  if (!xvfb.ensure_display()) QUOBEL_NO_WINDOW("no X server");
  const fs::path home = fs::temp_directory_path() / ("quobel-page-fonts-" + std::to_string(getpid()));
  fs::create_directories(home);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // The system's configuration named explicitly: the page's includes it, and the program keeps it.
  setenv("FONTCONFIG_FILE", "/etc/fonts/fonts.conf", 1);

  shell::Config config;
  config.product_name = "test";
  config.version = "1.0.0";
  config.identifier = "ru.veltrana.scan.page-fonts";
  static constexpr std::string_view kPage = "<!doctype html><html><body></body></html>";
  config.assets = shell::AssetTable({{"/index.html", kPage}});
  config.font_stand_in = shell::Config::FontStandIn{testsupport::kAbsentFamilies, testsupport::kStandInFamily};
  config.web_extensions = "";
  auto created = shell::Shell::create(std::move(config));
  if (!created) QUOBEL_NO_WINDOW(created.error());
  auto& window = **created;
  window.open();
  EXPECT_STREQ(std::getenv("FONTCONFIG_FILE"), "/etc/fonts/fonts.conf");
  // One file in the view's cache folder, written anew at each start, nothing left beside it.
  const fs::path folder = home / "cache" / "ru.veltrana.scan.page-fonts" / "page-fonts";
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"fonts.conf"});

  testsupport::expect_font_stand_ins([&](std::string body) { return eval(window, std::move(body)); });

  created->reset();
  unsetenv("FONTCONFIG_FILE");
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
