// Stand-in for the outside TCP transfer package, for the tests and the demo.
//
// Run in the package folder, it reads Zkeyin.dat there (eleven lines: serial, kind, partner
// number, file number, ...), delivers the file it sends from into a partner folder, and writes
// the status file STS/Sts<serial>.TXT and one 88-byte record of the transfer log into its data
// folder. Settings, in z_tcp.ini beside the program ("KEY=VALUE" lines):
//   QTX100_PATH=<folder>/      data folder (status files and log)
//   SEND_FILE=<path>           file it sends from; SEND_FILE_<partner number> for one partner
//   DELIVER_TO=<folder>/       the partner's folder
//   LOG_FILE=<name>            log file name, default LOGFL.dat
//   SLEEP_MS=<n>               wait n milliseconds first (a slow transfer)
//   FAIL=<mode>                no-status      no status file
//                              status-NNNN    status code NNNN (status-1234, status-9100...)
//                              blank-status   a status line with an empty first field
//                              no-log-record  no log record for this run
//                              later-record   a record of another serial after this run's
//                              not-transferred  nothing delivered: status 9003 and a record
//                                             that counts 0 transferred
//   FAIL_TIMES=<n>             the FAIL mode only for the first n starts (counted in the file
//                              z_tcp.count beside the program); later starts transfer
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "SimSupport.h"

namespace fs = std::filesystem;
using edi::sim::Setting;

namespace {

// 71 characters of text, the 7-digit count, a blank, the 8-digit serial and LF: 88 bytes.
std::string LogRecord(const std::string& serial, const std::string& partner, const std::string& file, long long count) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
  std::string text = std::string(stamp) + " S P" + partner + " F" + file + " OK";
  text.resize(71, ' ');
  char tail[32];
  std::snprintf(tail, sizeof tail, "%07lld %s\n", count % 10000000, serial.substr(0, 8).c_str());
  return text + tail;
}

}  // namespace

int main() {
  bool ok = false;
  auto lines = edi::sim::SplitLines(edi::sim::ReadBytes("Zkeyin.dat", &ok));
  if (!ok || lines.size() < 4) {
    std::fprintf(stderr, "z_tcp: no usable Zkeyin.dat in the working folder\n");
    return 2;
  }
  const std::string serial = lines[0], kind = lines[1], partner = lines[2], file = lines[3];

  const auto settings = edi::sim::ReadSimSettings("z_tcp");
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(Setting(settings, "SLEEP_MS", "0").c_str())));
  const std::string data = Setting(settings, "QTX100_PATH");
  std::string fail = Setting(settings, "FAIL");
  if (const std::string times = Setting(settings, "FAIL_TIMES"); !times.empty()) {
    const fs::path counter = edi::sim::ProgramFolder() / "z_tcp.count";
    const int started = std::atoi(edi::sim::ReadBytes(counter).c_str()) + 1;
    edi::sim::WriteBytes(counter, std::to_string(started));
    if (started > std::atoi(times.c_str())) fail.clear();
  }
  const std::string sendFile = Setting(settings, "SEND_FILE_" + partner, Setting(settings, "SEND_FILE"));
  const std::string deliverTo = Setting(settings, "DELIVER_TO");

  std::string status = "0000,OK";
  long long count = 0;
  if (fail == "not-transferred") {
    status = "9003,NOT TRANSFERRED";
  } else if (kind == "2" || kind == "4") {
    bool readable = false;
    std::string bytes = edi::sim::ReadBytes(sendFile, &readable);
    if (!readable) {
      status = "9001,NO FILE";
    } else {
      count = static_cast<long long>(bytes.size());
      std::error_code ec;
      if (!deliverTo.empty()) fs::create_directories(deliverTo, ec);
      std::string name = serial + "_P" + partner + "_F" + file + "_" + fs::path(sendFile).filename().string();
      if (!edi::sim::WriteBytes(deliverTo + name, bytes)) status = "9002,DELIVERY FAILED";
    }
  }
  // status-NNNN: the package reports NNNN (whatever it is) after delivering.
  if (fail.rfind("status-", 0) == 0) status = fail.substr(7) + ",NG";
  if (fail == "blank-status") status = " ,OK";

  std::error_code ec;
  fs::create_directories(data + "STS", ec);
  if (fail != "no-status") edi::sim::WriteBytes(data + "STS/Sts" + serial + ".TXT", status + "\r\n");

  const std::string log = data + Setting(settings, "LOG_FILE", "LOGFL.dat");
  if (fail != "no-log-record") edi::sim::WriteBytes(log, LogRecord(serial, partner, file, count), true);
  if (fail == "later-record") edi::sim::WriteBytes(log, LogRecord("99999999", partner, file, 1), true);
  return 0;
}
