// The fixed costs of a run, end to end through edi run on the demo site (SQLite, the stand-ins
// of the outside programs, which return at once): one center whose run starts the extraction
// program and the TCP transfer package (C01, two local files), and the same center with ten
// local files more, for what each further local file of a partner costs. Every run is a process
// of its own (its wall time, CPU time and context switches from wait4), the two in a shuffled
// order (fixed seed) round after round; a run counts only when it ended 0000 and its file reached
// the partner. In the same rounds, the disk's floor: the eight commits of a run alone, through the
// sqlite3 shell.
//
//   bench_run [ROUNDS] [FOLDER] [BUILD]   (default 20 rounds, a temporary folder, this build; BUILD:
//                                           another build folder, whose edi and stand-ins are measured)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"

namespace {

namespace fs = std::filesystem;
namespace bench = edi::bench;

constexpr int kMoreFiles = 10;

// The demo site laid out by scripts/demo-env.sh in folder; false when it could not be made.
bool LayOutSite(const std::string& build, const fs::path& folder) {
  const std::string script = "export EDI_DEMO_DIR='" + folder.string() +
                             "'; source '" EDI_SOURCE_DIR "/scripts/demo-env.sh' '" + build + "' >/dev/null";
  bench::SpawnOptions quiet;
  quiet.outputPath = (folder.parent_path() / (folder.filename().string() + ".setup")).string();
  return bench::Spawn({"bash", "-c", script}, quiet).ok;
}

// Ten more information codes for center C01 (FL1914), each with the sample records of its first
// (the demo's order layout), so that its extraction writes twelve local files.
bool AddLocalFiles(const fs::path& site) {
  std::string sql;
  for (int i = 1; i <= kMoreFiles; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "01%02d", i);
    sql += std::string(
               "INSERT INTO FL1914利用情報区分マスタ (相手先企業コード, 送受信種別, 情報区分コード) VALUES ('C01', "
               "'S', '") +
           code + "');";
    fs::copy_file(fs::path(EDI_SOURCE_DIR) / "demo/local/C01_0100.LOC",
                  site / "samples" / ("C01_" + std::string(code) + ".LOC"), fs::copy_options::overwrite_existing);
  }
  return bench::Spawn({"sqlite3", (site / "edi.db").string(), sql}).ok;
}

// The partner's files of the demo's TCP center: one more after every run that reached it.
std::size_t Delivered(const fs::path& site) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(site / "partner", ec); !ec && it != fs::directory_iterator(); ++it) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const bool keep = argc > 2;
  const fs::path folder =
      keep ? fs::path(argv[2]) : fs::temp_directory_path() / ("bench_run." + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string build =
      argc > 3 ? fs::canonical(argv[3]).string() : fs::path(self).parent_path().parent_path().string();
  const std::string edi = build + "/src/cli/edi";

  // Two sites: the demo as it is, and one whose C01 extraction writes ten local files more. Their
  // sample records come from a folder of their own.
  struct Site {
    const char* name;
    fs::path folder;
    std::vector<bench::Measure> runs;
  } sites[] = {{"edi run C01, 2 local files", folder / "two", {}},
               {"edi run C01, 12 local files", folder / "twelve", {}}};
  for (Site& s : sites) {
    if (!LayOutSite(build, s.folder)) {
      std::fprintf(stderr, "bench_run: the demo site could not be laid out in %s\n", s.folder.c_str());
      return 1;
    }
    fs::create_directories(s.folder / "samples");
    for (const auto& e : fs::directory_iterator(fs::path(EDI_SOURCE_DIR) / "demo/local"))
      fs::copy_file(e.path(), s.folder / "samples" / e.path().filename(), fs::copy_options::overwrite_existing);
    std::ofstream(s.folder / "bin/extract_sim.ini")
        << "EDI_OUT=" << (s.folder / "work/out/").string() << "\nSAMPLES=" << (s.folder / "samples/").string() << "\n";
  }
  if (!AddLocalFiles(sites[1].folder)) {
    std::fprintf(stderr, "bench_run: the further information codes could not be added\n");
    return 1;
  }
  // The disk's floor: as many commits as a run makes (eight), each its own transaction in the
  // same journal mode and with the same syncs, into a database of its own in the site's folder,
  // through the sqlite3 shell (its start included).
  const fs::path floorDb = folder / "floor.db";
  if (!bench::Spawn({"sqlite3", floorDb.string(), "CREATE TABLE t (n INTEGER);"}).ok) {
    std::fprintf(stderr, "bench_run: the floor's database could not be made\n");
    return 1;
  }
  std::string eightCommits;
  for (int i = 0; i < 8; ++i) eightCommits += "INSERT INTO t VALUES (" + std::to_string(i) + ");";
  std::vector<bench::Measure> floorRuns;

  std::printf("load average at the start %s; %d rounds\n", bench::LoadAverage().c_str(), rounds);

  bench::RoundOrder order(20250627);
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i : order.Next(3)) {
      if (i == 2) {
        floorRuns.push_back(bench::Spawn({"sqlite3", floorDb.string(), eightCommits}));
        continue;
      }
      Site& s = sites[i];
      bench::SpawnOptions options;
      options.outputPath = (s.folder / "run.out").string();
      options.variables = {{"EDI_BASE", s.folder.string()}, {"ODBCINI", (s.folder / "odbc.ini").string()}};
      const std::size_t before = Delivered(s.folder);
      bench::Measure m = bench::Spawn({edi, "run", "C01"}, options);
      if (Delivered(s.folder) != before + 1) m.ok = false;  // the CII file reached the partner
      s.runs.push_back(m);
    }
  }
  std::printf("load average at the end %s\n", bench::LoadAverage().c_str());
  for (const Site& s : sites) bench::PrintRuns(s.name, s.runs);
  bench::PrintRuns("floor: eight commits (sqlite3)", floorRuns);
  std::vector<double> one, perFile;
  for (int r = 0; r < rounds; ++r) {
    const bench::Measure &a = sites[0].runs[r], &b = sites[1].runs[r];
    if (a.ok) one.push_back(a.seconds * 1e3);
    if (a.ok && b.ok) perFile.push_back((b.seconds - a.seconds) * 1e3 / kMoreFiles);
  }
  std::printf("  one center end to end: median %.1f ms (rounds:", bench::Median(one));
  for (double x : one) std::printf(" %.1f", x);
  std::printf(")\n  each further local file: median %.2f ms (rounds:", bench::Median(perFile));
  for (double x : perFile) std::printf(" %.2f", x);
  std::vector<double> floor;
  for (const bench::Measure& m : floorRuns) {
    if (m.ok) floor.push_back(m.seconds * 1e3);
  }
  std::printf(")\n  the disk's floor, eight commits through the sqlite3 shell: median %.1f ms (rounds:",
              bench::Median(floor));
  for (double x : floor) std::printf(" %.1f", x);
  std::printf(")\n");
  if (!keep) fs::remove_all(folder);
  return 0;
}
