// What the look inside a run costs on a large CII file: opening it (the window shown with its
// first items), listing every item (End pressed until the end), and a search for a text the file
// does not hold (read through to its end and round again), each a process of its own on Qt's
// offscreen platform: its wall time from start to exit and its peak memory (the resident
// high-water mark wait4 reports); the medians of the rounds are printed.
//
//   bench_cii_view [--size SIZE[M|G]] [--rounds N] [--folder FOLDER] [FILE]
//
// Without FILE a file of about SIZE (default 1G) is made first: message groups of the benchmark's
// generator (bench_xml --generate, eight groups of 100M of local data) one after the other.
// --run open|list|search FILE does one step in the process itself.
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "ui/CiiFileModel.h"
#include "ui/CiiViewerForm.h"

namespace {

namespace fs = std::filesystem;
using edi::bench::Measure;

std::uint64_t ParseSize(const std::string& text) {
  const char unit = text.empty() ? 'M' : text.back();
  const std::uint64_t n = std::strtoull(text.c_str(), nullptr, 10);
  return unit == 'G' || unit == 'g' ? n << 30 : n << 20;
}

// One step in this process; 0 when it did what it should.
int RunStep(const std::string& step, const std::string& file) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "bench_cii_view";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  if (step == "list") {
    edi::ui::CiiFileModel model(file, {}, QColor(Qt::red));
    while (!model.AllListed()) model.ListMore(100000, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    std::printf("%d items\n", model.ItemCount());
    return model.ItemCount() > 0 ? 0 : 1;
  }
  edi::app::AppState state;
  edi::ui::CiiViewerForm viewer(state);
  if (!viewer.OpenFile(file)) return 1;
  viewer.show();
  QApplication::processEvents();
  if (step == "open") return viewer.Model()->ItemCount() > 0 ? 0 : 1;
  viewer.SearchBox()->setText(QStringLiteral("NOWHERE-IN-THE-FILE"));
  viewer.FindNext();
  while (viewer.Searching()) QApplication::processEvents(QEventLoop::AllEvents, 50);
  std::printf("%s, %d items\n", viewer.SearchLabel()->text().toStdString().c_str(), viewer.Model()->ItemCount());
  return 0;
}

std::string MakeFile(const std::string& folder, std::uint64_t size) {
  const std::string part = folder + "/part.CII";
  const std::string bench = (fs::path(fs::read_symlink("/proc/self/exe")).parent_path() / "bench_xml").string();
  const Measure made = edi::bench::Spawn({bench, "--generate", "100M", part, "--groups", "8"}, folder + "/gen.txt");
  if (!made.ok) {
    std::fprintf(stderr, "bench_cii_view: bench_xml could not make %s\n", part.c_str());
    std::exit(1);
  }
  const std::string file = folder + "/big.CII";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  const std::uint64_t partSize = fs::file_size(part);
  for (std::uint64_t written = 0; written + partSize / 2 < size; written += partSize) {
    std::ifstream in(part, std::ios::binary);
    out << in.rdbuf();
  }
  fs::remove(part);
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--run") return RunStep(args[1], args[2]);
  std::uint64_t size = 1ull << 30;
  int rounds = 3;
  std::string folder = fs::temp_directory_path().string(), file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    if (args[i] == "--size" && more) {
      size = ParseSize(args[++i]);
    } else if (args[i] == "--rounds" && more) {
      rounds = std::max(1, std::atoi(args[++i].c_str()));
    } else if (args[i] == "--folder" && more) {
      folder = args[++i];
    } else {
      file = args[i];
    }
  }
  bool made = false;
  std::string work;
  if (file.empty()) {
    work = folder + "/bench_cii_view." + std::to_string(getpid());
    fs::create_directories(work);
    file = MakeFile(work, size);
    made = true;
  }
  std::printf("%s: %.1f MB\n", file.c_str(), fs::file_size(file) / 1048576.0);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const char* const steps[][2] = {{"open", "open, the first items shown"},
                                  {"list", "every item listed"},
                                  {"search", "a search through the whole file"}};
  for (const auto& [step, what] : steps) {
    std::vector<Measure> measures;
    for (int r = 0; r < rounds; ++r) {
      const Measure m = edi::bench::Spawn({self, "--run", step, file}, work.empty() ? "" : work + "/step.txt");
      if (!m.ok) std::fprintf(stderr, "bench_cii_view: step %s failed\n", step);
      measures.push_back(m);
    }
    std::sort(measures.begin(), measures.end(),
              [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
    const Measure& median = measures[measures.size() / 2];
    std::printf("  %-34s median %7.2f s   peak memory %6ld MB\n", what, median.seconds, median.peakKb / 1024);
  }
  if (made) fs::remove_all(work);
  return 0;
}
