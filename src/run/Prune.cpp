// The files of old runs removed, by serial, folder by folder; the record of the pruned serials.
#include "run/Prune.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "app/RunFileNames.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "platform/LocalTime.h"
#include "platform/SafeFile.h"
#include "run/RunHistory.h"

namespace edi::run {
namespace {

namespace fs = std::filesystem;

// The ended runs started before the day, with their centers.
std::map<std::int32_t, std::string> EndedRunsBefore(db::DbConnection& db, const std::string& before) {
  std::map<std::int32_t, std::string> runs;
  db::ResultSet rows = db.OpenReadOnly(
      "SELECT 通番, 処理開始日付, センターコード, 終了コード FROM FL1102処理履歴ファイル WHERE 枝番 = 0");
  for (; !rows.AtEnd(); rows.MoveNext()) {
    const std::optional<std::string> end = rows.Get("終了コード");
    if (!end || IsAllBlanks(*end)) continue;  // open: never touched
    const std::string date = DateText(rows.Get("処理開始日付").value_or(""));
    if (date.size() != 10 || date >= before) continue;
    runs[static_cast<std::int32_t>(std::stoll(rows.Get("通番").value_or("0")))] =
        TrimBlanks(rows.Get("センターコード").value_or(""));
  }
  rows.Close();
  return runs;
}

// The serial a file name begins with (after prefix), when it begins with eight digits or more.
std::optional<std::int32_t> SerialOfName(const std::string& name, const std::string& prefix) {
  if (name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::size_t end = prefix.size();
  while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
  const std::size_t digits = end - prefix.size();
  if (digits < 8 || digits > 9) return std::nullopt;
  return static_cast<std::int32_t>(std::stoll(name.substr(prefix.size(), digits)));
}

// A folder of the settings and the joins its files are named with.
struct PruneFolder {
  std::string folder;  // as the settings give it
  std::string join;    // "" for folders written with their "/", "/" for PRPATH and MGSTPATH
  std::string prefix;  // before the serial ("EDI" for the command files)
};

// One pass over each folder: the regular files of the runs (never a link or anything else that
// has a run's name), removed unless a dry run.
void RemoveFiles(const std::vector<PruneFolder>& folders, const std::map<std::int32_t, std::string>& runs, bool dryRun,
                 PruneReport& report, std::map<std::int32_t, std::vector<std::string>>& byRun,
                 std::set<std::int32_t>& failed) {
  for (const PruneFolder& f : folders) {
    if (IsAllBlanks(f.folder)) continue;
    platform::FolderListing listing;
    try {
      listing = platform::ListFolder(f.folder, [&](std::string_view name) {
        const std::optional<std::int32_t> serial = SerialOfName(std::string(name), f.prefix);
        return serial && runs.count(*serial) > 0;
      });
    } catch (const platform::FileError& e) {
      report.failures.push_back(f.folder + ": " + e.what());
      continue;
    }
    for (const std::string& name : listing.names) {
      const std::int32_t serial = *SerialOfName(name, f.prefix);
      const std::string path = f.folder + f.join + name;
      std::error_code removed;
      if (!dryRun) fs::remove(path, removed);
      if (removed) {
        report.failures.push_back(path + ": " + removed.message());
        failed.insert(serial);
        continue;
      }
      report.removed.push_back(path);
      byRun[serial].push_back(path);
    }
  }
}

struct PrunedRange {
  std::int32_t first = 0, last = 0;
  std::string when;
};

// The ranges of the record; none when it is not there. A line of another shape is passed over.
std::vector<PrunedRange> ReadPrunedRanges(const std::string& path) {
  std::vector<PrunedRange> ranges;
  std::optional<platform::FileHandle> file = platform::OpenForReadingIfThere(path, platform::Links::kRefuse);
  if (!file) return ranges;
  platform::BoundedLines lines(std::move(*file), path, 64);
  for (std::string line; lines.Next(line);) {
    std::istringstream fields(line);
    PrunedRange r;
    std::string first, last;
    if (!std::getline(fields, first, '\t') || !std::getline(fields, last, '\t') || !std::getline(fields, r.when)) {
      continue;
    }
    const std::optional<std::int64_t> from = CountArgument(first, std::numeric_limits<std::int32_t>::max());
    const std::optional<std::int64_t> to = CountArgument(last, std::numeric_limits<std::int32_t>::max());
    if (!from || !to || *from > *to) continue;
    r.first = static_cast<std::int32_t>(*from);
    r.last = static_cast<std::int32_t>(*to);
    ranges.push_back(r);
  }
  return ranges;
}

// The record with the serials added, neighbouring ranges joined (a run without files, a serial
// pruned before: the ranges stay few over the years).
void RecordPruned(const std::string& oldFileFolder, const std::map<std::int32_t, std::string>& runs,
                  const std::string& when) {
  const std::string path = oldFileFolder + kPrunedRunsFile;
  std::vector<PrunedRange> ranges = ReadPrunedRanges(path);
  for (const auto& [serial, center] : runs) ranges.push_back({serial, serial, when});
  std::sort(ranges.begin(), ranges.end(), [](const PrunedRange& a, const PrunedRange& b) { return a.first < b.first; });
  std::vector<PrunedRange> joined;
  for (const PrunedRange& r : ranges) {
    if (!joined.empty() && r.first <= joined.back().last + 1) {
      joined.back().last = std::max(joined.back().last, r.last);
      joined.back().when = std::max(joined.back().when, r.when);
    } else {
      joined.push_back(r);
    }
  }
  std::string text;
  for (const PrunedRange& r : joined) {
    text += app::SerialText(r.first) + "\t" + app::SerialText(r.last) + "\t" + r.when + "\n";
  }
  platform::FileBeside beside(path);
  beside.Write(text);
  beside.PutInPlace();
}

}  // namespace

std::string DaysBeforeToday(int days) {
  const std::tm now = platform::LocalNow();
  const std::chrono::year_month_day today{std::chrono::year{now.tm_year + 1900},
                                          std::chrono::month{static_cast<unsigned>(now.tm_mon + 1)},
                                          std::chrono::day{static_cast<unsigned>(now.tm_mday)}};
  const std::chrono::year_month_day day{std::chrono::sys_days{today} - std::chrono::days{days}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d/%02u/%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

PruneReport PruneRuns(db::DbConnection& db, const app::Settings& settings, const PruneRequest& request, RunLog& log) {
  PruneReport report;
  report.before = DaysBeforeToday(request.olderThanDays);
  // The runs pruned before are done with.
  std::map<std::int32_t, std::string> runs = EndedRunsBefore(db, report.before);
  if (!IsAllBlanks(settings.paths.oldFileFolder)) {
    for (const PrunedRange& r : ReadPrunedRanges(settings.paths.oldFileFolder + kPrunedRunsFile)) {
      runs.erase(runs.lower_bound(r.first), runs.upper_bound(r.last));
    }
  }
  for (const auto& [serial, center] : runs) report.runs.push_back(serial);
  if (runs.empty()) return report;

  const std::vector<PruneFolder> folders = {
      {settings.paths.outFolder, "", ""},
      {settings.paths.oldFileFolder, "", ""},
      {settings.extraction.Ok() ? settings.extraction.value.prPath : std::string(), "/", "EDI"},
      {settings.paths.mgstPath, "/", ""},
  };
  std::map<std::int32_t, std::vector<std::string>> byRun;
  std::set<std::int32_t> failed;  // a file of theirs is still there: not recorded as pruned
  RemoveFiles(folders, runs, request.dryRun, report, byRun, failed);
  if (request.dryRun) return report;
  for (std::int32_t serial : failed) runs.erase(serial);

  const std::string when = platform::LocalTimeText("%Y/%m/%d %H:%M:%S");
  for (const auto& [serial, files] : byRun) {
    std::string names;
    for (const std::string& f : files) names += " " + fs::path(f).filename().string();
    log.SetRun(serial, runs.at(serial));
    log.Write("prune", std::nullopt,
              "removed " + std::to_string(files.size()) + " file(s) of the run (started before " + report.before +
                  "):" + names);
  }
  log.SetRun(0, "");
  for (const std::string& failure : report.failures) log.Write("prune", kResultFailure, "not removed: " + failure);
  if (!IsAllBlanks(settings.paths.oldFileFolder)) {
    try {
      RecordPruned(settings.paths.oldFileFolder, runs, when);
    } catch (const platform::FileError& e) {
      report.failures.push_back(settings.paths.oldFileFolder + kPrunedRunsFile + ": " + e.what());
      log.Write("prune", kResultFailure, std::string("the record of pruned runs: ") + e.what());
    }
  }
  return report;
}

std::optional<std::string> PrunedWhen(const std::string& oldFileFolder, std::int32_t serial) {
  try {
    for (const PrunedRange& r : ReadPrunedRanges(oldFileFolder + kPrunedRunsFile)) {
      if (serial >= r.first && serial <= r.last) return r.when;
    }
  } catch (const platform::FileError&) {
    // A record that cannot be read tells nothing: the resend says what else it finds.
  }
  return std::nullopt;
}

}  // namespace edi::run
