// The progress line of long commands on a terminal.
#include "cli/Progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "base/InputProgress.h"

namespace edi::cli {
namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point gStarted = Clock::now();

double SecondsSinceStart() { return std::chrono::duration<double>(Clock::now() - gStarted).count(); }

}  // namespace

std::uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::string ByteText(double bytes) {
  const char* units[] = {"B", "kB", "MB", "GB", "TB"};
  int u = 0;
  while (bytes >= 1000 && u < 4) {
    bytes /= 1000;
    ++u;
  }
  char text[32];
  std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
  return text;
}

std::string ProgressLine(const std::string& label, std::uint64_t done, std::uint64_t total, double seconds) {
  std::string line = label.empty() ? "" : label + "  ";
  line += ByteText(static_cast<double>(done));
  if (total > 0) {
    char percent[16];
    std::snprintf(percent, sizeof percent, " (%d%%)", static_cast<int>(done >= total ? 100 : done * 100 / total));
    line += " of " + ByteText(static_cast<double>(total)) + percent;
  }
  if (seconds > 0) line += "  " + ByteText(static_cast<double>(done) / seconds) + "/s";
  return line;
}

ProgressMeter::ProgressMeter(std::uint64_t total) : total_(total), start_(InputBytesRead()) {
  if (isatty(STDERR_FILENO)) thread_ = std::thread([this] { Loop(); });
}

ProgressMeter::~ProgressMeter() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    ClearLocked();
  }
  wake_.notify_all();
  thread_.join();
}

void ProgressMeter::SetLabel(std::string label) {
  std::lock_guard<std::mutex> lock(mutex_);
  label_ = std::move(label);
}

void ProgressMeter::Cleared(const std::function<void()>& print) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();
  print();
}

void ProgressMeter::Loop() {
  const double began = SecondsSinceStart();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; })) {
    const std::uint64_t done = InputBytesRead() - start_;
    std::fprintf(stderr, "\r\033[K%s", ProgressLine(label_, done, total_, SecondsSinceStart() - began).c_str());
    std::fflush(stderr);
    drawn_ = true;
  }
}

void ProgressMeter::ClearLocked() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace edi::cli
