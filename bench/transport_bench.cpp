// Timings of the transports on large inputs: the MIME form of a large attachment, the scan of a
// long transfer log from its end, and the archive copy of a large run. Run by hand:
//   build/bench/transport_bench [megabytes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/AppState.h"
#include "run/BatchRun.h"
#include "transport/MailMessage.h"
#include "transport/TcpTransfer.h"

namespace {

template <typename F>
double Seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh folder, removed at the end.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "edi-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
  std::string File(const std::string& name) const { return (path / name).string(); }
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  ScratchFolder tmp;

  std::string data(megabytes << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 24);
  edi::transport::MailMessage message{"a@example.test", "b@example.test", "EDIデータ", "body", {{"x.CII", data}}};
  std::tm now{};
  std::size_t mimeSize = 0;
  double mime = Seconds([&] { mimeSize = edi::transport::FormatMimeMessage(message, now, "=_b").size(); });
  std::printf("MIME of a %zu MB attachment: %.3f s (%.0f MB/s, message %zu bytes)\n", megabytes, mime,
              megabytes / mime, mimeSize);

  // A log of one million records whose only record of the serial is the first.
  const std::string log = tmp.File("LOGFL.dat");
  {
    std::ofstream out(log, std::ios::binary);
    std::string text(71, 'r');
    out << text << "0000042 00000001\n";
    for (int i = 0; i < 1000000; ++i) out << text << "0000001 00000002\n";
  }
  double scan = Seconds([&] {
    if (edi::transport::ReadTransferCount(log, 1) != 42.0) std::puts("scan gave a wrong count");
  });
  std::printf("log scan over 1,000,001 records (88 MB) to the first: %.3f s\n", scan);

  edi::app::PathSettings folders;
  std::filesystem::create_directories(tmp.File("out"));
  std::filesystem::create_directories(tmp.File("old"));
  folders.OutFolder = tmp.File("out") + "/";
  folders.OldFileFolder = tmp.File("old") + "/";
  WriteBytes(folders.OutFolder + "00000001_SND_C01_________.CII", data);
  double copy = Seconds([&] {
    if (!edi::run::ArchiveRunFiles(folders, 1, 1).empty()) std::puts("archive copy failed");
  });
  std::printf("archive copy of a %zu MB file: %.3f s\n", megabytes, copy);
  return 0;
}
