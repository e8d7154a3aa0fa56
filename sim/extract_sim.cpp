// Stand-in for the outside extraction program, for the tests and the demo.
//
//   extract_sim @COMMANDFILE
//
// Reads the command file (Shift-JIS, "/[EDI]KEY='value'" lines), writes one .LOC file per
// "<code>TXT" entry and the status file named by STATUS_FILE. Settings, in extract_sim.ini beside
// the program ("KEY=VALUE" lines):
//   EDI_OUT=<folder>/      what %EDI_OUT% in the file names stands for
//   SAMPLES=<folder>/      sample records, <CENTER>_<INFOCODE>.LOC; a generic record when none
//   STATUS_FROM=<path>     copy this file as the status file instead of writing one
//   STATUS_AS=fifo         leave a FIFO (that nobody writes) as the status file instead
//   STATUS_AS=link:<path>  leave a symbolic link to <path> as the status file instead
//   FAIL=<mode>            for every center, FAIL_<CENTER>=<mode> for one, or
//                          FAIL_MAKER_<PARTNER>=<mode> for one partner company (MAKER):
//                          no-status   write the data files but no status file
//                          bad-line    the first status line reports end status 01
//                          exit        write nothing and end with exit status 3
//   WAIT_FOR=<path>        first wait until this file exists (a run held in its extraction)
//   SLEEP_MS=<n>           wait n milliseconds before doing anything (a slow program)
//   PID_FILE=<path>        write "<own process ID> <helper's ID>" there first (helper: 0 when none)
//   HELPER=1               start a helper process of its own that waits as long as it does
//   IGNORE_TERM=1          ignore SIGTERM (and so does the helper)
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "SimSupport.h"
#include "platform/Cp932.h"

namespace {

using edi::sim::Setting;

struct Entry {
  std::string key;
  std::string value;
};

// "/[EDI]KEY='value'" lines.
std::vector<Entry> ParseCommandFile(const std::string& text) {
  std::vector<Entry> entries;
  const std::string prefix = "/[EDI]";
  for (const std::string& line : edi::sim::SplitLines(text)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::size_t eq = line.find('=', prefix.size());
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    entries.push_back({line.substr(prefix.size(), eq - prefix.size()), value});
  }
  return entries;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Center code from a name serial8 + "_SND_" + 12 characters + code + ".LOC".
std::string CenterOf(const std::string& fileName) {
  if (fileName.size() < 25) return "";
  std::string center = fileName.substr(13, 12);
  while (!center.empty() && center.back() == '_') center.pop_back();
  return center;
}

std::size_t RecordCount(const std::string& bytes) {
  std::size_t n = 0;
  for (const std::string& line : edi::sim::SplitLines(bytes)) {
    if (!line.empty()) ++n;
  }
  return n;
}

std::string Fixed(const std::string& text, std::size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}

std::string StatusLine(char kind, const std::string& code, const std::string& serial, std::size_t in, std::size_t out,
                       int status) {
  char counts[32];
  std::snprintf(counts, sizeof counts, "%06zu%06zu%02d", in % 1000000, out % 1000000, status);
  return std::string(1, kind) + Fixed(code, 4) + Fixed(serial + "0000", 12) + counts + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string commandFile;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() > 1 && a[0] == '@') commandFile = a.substr(1);
  }
  if (commandFile.empty()) {
    std::fprintf(stderr, "usage: extract_sim @COMMANDFILE\n");
    return 2;
  }
  bool ok = false;
  std::string raw = edi::sim::ReadBytes(commandFile, &ok);
  if (!ok) {
    std::fprintf(stderr, "extract_sim: cannot read %s\n", commandFile.c_str());
    return 2;
  }
  std::string text;
  try {
    text = edi::FromSjis(raw);
  } catch (const edi::EncodingError&) {
    std::fprintf(stderr, "extract_sim: %s is not Shift-JIS\n", commandFile.c_str());
    return 2;
  }

  const auto settings = edi::sim::ReadSimSettings("extract_sim");
  if (const std::string gate = Setting(settings, "WAIT_FOR"); !gate.empty()) {
    while (!std::filesystem::exists(gate)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string outFolder = Setting(settings, "EDI_OUT");
  const std::string samples = Setting(settings, "SAMPLES");
  if (Setting(settings, "IGNORE_TERM") == "1") signal(SIGTERM, SIG_IGN);
  const int sleepMs = std::atoi(Setting(settings, "SLEEP_MS", "0").c_str());
  pid_t helper = 0;
  if (Setting(settings, "HELPER") == "1") {
    helper = fork();
    if (helper == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
      _exit(0);
    }
  }
  if (const std::string pidFile = Setting(settings, "PID_FILE"); !pidFile.empty()) {
    edi::sim::WriteBytes(pidFile, std::to_string(getpid()) + " " + std::to_string(helper) + "\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));

  std::vector<Entry> entries = ParseCommandFile(text);
  std::string statusFile, maker;
  for (const Entry& e : entries) {
    if (e.key == "STATUS_FILE") statusFile = e.value;
    if (e.key == "MAKER") maker = e.value;
  }

  std::string status;
  std::string failMode;
  bool first = true;
  for (const Entry& e : entries) {
    if (e.key.size() <= 3 || e.key.compare(e.key.size() - 3, 3, "TXT") != 0) continue;
    const std::string code = e.key.substr(0, e.key.size() - 3);
    const std::string target = Replace(e.value, "%EDI_OUT%", outFolder);
    const std::string name = std::filesystem::path(target).filename().string();
    const std::string center = CenterOf(name);
    failMode = Setting(settings, "FAIL_MAKER_" + maker, Setting(settings, "FAIL_" + center, Setting(settings, "FAIL")));
    if (failMode == "exit") return 3;

    bool found = false;
    std::string records = edi::sim::ReadBytes(samples + center + "_" + code + ".LOC", &found);
    if (!found || samples.empty()) {
      // A generic record: the 39-character group key, then a short text.
      records = Fixed(center, 12) + Fixed(code, 4) + Fixed(name.substr(0, 8), 8) + std::string(15, '0') +
                Fixed("SAMPLE", 40) + "\r\n";
    }
    if (!edi::sim::WriteBytes(target, records)) {
      std::fprintf(stderr, "extract_sim: cannot write %s\n", target.c_str());
      return 1;
    }
    std::size_t n = RecordCount(records);
    status += StatusLine('0', code, name.substr(0, 8), n, n, first && failMode == "bad-line" ? 1 : 0);
    first = false;
  }
  status += StatusLine('1', "", "", 0, 0, 0);

  if (failMode == "no-status" || statusFile.empty()) return 0;
  if (const std::string as = Setting(settings, "STATUS_AS"); !as.empty()) {
    std::error_code ec;
    std::filesystem::remove(statusFile, ec);
    const bool made = as == "fifo"
                          ? mkfifo(statusFile.c_str(), 0644) == 0
                          : as.rfind("link:", 0) == 0 && symlink(as.substr(5).c_str(), statusFile.c_str()) == 0;
    return made ? 0 : 1;
  }
  if (const std::string given = Setting(settings, "STATUS_FROM"); !given.empty()) {
    status = edi::sim::ReadBytes(given);
  }
  if (!edi::sim::WriteBytes(statusFile, status)) {
    std::fprintf(stderr, "extract_sim: cannot write %s\n", statusFile.c_str());
    return 1;
  }
  return 0;
}
