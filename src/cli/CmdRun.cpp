// edi run: the batch run without a display, for unattended runs.
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "base/Text.h"
#include "cli/Command.h"
#include "cli/Configure.h"
#include "platform/StopSignals.h"
#include "run/BatchRun.h"
#include "run/CenterList.h"
#include "run/HeadlessOperator.h"
#include "run/SendStep.h"

namespace edi::cli {
namespace {

// Another batch run holds the lock of the base folder.
constexpr int kExitRefused = 3;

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
std::vector<std::string> TickCenters(run::CenterRows& rows, const RunArguments& args) {
  std::set<std::string> wanted(args.centers.begin(), args.centers.end());
  for (run::CenterEntry& e : rows.Entries) {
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

  // SIGTERM and SIGINT stop the run in an orderly way (see BatchRun).
  platform::CatchStopSignals();
  app::AppState state;
  run::CenterRows rows;
  run::HeadlessOperator ui(rows, stdout);
  state.Ui = &ui;
  if (!ConfigureLikeStartup("run", state)) return 1;
  state.OperatorStatus = "00";
  state.OperatorCode = parsed.operatorCode;
  if (run::LoadCenterList(state.Db.get(), ui, rows) != kResultOk) return 1;

  std::vector<std::string> unknown = TickCenters(rows, parsed);
  if (!unknown.empty()) {
    for (const std::string& c : unknown) std::fprintf(stderr, "edi run: no center %s on the list\n", c.c_str());
    return 2;
  }

  // Unattended: method "W" copies to the configured path without asking.
  run::Stages stages = run::DefaultStages();
  stages.Send = [](const app::RunContext& run, run::RunServices& services) {
    return run::SendStep(run, services, {run::SaveChoice::UsePathWithoutAsking});
  };
  stages.StopRequested = platform::StopRequested;
  const run::BatchOutcome batch = run::BatchRun(state, rows, stages);
  if (batch.refused) return kExitRefused;

  int ok = 0, failed = 0, notRun = 0;  // not run: a stop came first
  auto printRow = [](const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                     const std::string& e) {
    std::printf("%s\n", (PadToWidth(a, 13) + PadToWidth(b, 11) + PadToWidth(c, 11) + PadToWidth(d, 11) + e).c_str());
  };
  std::printf("\n");
  printRow("ｾﾝﾀｰｺｰﾄﾞ", "送信方式", "データ抽出", "変 換", "送  信");
  for (const run::CenterEntry& e : rows.Entries) {
    if (e.Selected != -1) continue;
    printRow(e.CenterCode, e.SendMethodName, e.ExtractState, e.ConvertState, e.SendState);
    (e.RowState == 2 ? ok : e.RowState == 0 ? notRun : failed)++;
  }
  std::printf("%d center(s) run: %d OK, %d failed%s\n", ok + failed, ok, failed,
              notRun > 0 ? (", " + std::to_string(notRun) + " not run").c_str() : "");
  if (batch.stopped) {
    const int signal = platform::StopSignal();
    std::printf("stopped by %s: the run's history rows are closed with %s, its files are not archived\n",
                signal == SIGINT ? "SIGINT" : "SIGTERM", kRunStopped.c_str());
    return 128 + signal;
  }
  return failed == 0 && notRun == 0 ? 0 : 1;
}

const Registration kRegistration{{
    "run",
    "[--operator CODE] [--all | CENTER...]",
    "runs extraction, conversion and sending for the given centers (or all) without a display",
    Run,
}};

}  // namespace
}  // namespace edi::cli
