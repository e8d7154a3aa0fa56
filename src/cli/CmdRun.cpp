// edi run: the batch run without a display, for unattended runs.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Startup.h"
#include "cli/Command.h"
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
  std::string detail;
  if (auto failure = app::ConfigureAndConnect(state, &detail)) {
    std::fprintf(stderr, "edi run: %s%s%s\n", failure->c_str(), detail.empty() ? "" : ": ", detail.c_str());
    return 1;
  }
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
  std::printf("\n%-12s %-8s %-10s %-10s %-10s\n", "センター", "送信方式", "データ抽出", "変換", "送信");
  for (const app::CenterEntry& e : state.Centers) {
    if (e.Selected != -1) continue;
    std::printf("%-12s %-8s %-10s %-10s %-10s\n", e.CenterCode.c_str(), e.SendMethodName.c_str(),
                e.ExtractState.c_str(), e.ConvertState.c_str(), e.SendState.c_str());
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
