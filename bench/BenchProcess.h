#pragma once
// The measured processes of the benchmarks: a program run as a child and waited for, with its
// wall time from start to exit and, from wait4, the CPU time, the peak memory (the resident
// high-water mark) and the context switches of that very process; the rounds in a shuffled order
// with a fixed seed; a digest of each output, checked against the other rounds before a time
// counts; the medians and every round's figures.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace edi::bench {

struct Measure {
  double seconds = 0;  // wall time
  double user = 0, system = 0;
  long peakKb = 0;
  long waits = 0;      // voluntary context switches: waits for something (a lock, a wake-up, the disk)
  long preempted = 0;  // involuntary ones: another program took the core
  int exitCode = -1;   // -1: ended by a signal or not run
  bool ok = false;     // it exited with the status expected
  double Cpu() const { return user + system; }
};

// How a child is started: its standard output (and error) to outputPath when one is given, the
// variables set, pinned to one CPU when cpu >= 0; `expectedExit` is the status that counts as ok.
struct SpawnOptions {
  std::string outputPath;
  std::vector<std::pair<std::string, std::string>> variables;
  int cpu = -1;
  int expectedExit = 0;
};

inline Measure Spawn(const std::vector<std::string>& args, const SpawnOptions& options = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (options.cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(options.cpu, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    for (const auto& [name, value] : options.variables) setenv(name.c_str(), value.c_str(), 1);
    if (!options.outputPath.empty()) {
      const int fd = ::open(options.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        ::close(fd);
      }
    }
    execvp(argv[0], argv.data());
    std::perror(argv[0]);
    _exit(127);
  }
  Measure m;
  int status = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    m.system = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    m.peakKb = usage.ru_maxrss;
    m.waits = usage.ru_nvcsw;
    m.preempted = usage.ru_nivcsw;
    if (WIFEXITED(status)) m.exitCode = WEXITSTATUS(status);
    m.ok = m.exitCode == options.expectedExit;
  }
  return m;
}

// The same with its standard output (and error) to outputPath when one is given and the variables set.
inline Measure Spawn(const std::vector<std::string>& args, const std::string& outputPath,
                     const std::vector<std::pair<std::string, std::string>>& variables = {}) {
  SpawnOptions options;
  options.outputPath = outputPath;
  options.variables = variables;
  return Spawn(args, options);
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  std::size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// The order of a round's programs: shuffled by a generator seeded once, so that no program
// always follows the same one and a run of the benchmark can be repeated exactly.
class RoundOrder {
 public:
  explicit RoundOrder(std::uint32_t seed) : rng_(seed) {}
  std::vector<std::size_t> Next(std::size_t n) {
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng_);
    return order;
  }

 private:
  std::mt19937 rng_;
};

// A digest of a file's bytes for telling outputs apart (not a cryptographic one: fast enough to
// read gigabytes between the rounds), with its size; `mask` may blank bytes of each piece of
// pieceBytes first (a clock's time in a header, say).
struct OutputDigest {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const OutputDigest&) const = default;
};

inline OutputDigest DigestOf(const std::string& path,
                             const std::function<void(char* bytes, std::size_t n, std::uint64_t at)>& mask = {},
                             std::size_t pieceBytes = 1 << 20) {
  OutputDigest d;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(pieceBytes);
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    if (mask) mask(buffer.data(), n, d.size);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, buffer.data() + i, 8);
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ static_cast<unsigned char>(buffer[i])) * 0x100000001B3ull;
    d.size += n;
  }
  d.hash = h ^ d.size;
  return d;
}

inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// The first CPU this process may run on.
inline int FirstCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &set)) return i;
  }
  return 0;
}

// The medians of a program's rounds, and every round's figures on one line each.
inline void PrintRuns(const char* name, const std::vector<Measure>& runs) {
  std::vector<double> wall, cpu;
  long peak = 0;
  for (const Measure& m : runs) {
    if (!m.ok) continue;
    wall.push_back(m.seconds);
    cpu.push_back(m.Cpu());
    peak = std::max(peak, m.peakKb);
  }
  std::printf("  %-34s median wall %7.3f s  CPU %7.3f s  peak %6.1f MB\n", name, Median(wall), Median(cpu),
              static_cast<double>(peak) / 1024);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Measure& m = runs[r];
    std::printf("      round %zu: wall %7.3f  user %6.3f  sys %6.3f  peak %6.1f MB  waits %6ld  preempted %5ld%s\n",
                r + 1, m.seconds, m.user, m.system, static_cast<double>(m.peakKb) / 1024, m.waits, m.preempted,
                m.ok ? "" : "  (FAILED: not counted)");
  }
}

}  // namespace edi::bench
