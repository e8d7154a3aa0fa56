// Encoder throughput against `iconv -f CP932 -t UTF-8` on the same generated files, measured in
// one run: every program runs as a child process (its own wall time, CPU time and peak memory
// from wait4), the programs of a round one after the other, several rounds, medians.
//
//   bench_encoder [SIZE[K|M|G]] [ROUNDS] [FOLDER]       (default 1G, 5 rounds, a temporary folder)
//
// Workloads:
// - the benchmark layout, groups of 1000 records: the encoder on all cores and on one core,
//   against iconv (on one core too);
// - a file whose group key changes every record against the same records under one key;
// - `edi encode` through the real SQLite database with the demo definitions, groups of 1000
//   records against one group, and against iconv, and a key (and partner) every record.
// Both the encoder and iconv write their output to a file in FOLDER, removed right after the run
// (so that no program waits for the disk to take another's output).
//
// Internal: bench_encoder --encode LOCAL OUT runs the encoder over LOCAL with the benchmark
// layout (the child process measured above).
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "EncoderBenchInput.h"
#include "cii/Encoder.h"
#include "cii/WorkerPool.h"
#include "platform/ErrorLog.h"
#include "testsupport/TestDatabase.h"

namespace {

using namespace edi;
namespace fs = std::filesystem;

struct Measure {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds of the child itself
  long peakKb = 0;  // its peak resident set
  bool ok = false;
};

// Runs argv as a child process, its standard output to stdoutPath; on one CPU when cpu >= 0.
Measure Run(const std::vector<std::string>& argv, const std::string& stdoutPath, int cpu,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int fd = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      ::close(fd);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  Measure m;
  int status = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.peakKb = usage.ru_maxrss;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return m;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string SelfPath() {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return buffer;
}

// The first CPU this process may run on.
int FirstCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &set)) return i;
  }
  return 0;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

int EncodeChild(const std::string& local, const std::string& out, bool shortRecords) {
  bench::BenchDefinitions benchLayout;
  bench::ShortDefinitions shortLayout;
  cii::DefinitionSource& definitions = shortRecords ? shortLayout : benchLayout;
  platform::ErrorLog log(out + ".ERR.LOG");
  cii::CiiEncoder encoder(definitions, log);
  return encoder.EncodeFile(local, out) == kResultOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--encode")
    return EncodeChild(argv[2], argv[3], argc > 4 && std::string(argv[4]) == "short");
  if (argc == 4 && std::string(argv[1]) == "--generate-short")
    return bench::GenerateShortFile(argv[3], bench::ParseSize(argv[2]), 1ull << 62) > 0 ? 0 : 1;
  std::uint64_t size = argc > 1 ? bench::ParseSize(argv[1]) : 1000000000ull;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  bool keep = argc > 3;
  fs::path folder =
      keep ? fs::path(argv[3]) : fs::temp_directory_path() / ("bench_encoder." + std::to_string(getpid()));
  fs::create_directories(folder);
  auto path = [&](const char* name) { return (folder / name).string(); };
  const std::string self = SelfPath();
  const std::string edi = (fs::path(self).parent_path().parent_path() / "src/cli/edi").string();
  const int cpu = FirstCpu();

  // ---- Inputs, before anything is timed ----
  std::printf(
      "machine: %u cores available to this process, load average %s (shared: figures are medians of "
      "interleaved rounds)\n",
      cii::AvailableCores(), LoadAverage().c_str());
  auto t0 = std::chrono::steady_clock::now();
  std::uint64_t records = bench::GenerateLocalFile(path("groups.LOC"), size, 1000);
  bench::GenerateLocalFile(path("every.LOC"), size / 4, 1);  // four times its size in output
  bench::GenerateLocalFile(path("onekey.LOC"), size / 4, 1ull << 62);
  bench::GenerateLocalFile(path("demo_groups.LOC"), size / 2, 1000, true);
  bench::GenerateLocalFile(path("demo_one.LOC"), size / 2, 1ull << 62, true);
  // A key every record, the partner changing with it (M1 and M5 in turn).
  bench::GenerateLocalFile(path("demo_every.LOC"), size / 4, 1, true);
  std::printf("inputs: %.0f MB (%llu records), keys %.0f MB, demo %.0f MB; generated in %.1f s\n",
              static_cast<double>(fs::file_size(path("groups.LOC"))) / 1e6, static_cast<unsigned long long>(records),
              static_cast<double>(fs::file_size(path("every.LOC"))) / 1e6,
              static_cast<double>(fs::file_size(path("demo_groups.LOC"))) / 1e6,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

  // The real database for edi encode: SQLite with the demo definitions, EDI.ini in the base
  // folder, the program copied there so that its ERR.LOG stays in the folder.
  std::unique_ptr<test::TestDatabase> database = test::TestDatabase::Create(test::Backend::Sqlite);
  database->LoadDemoData();
  fs::path base = folder / "base";
  fs::create_directories(base / "bin" / "cli");
  fs::copy_file(fs::path(EDI_SOURCE_DIR) / "tests/data/settings/EDI.ini", base / "EDI.ini",
                fs::copy_options::overwrite_existing);
  database->WriteLoginSection((base / "EDI.ini").string());
  const std::string ediCopy = (base / "bin" / "cli" / "edi").string();
  fs::copy_file(edi, ediCopy, fs::copy_options::overwrite_existing);
  const std::vector<std::pair<std::string, std::string>> ediEnv = {{"EDI_BASE", base.string()}};

  // ---- The programs of a round ----
  struct Program {
    std::string name;
    std::vector<std::string> argv;
    std::string stdoutPath;  // or the output file to remove first
    std::string output;
    int cpu = -1;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const std::string out = path("out.CII");
  const std::string utf8 = path("out.UTF8");
  auto iconv = [&](const char* name, const std::string& input, int onCpu) {
    return Program{name, {"iconv", "-f", "CP932", "-t", "UTF-8", input}, utf8, utf8, onCpu, {}};
  };
  auto encoder = [&](const char* name, const std::string& input, int onCpu) {
    return Program{name, {self, "--encode", input, out}, "/dev/null", out, onCpu, {}};
  };
  auto ediEncode = [&](const char* name, const std::string& input) {
    return Program{name, {ediCopy, "encode", input, out}, "/dev/null", out, -1, ediEnv};
  };
  std::vector<Program> programs = {
      iconv("iconv", path("groups.LOC"), -1),
      encoder("encoder", path("groups.LOC"), -1),
      iconv("iconv, one core", path("groups.LOC"), cpu),
      encoder("encoder, one core", path("groups.LOC"), cpu),
      encoder("encoder, key every record", path("every.LOC"), -1),
      encoder("encoder, one key", path("onekey.LOC"), -1),
      iconv("iconv, demo file", path("demo_groups.LOC"), -1),
      ediEncode("edi encode, groups of 1000", path("demo_groups.LOC")),
      ediEncode("edi encode, one group", path("demo_one.LOC")),
      ediEncode("edi encode, key every record", path("demo_every.LOC")),
  };
  // Page cache warm: every input read once. The inputs are then written back to the disk, so
  // that no round pays for their writeback (gigabytes of dirty pages otherwise throttle the
  // programs' own writes in the first rounds).
  for (const char* f : {"groups.LOC", "every.LOC", "onekey.LOC", "demo_groups.LOC", "demo_one.LOC", "demo_every.LOC"}) {
    Run({"cat", path(f)}, "/dev/null", -1);
  }
  ::sync();

  std::map<std::string, std::vector<Measure>> results;
  for (int round = 0; round < rounds; ++round) {
    // Each round in a different order, so that no program always follows the same one.
    std::vector<std::size_t> order(programs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = (i + static_cast<std::size_t>(round) * 2) % order.size();
    for (std::size_t i : order) {
      const Program& p = programs[i];
      if (!p.output.empty()) fs::remove(p.output);
      Measure m = Run(p.argv, p.stdoutPath, p.cpu, p.env);
      if (!m.ok) std::fprintf(stderr, "%s failed\n", p.name.c_str());
      // Removed at once, its pages are dropped, never written back: the next program does not
      // wait for the disk.
      if (!p.output.empty()) fs::remove(p.output);
      results[p.name].push_back(m);
    }
    std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
  }
  fs::remove(out);
  fs::remove(utf8);

  // ---- Figures ----
  // The input of a program: the last argument, or the one before the output.
  auto sizeOf = [&](const Program& p) {
    return static_cast<double>(fs::file_size(p.argv.back() == out ? p.argv[p.argv.size() - 2] : p.argv.back()));
  };
  std::printf("\n%-28s %9s %9s %9s %9s\n", "program (medians)", "wall s", "MB/s", "CPU s", "peak MB");
  for (const Program& p : programs) {
    const auto& ms = results[p.name];
    std::vector<double> wall, cpuTime, peak;
    for (const Measure& m : ms) {
      wall.push_back(m.wall);
      cpuTime.push_back(m.cpu);
      peak.push_back(static_cast<double>(m.peakKb) / 1024);
    }
    std::printf("%-28s %9.3f %9.0f %9.3f %9.1f\n", p.name.c_str(), Median(wall), sizeOf(p) / 1e6 / Median(wall),
                Median(cpuTime), *std::max_element(peak.begin(), peak.end()));
  }
  // Ratios of the pairs of each round, then their median.
  auto ratio = [&](const std::string& reference, const std::string& measured, bool cpuTime) {
    std::vector<double> r;
    const auto& a = results[reference];
    const auto& b = results[measured];
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      double x = cpuTime ? a[i].cpu : a[i].wall, y = cpuTime ? b[i].cpu : b[i].wall;
      if (y > 0) r.push_back(x / y);
    }
    return Median(r);
  };
  std::printf("\nratios (medians of the rounds' pairs; above 1: faster than the reference)\n");
  std::printf("  encoder / iconv, all cores, wall:           %.2f\n", ratio("iconv", "encoder", false));
  std::printf("  encoder / iconv, per CPU-second:            %.2f\n", ratio("iconv", "encoder", true));
  std::printf("  encoder / iconv, one core, wall:            %.2f\n",
              ratio("iconv, one core", "encoder, one core", false));
  std::printf("  key every record / one key, wall:           %.2f\n",
              ratio("encoder, one key", "encoder, key every record", false));
  std::printf("  edi encode (groups of 1000) / iconv, wall:  %.2f\n",
              ratio("iconv, demo file", "edi encode, groups of 1000", false));
  std::printf("  edi encode groups of 1000 / one group:      %.2f\n",
              ratio("edi encode, one group", "edi encode, groups of 1000", false));
  // Files of different sizes: by throughput.
  auto throughput = [&](const std::string& reference, const std::string& measured, double referenceBytes,
                        double measuredBytes) {
    std::vector<double> r;
    const auto& a = results[reference];
    const auto& b = results[measured];
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i].wall > 0 && b[i].wall > 0) r.push_back((measuredBytes / b[i].wall) / (referenceBytes / a[i].wall));
    }
    return Median(r);
  };
  std::printf("  edi encode key every record / one group:    %.2f (MB/s)\n",
              throughput("edi encode, one group", "edi encode, key every record",
                         static_cast<double>(fs::file_size(path("demo_one.LOC"))),
                         static_cast<double>(fs::file_size(path("demo_every.LOC")))));

  if (!keep) fs::remove_all(folder);
  return 0;
}
