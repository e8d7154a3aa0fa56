// edi run: the batch run without a display, for unattended runs.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "cli/Command.h"
#include "cli/Configure.h"
#include "run/BatchRun.h"
#include "run/CenterList.h"
#include "run/HeadlessOperator.h"
#include "run/SendStep.h"

namespace edi::cli {
namespace {

struct RunArguments {
  std::string operatorCode;
  bool all = false;
  std::vector<std::string> centers;
};

bool ParseArguments(const std::vector<std::string>& args, RunArguments& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--operator") {
      if (++i >= args.size()) return false;
      out.operatorCode = args[i];
    } else if (a == "--all") {
      out.all = true;
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else {
      out.centers.push_back(a);
    }
  }
  return out.all != !out.centers.empty();
}

// Columns as a terminal shows them: half-width characters one column, others two.
std::size_t DisplayWidth(const std::string& text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = c;
    if (len == 3 && i + 2 < text.size()) {
      cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
    }
    width += (len == 1 || (cp >= 0xFF61 && cp <= 0xFF9F)) ? 1 : 2;
    i += len;
  }
  return width;
}

std::string Padded(const std::string& text, std::size_t width) {
  std::size_t w = DisplayWidth(text);
  return text + std::string(w < width ? width - w : 1, ' ');
}

// Ticks the chosen centers; returns the codes that are not listed.
std::vector<std::string> TickCenters(app::AppState& state, const RunArguments& args) {
  std::set<std::string> wanted(args.centers.begin(), args.centers.end());
  for (app::CenterEntry& e : state.Centers) {
    if (args.all || wanted.erase(e.CenterCode) > 0) e.Selected = -1;
  }
  return {wanted.begin(), wanted.end()};
}

int Run(const std::vector<std::string>& args) {
  RunArguments parsed;
  if (!ParseArguments(args, parsed)) {
    std::fprintf(stderr, "usage: edi run [--operator CODE] [--all | CENTER...]\n");
    return 2;
  }

  app::AppState state;
  run::HeadlessOperator ui(state, stdout);
  state.Ui = &ui;
  if (!ConfigureLikeStartup("run", state)) return 1;
  state.OperatorStatus = "00";
  state.OperatorCode = parsed.operatorCode;
  if (run::LoadCenterList(state) != kResultOk) return 1;

  std::vector<std::string> unknown = TickCenters(state, parsed);
  if (!unknown.empty()) {
    for (const std::string& c : unknown) std::fprintf(stderr, "edi run: no center %s on the list\n", c.c_str());
    return 2;
  }

  // Unattended: method "W" copies to the configured path without asking.
  run::Stages stages = run::DefaultStages();
  stages.Send = [](app::AppState& s, const std::string& center, std::int32_t serial, const std::string& programId) {
    return run::SendStep(s, center, serial, programId, {run::SaveChoice::UsePathWithoutAsking});
  };
  run::BatchRun(state, stages);

  int ok = 0, failed = 0;
  auto printRow = [](const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                     const std::string& e) {
    std::printf("%s\n", (Padded(a, 13) + Padded(b, 11) + Padded(c, 11) + Padded(d, 11) + e).c_str());
  };
  std::printf("\n");
  printRow("ｾﾝﾀｰｺｰﾄﾞ", "送信方式", "データ抽出", "変 換", "送  信");
  for (const app::CenterEntry& e : state.Centers) {
    if (e.Selected != -1) continue;
    printRow(e.CenterCode, e.SendMethodName, e.ExtractState, e.ConvertState, e.SendState);
    (e.RowState == 2 ? ok : failed)++;
  }
  std::printf("%d center(s) run: %d OK, %d failed\n", ok + failed, ok, failed);
  return failed == 0 ? 0 : 1;
}

const Registration kRegistration{{
    "run",
    "[--operator CODE] [--all | CENTER...]",
    "runs extraction, conversion and sending for the given centers (or all) without a display",
    Run,
}};

}  // namespace
}  // namespace edi::cli
