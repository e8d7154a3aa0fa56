// Timings and memory of the transports and the run's folder work on large inputs: a mail with a
// large attachment sent to a mail server on loopback (peak memory of the whole process), the scan
// of a long transfer log from its end, the archive copy of a large run, and the listings a run
// makes of an out folder that holds the files of 200,000 other runs. Run by hand:
//   build/bench/transport_bench [megabytes] [folder]
// (default 500 MB, in the system's temporary folder).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/AppState.h"
#include "app/RunContext.h"
#include "platform/SafeFile.h"
#include "run/BatchRun.h"
#include "transport/MailTransport.h"
#include "transport/TcpTransfer.h"

namespace {

template <typename F>
double Seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// A fresh folder, removed at the end.
struct ScratchFolder {
  std::filesystem::path path;
  explicit ScratchFolder(const std::string& parent) {
    std::string pattern = (std::filesystem::path(parent) / "edi-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
  std::string File(const std::string& name) const { return (path / name).string(); }
};

// A mail server on loopback that answers every command and throws the message away, counting its
// bytes; one thread per connection.
class DiscardingMailServer {
 public:
  DiscardingMailServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    std::thread([this] {
      for (;;) {
        int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        std::thread([this, connection] { Serve(connection); }).detach();
      }
    }).detach();
  }
  std::string Url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
  long long MessageBytes() const { return messageBytes_; }

 private:
  static void Send(int connection, const char* text) { (void)!write(connection, text, std::strlen(text)); }

  void Serve(int connection) {
    Send(connection, "220 discard\r\n");
    std::string line;
    bool inData = false;
    std::string seen;  // in the message: its last four bytes, then what was read
    char buffer[65536];
    for (;;) {
      ssize_t n = read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      std::size_t at = 0;
      while (at < static_cast<std::size_t>(n)) {
        if (inData) {
          seen.append(buffer + at, static_cast<std::size_t>(n) - at);
          std::size_t end = seen.find("\r\n.\r\n");
          if (end == std::string::npos) {
            messageBytes_ += static_cast<long long>(static_cast<std::size_t>(n) - at);
            seen.erase(0, seen.size() > 4 ? seen.size() - 4 : 0);
            break;
          }
          std::size_t used = end + 5 - (seen.size() - (static_cast<std::size_t>(n) - at));
          messageBytes_ += static_cast<long long>(used);
          at += used;
          inData = false;
          Send(connection, "250 OK\r\n");
          continue;
        }
        char c = buffer[at++];
        if (c != '\n') {
          line += c;
          continue;
        }
        if (line.rfind("EHLO", 0) == 0) {
          Send(connection, "250-discard\r\n250 8BITMIME\r\n");
        } else if (line.rfind("DATA", 0) == 0) {
          inData = true;
          seen = "\r\n";
          Send(connection, "354 go on\r\n");
        } else if (line.rfind("QUIT", 0) == 0) {
          Send(connection, "221 bye\r\n");
        } else {
          Send(connection, "250 OK\r\n");
        }
        line.clear();
      }
    }
    close(connection);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<long long> messageBytes_{0};
};

// Every call answered without a display.
class QuietOperator : public edi::app::OperatorInterface {
 public:
  void ShowProgress() override {}
  void HideProgress() override {}
  void ProcessEvents() override {}
  void WhileOutsideProgramRuns() override {}
  void SetBusyPointer(bool) override {}
  void RowChanged(int) override {}
  void ShowMailForm() override {}
  void AddMailLine(const std::string&) override {}
  void CloseMailForm() override {}
  std::optional<std::string> AskSaveFileName(const std::string&, const std::string&) override { return {}; }
  void ShowMessage(const std::string& text) override { std::printf("message: %s\n", text.c_str()); }
};

void WriteLargeFile(const std::string& path, std::size_t megabytes) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (std::size_t m = 0; m < megabytes; ++m) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(((m << 20) + i) * 2654435761u >> 24);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
  ScratchFolder tmp(argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string());
  edi::app::PathSettings folders;
  std::filesystem::create_directories(tmp.File("out"));
  std::filesystem::create_directories(tmp.File("old"));
  folders.outFolder = tmp.File("out") + "/";
  folders.oldFileFolder = tmp.File("old") + "/";
  const edi::app::RunContext run = edi::app::MakeRunContext(1, "C01", folders);
  WriteLargeFile(run.OutPath(".CII"), megabytes);

  // The mail first, so that the peak memory is the mail's.
  {
    DiscardingMailServer server;
    std::ofstream(tmp.File("EDI.ini"), std::ios::binary)
        << "[MAPI]\r\nSmtpUrl=" << server.Url() << "\r\nFrom=edi@example.test\r\n[MAIL]\r\nMAIL-TEXT=bench\r\n";
    const edi::app::Settings settings = edi::app::ReadSettings(tmp.File("EDI.ini"), tmp.path.string());
    QuietOperator ui;
    const double before = PeakMegabytes();
    edi::Outcome outcome;
    double mail = Seconds([&] {
      outcome = edi::transport::MailTransport(run, {"S", "C", "partner@example.test"}, settings.mail, ui);
    });
    std::printf(
        "mail of a %zu MB attachment: %s, %.3f s (%.0f MB/s), %lld bytes sent; peak memory %.0f MB "
        "(%.0f MB before the mail)\n",
        megabytes, outcome.Ok() ? "sent" : outcome.reason.c_str(), mail, megabytes / mail, server.MessageBytes(),
        PeakMegabytes(), before);
  }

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

  double copy = Seconds([&] {
    if (!edi::run::ArchiveRunFiles(folders, 1, 1).empty()) std::puts("archive copy failed");
  });
  std::printf("archive copy of a %zu MB file: %.3f s\n", megabytes, copy);
  std::filesystem::remove(run.OutPath(".CII"));
  std::filesystem::remove_all(tmp.File("old"));
  std::filesystem::create_directories(tmp.File("old"));

  // The out folder of an installation that keeps every run's files: 200,000 files of other runs
  // beside the two of this one.
  for (int i = 0; i < 200000; ++i) {
    const std::string name = edi::app::MakeRunContext(1000000 + i, "C01", folders).OutPath(".CII");
    close(open(name.c_str(), O_CREAT | O_WRONLY, 0644));
  }
  std::ofstream(run.OutPath("0100.LOC")) << "x";
  std::ofstream(run.OutPath(".CII")) << "x";
  for (int pass = 1; pass <= 3; ++pass) {
    double archive = Seconds([&] {
      if (!edi::run::ArchiveRunFiles(folders, 1, 1).empty()) std::puts("archive copy failed");
    });
    std::size_t locals = 0, found = 0;
    // The conversion's listing of the run's local files.
    double local =
        Seconds([&] { locals = edi::platform::FilesBeginningWith(folders.outFolder, run.stem).names.size(); });
    double attachments = Seconds([&] { found = edi::transport::FindAttachments(run, "C").size(); });
    std::printf(
        "listings beside 200,000 other files, pass %d: archive %.3f s, local files %.3f s (%zu), "
        "mail attachments %.3f s (%zu)\n",
        pass, archive, local, locals, attachments, found);
  }
  return 0;
}
