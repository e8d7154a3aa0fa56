// edi check-config: reads EDI.ini and connects as start-up does, and shows what it found.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "cli/Command.h"

namespace edi::cli {
namespace {

// One "name value" line, the values in one column: a character outside ASCII takes two columns
// of the terminal (the names are ASCII or Japanese).
void Line(const std::string& name, const std::string& value) {
  std::size_t columns = 0;
  for (unsigned char c : name) {
    if (c < 0x80) {
      ++columns;
    } else if ((c & 0xC0) != 0x80) {
      columns += 2;
    }
  }
  std::string padded = name + std::string(columns < 22 ? 22 - columns : 1, ' ');
  std::printf("  %s %s\n", padded.c_str(), value.c_str());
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
  try {
    std::string base = app::FindBaseFolder();
    std::string path = base + "/EDI.ini";
    std::error_code ec;
    bool found = std::filesystem::is_regular_file(path, ec);
    Line("base folder", base.empty() ? "/" : base);
    Line("settings file", path + (found ? "" : " (not found: every value reads as empty)"));
  } catch (const app::SettingsError& e) {
    Line("base folder", std::string("none: ") + e.what());
  }

  app::AppState state;
  std::string detail;
  std::optional<std::string> failure = app::ConfigureAndConnect(state, &detail);

  // The password is never shown, not even whether it is set.
  std::printf("[動作環境]\n");
  Line("data source", state.DbDataSource);
  Line("user", state.DbUserId);
  Line("machine name", state.MachineName);
  Line("connection", state.Db ? "open (" + state.Db->Dialect() + ")" : "not open");

  if (state.Db) {
    std::printf("[Setting0]\n");
    Line("FormBackColor", state.Display.FormBackColor);
    Line("Label", Group(state.Display.Label));
    Line("Text", Group(state.Display.Text));
    Line("TextFocusColor", Number(state.Display.TextFocusColor));
    Line("Title", Group(state.Display.Title));
    std::printf("[K407365]\n");
    Line("MINIMAIZE", std::to_string(state.MinimizeMode));
    Line("DEMOMODE", std::to_string(state.DemoMode));
    std::printf("[PATH]\n");
    Line("QTX100_PATH", state.QtxPath);
    Line("EDIINFIL", state.InFolder);
    Line("EDIOUTFIL", state.OutFolder);
    Line("MGSTPATH", state.MgstPath);
    Line("OLD_FILE", state.OldFileFolder);
    Line("QTX_PACKAGE_PATH", state.QtxPackagePath);
    std::printf("[COLOR]\n");
    Line("通常", Number(state.Colors.NormalColor));
    Line("エラー", Number(state.Colors.ErrorColor));
    Line("処理済", Number(state.Colors.DoneColor));
    Line("処理中", Number(state.Colors.BusyColor));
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
