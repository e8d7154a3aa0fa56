// The encoder's throughput and memory, one core first and per CPU-second, measured side by side in
// one run: every program is a child process (its wall time, CPU time, peak memory and context
// switches from wait4), the programs of a round in a shuffled order (fixed seed), several rounds;
// each program's output is checked against that of the other rounds (and of the other numbers of
// workers) before its time counts; the medians, every round's figures and the rounds' ratios.
//
//   bench_encoder [SIZE[K|M|G]] [ROUNDS] [FOLDER]       (default 400M, 5 rounds, a temporary folder)
//
// `iconv -f CP932 -t UTF-8` on the same files is a floor, not a competitor: the least a program
// does that reads and transcodes every byte of the file (single-threaded; its output is about as
// large as its input, the encoder's three times larger for short records of storage mode "M").
//
// Workloads:
// - short records (80 bytes of twelve numeric, date and alphanumeric fields, a key every 50000
//   records, as near to one key as a group's 99999 messages allow; SIZE/2) and
//   the benchmark layout (147-byte data parts with a repeated group, groups of 1000; SIZE/2):
//   the encoder on one core (pinned), with 4, 8 and all workers, against iconv on one core;
// - a file whose group key changes every record against the same records in groups of 50000
//   (SIZE/8);
// - `edi encode` through the real SQLite database with the demo definitions: groups of 1000
//   records against groups of 50000, and a key (and partner) every record (SIZE/4, SIZE/4, SIZE/8);
// - one line of 300 MB without a line end: the memory of a record no layout can use (0007).
// The outputs go to files in FOLDER, removed right after each run (so that no program waits for
// the disk to take another's output).
//
// Internal: bench_encoder --encode bench|short LOCAL OUT runs the encoder over LOCAL with that
// layout and a fixed clock (the child measured above); its exit status is 0, or tells the code that
// stopped it (ExitStatusOf), 255 for a failure without one.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "BenchBase.h"
#include "BenchProcess.h"
#include "EncoderBenchInput.h"
#include "cii/Encoder.h"
#include "cii/WorkerPool.h"
#include "platform/ErrorLog.h"
#include "testsupport/TestDatabase.h"

namespace {

using namespace edi;
namespace fs = std::filesystem;

constexpr std::uint32_t kSeed = 20250625;
constexpr std::uint64_t kLongLineBytes = 300000000;
// Groups as large as a group may be, with room: 50000 messages (a group holds at most 99999).
constexpr std::uint64_t kLargeGroups = 50000;

// The exit status of the encoding child for a code (kept within what an exit status holds).
int ExitStatusOf(const ResultCode& code) { return code == kResultOk ? 0 : 1 + code.Number() % 250; }

int EncodeChild(const std::string& layout, const std::string& local, const std::string& out) {
  bench::BenchDefinitions benchLayout;
  bench::ShortDefinitions shortLayout;
  cii::DefinitionSource& definitions =
      layout == "short" ? static_cast<cii::DefinitionSource&>(shortLayout) : benchLayout;
  platform::ErrorLog log(out + ".ERR.LOG");
  cii::CiiEncoder encoder(definitions, log, cii::test::FixedTime);
  try {
    const ResultCode code = encoder.EncodeFile(local, out);
    return ExitStatusOf(code);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 255;
  }
}

std::string SelfPath() { return fs::canonical("/proc/self/exe").string(); }

// The creation times of the headers of a CII file of 251-byte blocks blanked (edi encode takes
// the clock's time), so that its outputs of two rounds can be compared.
void BlankCreationTimes(char* bytes, std::size_t n, std::uint64_t) {
  for (std::size_t at = 0; at + cii::kBlockSize <= n; at += cii::kBlockSize) {
    if (bytes[at] == '0' && bytes[at + 1] == 'C')
      std::memset(bytes + at + cii::header::Created.offset, ' ', cii::header::Created.size);
  }
}

struct Program {
  std::string name;
  std::vector<std::string> argv;
  bench::SpawnOptions options;
  std::string input;
  std::string output;  // the file it writes (removed before and after each run)
  std::string check;   // programs of one check give the same output
  bool creationTimes = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--encode") return EncodeChild(argv[2], argv[3], argv[4]);
  const std::uint64_t size = argc > 1 ? bench::ParseSize(argv[1]) : 400000000ull;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const bool keep = argc > 3;
  const fs::path folder =
      keep ? fs::path(argv[3]) : fs::temp_directory_path() / ("bench_encoder." + std::to_string(getpid()));
  fs::create_directories(folder);
  auto path = [&](const char* name) { return (folder / name).string(); };
  const std::string self = SelfPath();
  const std::string edi = (fs::path(self).parent_path().parent_path() / "src/cli/edi").string();
  const unsigned cores = cii::AvailableCores();
  const int cpu = bench::FirstCpu();

  std::printf("machine: %u cores available to this process, load average %s at the start\n", cores,
              bench::LoadAverage().c_str());
  auto t0 = std::chrono::steady_clock::now();
  const std::uint64_t shortRecords = bench::GenerateShortFile(path("short.LOC"), size / 2, kLargeGroups);
  const std::uint64_t benchRecords = bench::GenerateLocalFile(path("bench.LOC"), size / 2, 1000);
  bench::GenerateLocalFile(path("every.LOC"), size / 8, 1);  // four times its size in output
  bench::GenerateLocalFile(path("onekey.LOC"), size / 8, kLargeGroups);
  bench::GenerateLocalFile(path("demo_groups.LOC"), size / 4, 1000, true);
  bench::GenerateLocalFile(path("demo_one.LOC"), size / 4, kLargeGroups, true);
  bench::GenerateLocalFile(path("demo_every.LOC"), size / 8, 1, true);  // the partner changes with the key
  {
    std::ofstream line(path("longline.LOC"), std::ios::binary);
    const std::string piece(1 << 20, 'A');
    for (std::uint64_t n = 0; n < kLongLineBytes; n += piece.size())
      line.write(piece.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(piece.size(), kLongLineBytes - n)));
  }
  std::printf(
      "inputs: short records %.0f MB (%llu records of 80 bytes), benchmark layout %.0f MB (%llu records), keys "
      "%.0f MB, demo %.0f MB, one line of %.0f MB; generated in %.1f s\n",
      static_cast<double>(fs::file_size(path("short.LOC"))) / 1e6, static_cast<unsigned long long>(shortRecords),
      static_cast<double>(fs::file_size(path("bench.LOC"))) / 1e6, static_cast<unsigned long long>(benchRecords),
      static_cast<double>(fs::file_size(path("every.LOC"))) / 1e6,
      static_cast<double>(fs::file_size(path("demo_groups.LOC"))) / 1e6, static_cast<double>(kLongLineBytes) / 1e6,
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

  // The real database for edi encode, in a base folder of its own.
  const bench::BenchBase ediBase = bench::LayOutBenchBase(folder / "base", edi);
  const fs::path& base = ediBase.folder;
  const std::string& ediCopy = ediBase.edi;

  // ---- The programs of a round ----
  const std::string out = path("out.CII");
  const std::string utf8 = path("out.UTF8");
  std::vector<Program> programs;
  auto iconv = [&](const std::string& name, const std::string& input) {
    Program p{name, {"iconv", "-f", "CP932", "-t", "UTF-8", input}, {}, input, utf8, name, false};
    p.options.outputPath = utf8;
    p.options.cpu = cpu;
    programs.push_back(p);
  };
  // The encoder with `workers` workers (0: all; 1: pinned to one core).
  auto encoder = [&](const std::string& name, const std::string& layout, const std::string& input, unsigned workers,
                     const std::string& check, int expectedExit = 0) {
    Program p{name, {self, "--encode", layout, input, out}, {}, input, out, check, false};
    p.options.outputPath = "/dev/null";
    p.options.expectedExit = expectedExit;
    if (workers == 1) p.options.cpu = cpu;
    if (workers > 1) p.options.variables = {{"EDI_THREADS", std::to_string(workers)}};
    programs.push_back(p);
  };
  auto ediEncode = [&](const std::string& name, const std::string& input) {
    Program p{name, {ediCopy, "encode", input, out}, {}, input, out, name, true};
    p.options.outputPath = "/dev/null";
    p.options.variables = {{"EDI_BASE", base.string()}};
    programs.push_back(p);
  };
  const std::string all = std::to_string(cores);
  iconv("iconv, short records", path("short.LOC"));
  iconv("iconv, benchmark layout", path("bench.LOC"));
  for (const auto& [layout, input, label] :
       {std::tuple<std::string, std::string, std::string>{"short", path("short.LOC"), "short records"},
        {"bench", path("bench.LOC"), "benchmark layout"}}) {
    encoder("encoder, " + label + ", 1 (one core)", layout, input, 1, label);
    for (unsigned workers : {4u, 8u}) {
      if (workers < cores) encoder("encoder, " + label + ", " + std::to_string(workers), layout, input, workers, label);
    }
    encoder("encoder, " + label + ", " + all + " (all)", layout, input, 0, label);
  }
  encoder("encoder, key every record", "bench", path("every.LOC"), 0, "every");
  encoder("encoder, groups of 50000", "bench", path("onekey.LOC"), 0, "onekey");
  encoder("encoder, one line of 300 MB", "bench", path("longline.LOC"), 0, "longline", ExitStatusOf(kCiiRecordTooLong));
  ediEncode("edi encode, groups of 1000", path("demo_groups.LOC"));
  ediEncode("edi encode, groups of 50000", path("demo_one.LOC"));
  ediEncode("edi encode, key every record", path("demo_every.LOC"));

  // Page cache warm: every input read once; then the inputs are written back to the disk, so
  // that no round pays for their writeback.
  for (const Program& p : programs) {
    bench::SpawnOptions toNothing;
    toNothing.outputPath = "/dev/null";
    bench::Spawn({"cat", p.input}, toNothing);
  }
  ::sync();

  std::map<std::string, std::vector<bench::Measure>> results;
  std::map<std::string, bench::OutputDigest> reference;  // by check
  bench::RoundOrder order(kSeed);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i : order.Next(programs.size())) {
      const Program& p = programs[i];
      fs::remove(p.output);
      bench::Measure m = bench::Spawn(p.argv, p.options);
      // The output before its time counts: the same size and digest as the reference (the first
      // round's, or that of the same input with another number of workers).
      bench::OutputDigest digest = p.creationTimes
                                       ? bench::DigestOf(p.output, BlankCreationTimes, cii::kBlockSize * 4096)
                                       : bench::DigestOf(p.output);
      auto [it, first] = reference.emplace(p.check, digest);
      if (!first && !(it->second == digest)) {
        std::fprintf(stderr, "%s: its output differs (%llu bytes, %llu expected)\n", p.name.c_str(),
                     static_cast<unsigned long long>(digest.size), static_cast<unsigned long long>(it->second.size));
        m.ok = false;
      }
      if (!m.ok) std::fprintf(stderr, "%s failed (exit status %d)\n", p.name.c_str(), m.exitCode);
      // Removed at once: its pages are dropped, never written back.
      fs::remove(p.output);
      fs::remove(p.output + ".ERR.LOG");
      results[p.name].push_back(m);
    }
    std::fprintf(stderr, "round %d of %d done, load average %s\n", round + 1, rounds, bench::LoadAverage().c_str());
  }
  std::printf("load average at the end %s\n", bench::LoadAverage().c_str());

  // ---- Figures ----
  std::printf("\nevery program: medians, then every round (a failed round does not count)\n");
  for (const Program& p : programs) bench::PrintRuns(p.name.c_str(), results[p.name]);

  // Ratios of the rounds' pairs: their median and each round's.
  auto pairs = [&](const std::string& reference, const std::string& measured,
                   const std::function<double(const bench::Measure&, const bench::Measure&)>& of) {
    std::vector<double> r;
    const auto& a = results[reference];
    const auto& b = results[measured];
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i].ok && b[i].ok) r.push_back(of(a[i], b[i]));
    }
    return r;
  };
  auto print = [](const std::string& what, const std::vector<double>& r) {
    std::printf("  %-62s %6.2f  (rounds:", what.c_str(), bench::Median(r));
    for (double x : r) std::printf(" %.2f", x);
    std::printf(")\n");
  };
  auto cpuFaster = [](const bench::Measure& a, const bench::Measure& b) { return a.Cpu() / b.Cpu(); };
  auto wallFaster = [](const bench::Measure& a, const bench::Measure& b) { return a.seconds / b.seconds; };
  auto cpuMore = [](const bench::Measure& a, const bench::Measure& b) { return b.Cpu() / a.Cpu(); };

  std::printf("\nratios (medians of the rounds' pairs; \"than iconv\": iconv's time over the encoder's)\n");
  for (const std::string& label : {std::string("short records"), std::string("benchmark layout")}) {
    const std::string floor = "iconv, " + label;
    const std::string one = "encoder, " + label + ", 1 (one core)";
    std::printf(" %s:\n", label.c_str());
    print("one core, per CPU-second, than iconv", pairs(floor, one, cpuFaster));
    print("one core, wall, than iconv", pairs(floor, one, wallFaster));
    for (const std::string& workers : {std::string("4"), std::string("8"), all + " (all)"}) {
      const std::string name = "encoder, " + label + ", " + workers;
      if (!results.count(name)) continue;
      print(workers + " workers, wall, than iconv on one core", pairs(floor, name, wallFaster));
      print(workers + " workers, wall, than 1 worker", pairs(one, name, wallFaster));
      print(workers + " workers, CPU-seconds over those of 1 worker", pairs(one, name, cpuMore));
    }
  }
  // Files of different sizes: by throughput.
  auto throughput = [&](const std::string& reference, const std::string& measured, double referenceBytes,
                        double measuredBytes) {
    return pairs(reference, measured, [&](const bench::Measure& a, const bench::Measure& b) {
      return (measuredBytes / b.seconds) / (referenceBytes / a.seconds);
    });
  };
  auto bytes = [&](const char* name) { return static_cast<double>(fs::file_size(path(name))); };
  std::printf(" group keys and the database:\n");
  print("key every record / groups of 50000, throughput (wall)",
        throughput("encoder, groups of 50000", "encoder, key every record", bytes("onekey.LOC"), bytes("every.LOC")));
  print("edi encode groups of 1000 / groups of 50000, wall (same size)",
        pairs("edi encode, groups of 50000", "edi encode, groups of 1000", wallFaster));
  print("edi encode key every record / groups of 50000, throughput (wall)",
        throughput("edi encode, groups of 50000", "edi encode, key every record", bytes("demo_one.LOC"),
                   bytes("demo_every.LOC")));
  long longPeak = 0;
  for (const bench::Measure& m : results["encoder, one line of 300 MB"]) longPeak = std::max(longPeak, m.peakKb);
  std::printf(" one line of 300 MB: stopped with %s in every round: %s; peak memory %.1f MB\n",
              kCiiRecordTooLong.Text().c_str(),
              std::all_of(results["encoder, one line of 300 MB"].begin(), results["encoder, one line of 300 MB"].end(),
                          [](const bench::Measure& m) { return m.ok; })
                  ? "yes"
                  : "NO",
              static_cast<double>(longPeak) / 1024);

  if (!keep) fs::remove_all(folder);
  return 0;
}
