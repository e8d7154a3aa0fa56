// edi check-config: reads EDI.ini and connects as start-up does, and shows what it found.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "base/Text.h"
#include "cli/Command.h"

namespace edi::cli {
namespace {

// One "name value" line, the values in one column.
void Line(const std::string& name, const std::string& value) {
  std::printf("  %s %s\n", PadToWidth(name, 22).c_str(), value.c_str());
}

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

std::string Group(const app::DisplaySettings::Group& g) {
  return "back " + Number(g.BackColor) + ", fore " + Number(g.ForeColor) + ", font \"" +
         g.FontName + "\" " + g.FontSize + " bold=" + g.FontBold + " italic=" + g.FontItalic +
         " strike=" + g.FontStrikethru + " underline=" + g.FontUnderline;
}

int CheckConfig(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: edi check-config\n");
    return 2;
  }

  std::printf("settings\n");
  app::AppState state;
  try {
    state.Where = app::FindLocations();
    const std::string path = state.Where.SettingsPath();
    std::error_code ec;
    bool found = std::filesystem::is_regular_file(path, ec);
    bool other = !found && std::filesystem::exists(path, ec);
    Line("base folder", state.Where.BaseFolder.empty() ? "/" : state.Where.BaseFolder);
    Line("settings file", path + (found   ? ""
                                  : other ? " (not a regular file: not read, every value reads as empty)"
                                          : " (not found: every value reads as empty)"));
  } catch (const app::SettingsError& e) {
    Line("base folder", std::string("none: ") + e.what());
  }

  std::string detail;
  std::optional<std::string> failure = app::ConfigureAndConnect(state, &detail);
  const app::Settings& s = state.Config;

  // The password is never shown, not even whether it is set.
  std::printf("[動作環境]\n");
  Line("data source", s.Login.value.DataSource);
  Line("user", s.Login.value.UserId);
  Line("machine name", state.MachineName);
  Line("connection", state.Db ? "open (" + state.Db->Dialect() + ")" : "not open");

  if (state.Db) {
    std::printf("[Setting0]\n");
    Line("FormBackColor", s.Display.FormBackColor);
    Line("Label", Group(s.Display.Label));
    Line("Text", Group(s.Display.Text));
    Line("TextFocusColor", Number(s.Display.TextFocusColor));
    Line("Title", Group(s.Display.Title));
    std::printf("[K407365]\n");
    Line("MINIMAIZE", std::to_string(s.MinimizeMode));
    Line("DEMOMODE", std::to_string(s.DemoMode));
    std::printf("[PATH]\n");
    Line("QTX100_PATH", s.Paths.QtxPath);
    Line("EDIINFIL", s.Paths.InFolder);
    Line("EDIOUTFIL", s.Paths.OutFolder);
    Line("MGSTPATH", s.Paths.MgstPath);
    Line("OLD_FILE", s.Paths.OldFileFolder);
    Line("QTX_PACKAGE_PATH", s.Paths.QtxPackagePath);
    std::printf("[COLOR]\n");
    Line("通常", Number(s.Colors.NormalColor));
    Line("エラー", Number(s.Colors.ErrorColor));
    Line("処理済", Number(s.Colors.DoneColor));
    Line("処理中", Number(s.Colors.BusyColor));
  } else {
    std::printf("  (start-up stops before [Setting0], [K407365], [PATH] and [COLOR] are read)\n");
  }

  if (failure) {
    std::printf("%s\n", failure->c_str());
    if (!detail.empty()) std::printf("  reason: %s\n", detail.c_str());
    return 1;
  }
  std::printf("OK\n");
  return 0;
}

const Registration kRegistration{{
    "check-config",
    "",
    "reads EDI.ini and connects to the database as start-up does, and shows what it found",
    CheckConfig,
}};

}  // namespace
}  // namespace edi::cli
