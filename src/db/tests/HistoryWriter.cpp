// Opens history runs against a database from a process of its own, for the concurrent-writer
// test: history_writer OUTPUT RUNS START_MS
// The data source, user and password come from EDI_WRITER_DSN, EDI_WRITER_USER and
// EDI_WRITER_PASSWORD (the password stays off the command line). After connecting it waits until
// START_MS (milliseconds of the system clock) so that all writers begin together, then opens RUNS
// runs, each with one step closed, and writes one line "serial result branch close" per run.
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "db/History.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: history_writer OUTPUT RUNS START_MS\n");
    return 2;
  }
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  try {
    auto db = edi::db::DbConnection::Open({env("EDI_WRITER_DSN"), env("EDI_WRITER_USER"), env("EDI_WRITER_PASSWORD")},
                                          "writer");
    edi::db::History history(*db);
    int runs = std::stoi(argv[2]);
    std::chrono::system_clock::time_point start{std::chrono::milliseconds(std::stoll(argv[3]))};
    std::this_thread::sleep_until(start);
    std::ofstream out(argv[1]);
    std::string center = "P" + std::to_string(getpid());
    for (int i = 0; i < runs; ++i) {
      edi::db::RunRequest run;
      run.centerCode = center;
      edi::Result<std::int32_t> serial = history.OpenRun(run);
      if (!serial) {
        out << 0 << ' ' << serial.Failure().code << " 0 none\n";
        continue;
      }
      edi::db::BranchRequest step;
      step.serial = *serial;
      step.processKind = edi::db::ProcessKind::kExtraction;
      step.centerCode = center;
      edi::Result<std::int16_t> branch = history.StartBranch(step);
      edi::db::CloseRequest close;
      close.serial = *serial;
      close.branch = branch ? *branch : 0;
      const edi::Outcome closed = history.CloseBranch(close);
      out << *serial << ' ' << edi::kResultOk << ' ' << close.branch << ' ' << closed.code << '\n';
    }
    return out ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "history_writer: %s\n", e.what());
    return 1;
  }
}
