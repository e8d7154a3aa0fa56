#pragma once
// Progress of a long command on standard error, only when standard error is a terminal: bytes of
// input read (of the total, when known) and the rate, redrawn on one line a few times a second.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace edi::cli {

class ProgressMeter {
 public:
  // total: the bytes the command will read (0 when not known). Draws nothing, and starts no
  // thread, when standard error is not a terminal.
  explicit ProgressMeter(std::uint64_t total = 0);
  // Stops and clears the line.
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // Text before the numbers (e.g. the center and stage of a run).
  void SetLabel(std::string label);
  // Clears the line and runs print (other output to the terminal) before the meter may draw
  // again; the next tick draws it afresh.
  void Cleared(const std::function<void()>& print);
  bool Shown() const { return thread_.joinable(); }

 private:
  void Loop();
  void ClearLocked();

  const std::uint64_t total_;
  const std::uint64_t start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool drawn_ = false;
  std::string label_;
  std::thread thread_;
};

// The size of a file, 0 when it cannot be read.
std::uint64_t FileSize(const std::string& path);
// "12.3 MB" and the like.
std::string ByteText(double bytes);
// The line the meter draws for these numbers: "label  12.3 MB of 100.0 MB (12%)  4.5 MB/s".
std::string ProgressLine(const std::string& label, std::uint64_t done, std::uint64_t total, double seconds);

}  // namespace edi::cli
