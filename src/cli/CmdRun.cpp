// edi run: the batch run without a display, for unattended runs.
#include <csignal>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/RunFileNames.h"
#include "base/Text.h"
#include "cli/Command.h"
#include "cli/Configure.h"
#include "cli/Json.h"
#include "cli/Progress.h"
#include "platform/StandardError.h"
#include "platform/StopSignals.h"
#include "platform/SystemProfile.h"
#include "run/BatchAlert.h"
#include "run/BatchRun.h"
#include "run/CenterList.h"
#include "run/HeadlessOperator.h"
#include "run/SendStep.h"

namespace edi::cli {
namespace {

struct RunArguments {
  std::string operatorCode;
  bool all = false;
  bool json = false;
  std::vector<std::string> centers;
};

// Empty when the arguments are right, else what is wrong with them.
std::string ParseArguments(const std::vector<std::string>& args, RunArguments& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--operator") {
      if (++i >= args.size()) return "--operator needs a code";
      out.operatorCode = args[i];
    } else if (a == "--all") {
      out.all = true;
    } else if (a == "--json") {
      out.json = true;
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option " + a;
    } else {
      out.centers.push_back(a);
    }
  }
  if (out.all == !out.centers.empty()) return "name the centers or give --all (not both)";
  return {};
}

// Ticks the chosen centers; returns the codes that are not listed.
std::vector<std::string> TickCenters(run::CenterRows& rows, const RunArguments& args) {
  std::set<std::string> wanted(args.centers.begin(), args.centers.end());
  for (run::CenterEntry& e : rows.entries) {
    if (args.all || wanted.erase(e.centerCode) > 0) e.selected = true;
  }
  return {wanted.begin(), wanted.end()};
}

// The operator interface of the run: its lines on standard error, the state texts of the rows
// only on a terminal (beside the progress line, which is labelled with the center and stage
// that runs and kept out of the way of the lines).
class RunOperator : public run::HeadlessOperator {
 public:
  explicit RunOperator(const run::CenterRows& rows)
      : HeadlessOperator(rows, run::ToStandardError, platform::StandardErrorIsTerminal()), rows_(rows) {}

  void ShowProgressOn(ProgressMeter* meter) { meter_ = meter; }

  void RowChanged(int row) override {
    if (meter_ && row >= 0 && row < static_cast<int>(rows_.entries.size())) {
      const run::CenterEntry& e = rows_.entries[row];
      // The last stage reached.
      std::string state;
      for (run::Stage stage : run::kStages) {
        if (e.Of(stage).state != run::StageState::kNotReached) state = e.StateText(stage);
      }
      meter_->SetLabel(e.centerCode + " " + state);
    }
    Cleared([&] { HeadlessOperator::RowChanged(row); });
  }
  void ShowMailForm() override {
    Cleared([&] { HeadlessOperator::ShowMailForm(); });
  }
  void AddMailLine(const std::string& line) override {
    Cleared([&] { HeadlessOperator::AddMailLine(line); });
  }
  void ShowMessage(const std::string& text) override {
    Cleared([&] { HeadlessOperator::ShowMessage(text); });
  }
  // A line of the operational log, echoed.
  void Echo(const std::string& line) {
    Cleared([&] { run::EchoLogLine(line); });
  }

 private:
  void Cleared(const std::function<void()>& print) { meter_ ? meter_->Cleared(print) : print(); }

  const run::CenterRows& rows_;
  ProgressMeter* meter_ = nullptr;
};

// A stage's code as the run left it: 0000 for a stage that ended OK, the run's code for the
// stage that failed, nothing for a stage not reached (or a run that never began: no serial, or
// settings that do not allow it).
std::optional<std::string> StageCode(const run::CenterEntry& e, run::Stage stage) {
  if (e.serial == 0) return std::nullopt;
  const std::optional<ResultCode>& code = e.Of(stage).code;
  if (!code) return std::nullopt;
  return code->Text();
}

std::string RunCodeText(const run::CenterEntry& e) { return e.runCode ? e.runCode->Text() : std::string(); }

std::string SerialColumn(const run::CenterEntry& e) { return e.serial > 0 ? app::SerialText(e.serial) : "-"; }

void PrintJson(const run::CenterEntry& e) {
  JsonObject line;
  if (e.serial > 0) {
    line.Add("serial", std::int64_t{e.serial});
  } else {
    line.Add("serial", std::optional<std::string>());
  }
  line.Add("center", e.centerCode)
      .Add("method", e.sendMethodName)
      .Add("extraction", StageCode(e, run::Stage::kExtraction))
      .Add("conversion", StageCode(e, run::Stage::kConversion))
      .Add("send", StageCode(e, run::Stage::kSend))
      .Add("code", RunCodeText(e))
      .Add("reason", e.reason);
  std::printf("%s\n", line.Text().c_str());
}

// Says what a stop did, run by run, as the rows show it: a run that was stopped (its open rows
// closed with 9100, nothing archived), a run that had got past its send before the stop came
// (it ended with its own code and was archived), and the centers not begun. True when the stop
// cut the batch short (a run stopped, or a center not begun). On standard error.
bool ReportStop(const run::CenterRows& rows, const std::string& signalName) {
  int notBegun = 0;
  bool cutShort = false;
  for (const run::CenterEntry& e : rows.entries) {
    if (!e.selected) continue;
    if (e.rowState == run::RowState::kNotRun) {
      ++notBegun;
    } else if (e.runCode == kRunStopped) {
      platform::WriteStandardError(platform::Severity::kError, "stopped by " + signalName + ": the run of " +
                                                                   e.centerCode + " (serial " + SerialColumn(e) +
                                                                   ") was stopped: its history rows are closed with " +
                                                                   kRunStopped.Text() + ", its files are not archived");
      cutShort = true;
    }
  }
  if (notBegun > 0) {
    platform::WriteStandardError(platform::Severity::kError,
                                 "stopped by " + signalName + ": " + std::to_string(notBegun) + " center(s) not begun");
    cutShort = true;
  }
  if (!cutShort) {
    platform::WriteStandardError(
        platform::Severity::kNotice,
        signalName + " came after the last run had ended: nothing was stopped, every run ended with its own code");
  }
  return cutShort;
}

int Run(const std::vector<std::string>& args) {
  RunArguments parsed;
  if (std::string wrong = ParseArguments(args, parsed); !wrong.empty()) return WrongUsage("run", wrong);

  // SIGTERM and SIGINT stop the run in an orderly way (see BatchRun).
  platform::CatchStopSignals();
  app::AppState state;
  run::CenterRows rows;
  // Standard output holds the table (or the JSON lines) alone; everything else goes to standard
  // error.
  RunOperator ui(rows);
  state.ui = &ui;
  // A run that cannot start is told to [ALERT] MailTo as well (its settings permitting).
  auto cannotStart = [&state](const std::string& reason) {
    run::AlertStartFailure(
        state, state.machineName.empty() ? platform::MachineName(platform::SystemProfile()) : state.machineName, reason,
        run::EchoLogLine);
    return kExitCannotStart;
  };
  if (const std::optional<std::string> failure = StartupFailure("run", state)) return cannotStart(*failure);
  state.operatorStatus = "00";
  state.operatorCode = parsed.operatorCode;
  if (!run::LoadCenterList(state.db.get(), ui, rows).Ok()) return cannotStart(run::kNoDataMessage);

  std::vector<std::string> unknown = TickCenters(rows, parsed);
  if (!unknown.empty()) {
    for (const std::string& c : unknown) {
      Complain("edi run: no center " + c + " on the list");
    }
    return WrongUsage("run");
  }

  // Unattended: method "W" copies to the configured path without asking. Every line of the
  // operational log goes to standard error too (where a scheduler's journal keeps it).
  run::Stages stages = run::DefaultStages();
  stages.send = [](const app::RunContext& run, run::RunServices& services) {
    return run::SendStep(run, services, {run::SaveChoice::UsePathWithoutAsking});
  };
  stages.stopRequested = platform::StopRequested;
  stages.logEcho = [&ui](const std::string& line) { ui.Echo(line); };
  run::BatchOutcome batch;
  {
    ProgressMeter meter;
    ui.ShowProgressOn(&meter);
    batch = run::BatchRun(state, rows, stages);
    ui.ShowProgressOn(nullptr);
  }
  if (batch.refused) return kExitCannotStart;

  int ok = 0, failed = 0, notRun = 0;  // not run: a stop came first
  for (const run::CenterEntry& e : rows.entries) {
    if (e.selected)
      (e.rowState == run::RowState::kDone ? ok : e.rowState == run::RowState::kNotRun ? notRun : failed)++;
  }
  if (parsed.json) {
    for (const run::CenterEntry& e : rows.entries) {
      if (e.selected) PrintJson(e);
    }
  } else {
    auto printRow = [](const std::vector<std::pair<std::string, std::size_t>>& cells) {
      std::string line;
      for (const auto& [text, width] : cells) line += width ? PadToWidth(text, width) : text;
      std::printf("%s\n", line.c_str());
    };
    printRow({{"通番", 10},
              {"ｾﾝﾀｰｺｰﾄﾞ", 13},
              {"送信方式", 11},
              {"データ抽出", 11},
              {"変 換", 11},
              {"送  信", 11},
              {"結果", 0}});
    for (const run::CenterEntry& e : rows.entries) {
      if (!e.selected) continue;
      printRow({{SerialColumn(e), 10},
                {e.centerCode, 13},
                {e.sendMethodName, 11},
                {e.StateText(run::Stage::kExtraction), 11},
                {e.StateText(run::Stage::kConversion), 11},
                {e.StateText(run::Stage::kSend), 11},
                {RunCodeText(e), 0}});
    }
    std::printf("%d center(s) run: %d OK, %d failed%s\n", ok + failed, ok, failed,
                notRun > 0 ? (", " + std::to_string(notRun) + " not run").c_str() : "");
  }
  if (batch.stopped) {
    const int signal = platform::StopSignal();
    const bool cutShort = ReportStop(rows, signal == SIGINT ? "SIGINT" : "SIGTERM");
    // A stop that came after the last run had ended stopped nothing: the runs' own codes tell.
    if (cutShort) return 128 + signal;
  }
  return failed == 0 && notRun == 0 ? kExitOk : kExitFailed;
}

const Registration kRegistration{{
    "run",
    "[--operator CODE] [--json] [--all | CENTER...]",
    "runs extraction, conversion and sending for the given centers (or all) without a display",
    Run,
    "  --operator CODE  the operator code handed to the extraction program\n"
    "  --all            every center of the main screen's list\n"
    "  CENTER...        these centers only (codes of the list)\n"
    "  --json           one JSON line per center instead of the table: serial, center, method,\n"
    "                   extraction, conversion, send (each stage's code, null when not reached),\n"
    "                   code and reason\n"
    "\n"
    "Each center's line shows the serial number of its run (edi history SERIAL shows the run).\n"
    "Standard output holds the table (or the JSON lines) alone. Every failure's reason goes to the\n"
    "operational log, the runs' events of the database and standard error, with the mail lines and\n"
    "the messages, and on a terminal also the progress; under systemd each line carries the\n"
    "journal's priority. A center that another run holds, on this machine or another of the site,\n"
    "is not run (no serial, 他端末処理中, 9200) and the next center runs.\n"
    "exit status: 0 every run ended 0000, 1 some center failed or was not run, 2 wrong usage or an\n"
    "unknown center, 3 could not start (settings, database, center list)\n",
}};

}  // namespace
}  // namespace edi::cli
