// XML form throughput: a CII file of at least the given size (made by the encoder from a
// generated local file) into its XML document and back, with MB/s and the peak memory of each
// step (each runs in a process of its own, so the figures of two sizes can be compared), and the
// time of `xmllint --stream --noout` over the same document.
//
//   bench_xml [SIZE[K|M|G] ...] [--folder FOLDER]     (default: 200M 1G)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cii/Encoder.h"
#include "cii/tests/LayoutBuilder.h"
#include "xml/XmlToCii.h"
#include "platform/Cp932.h"
#include "xml/CiiToXml.h"

namespace {

using namespace edi;
using namespace edi::cii;
namespace fs = std::filesystem;

RecordFormatRow Row(std::int32_t seq, std::int32_t level, const std::string& attribute, std::int32_t length,
                    std::int32_t itemNo, bool local, std::int32_t position = 0, std::int32_t repeat = 0,
                    const std::string& multi = "0") {
  RecordFormatRow r;
  r.ItemSeq = seq;
  r.LinkedItemSeq = local && attribute != "M" ? seq : 0;
  r.Level = level;
  r.ItemNo = itemNo;
  r.Attribute = attribute;
  r.Length = length;
  r.MultiDetailNo = multi;
  r.RepeatCount = repeat;
  if (local && position > 0) r.Position = std::to_string(position);
  return r;
}

// Data part: order X10 @1, date Y6 @11, name K20 @17, quantity 9 7 @37, a group of 4 repetitions
// (part X8, quantity 9 5: 13 bytes) @44, code B4 @96, remark X20 @100: 119 bytes. Extended tags
// through the numbered group.
class BenchDefinitions : public DefinitionSource {
 public:
  std::optional<MessageGroupInfo> GroupInfo(const std::string&, const std::string&, const std::string& kind) override {
    MessageGroupInfo i = test::GroupInfoFor(kind, "M");
    i.BPID = "BENCHXML";
    return i;
  }
  std::optional<FormatInfo> Format(const std::string&, const std::string&) override {
    FormatInfo f;
    f.SingleByteSet = "M";
    f.StorageMode = "M";
    f.XmlCharset = "M";
    return f;
  }
  std::optional<RecordLayout> Layout(char kind, const std::string&, const std::string&) override {
    bool l = kind == 'L';
    RecordLayout rows = {
        Row(1, 0, "X", 10, 1, l, 1),         Row(2, 0, "Y", l ? 6 : 8, 2, l, 11), Row(3, 0, "K", 20, 3, l, 17),
        Row(4, 0, "9", 7, 4, l, 37),         Row(5, 0, "M", 0, 0, l, 0, 4, "5"),  Row(6, 1, "X", 8, 10, l, 44),
        Row(7, 1, "9", 5, 11, l, 52),        Row(8, 0, "B", 4, 20, l, 96),        Row(9, 0, "X", 20, 300, l, 100),
    };
    ComputeGroupLengths(rows);
    return rows;
  }
};

std::uint64_t ParseSize(const std::string& text) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  switch (end && *end ? (*end | 0x20) : 0) {
    case 'k': v *= 1e3; break;
    case 'm': v *= 1e6; break;
    case 'g': v *= 1e9; break;
    default: break;
  }
  return static_cast<std::uint64_t>(v);
}

// Local records until the file holds `size` bytes; one group key.
void Generate(const std::string& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  const std::string names[] = {edi::ToSjis("前輪ブレーキ　部品").bytes, edi::ToSjis("ｶﾞｽｹｯﾄ 12").bytes,
                               edi::ToSjis("ボルト　Ｍ８").bytes};
  const std::string key = "G00010100000001ASM001      M1          ";
  std::string buffer;
  std::uint64_t written = 0, n = 0;
  char text[256];
  while (written < size) {
    std::string name = names[n % 3];
    name.resize(20, ' ');
    std::snprintf(text, sizeof text, "PO%08llu%02u%02u%02u", static_cast<unsigned long long>(n % 100000000),
                  static_cast<unsigned>(n % 50), static_cast<unsigned>(n % 12 + 1), static_cast<unsigned>(n % 28 + 1));
    std::string rec = key + text + name;
    std::snprintf(text, sizeof text, "%07llu", static_cast<unsigned long long>(n % 9999999 + 1));
    rec += text;
    for (int r = 0; r < 4; ++r) {
      if (r <= static_cast<int>(n % 4)) {
        std::snprintf(text, sizeof text, "BP-%05d%05d", r + 1, static_cast<int>(n % 99999 + 1));
        rec += text;
      } else {
        rec += std::string(13, ' ');
      }
    }
    rec += std::string("\x01\x02\xFE\x20", 4);
    rec += n % 3 == 0 ? "REMARK <&> TEXT     " : "                    ";
    rec += "\r\n";
    buffer += rec;
    written += rec.size();
    ++n;
    if (buffer.size() > (1 << 20)) {
      out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      buffer.clear();
    }
  }
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double Mb(const std::string& path) {
  std::error_code ec;
  return static_cast<double>(fs::file_size(path, ec)) / 1e6;
}

// Runs a step in a child process and returns its time; the child prints its peak memory.
double Step(const char* name, const std::function<void()>& step) {
  std::fflush(stdout);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    step();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  %-10s peak memory %ld MB", name, usage.ru_maxrss / 1024);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double s = Seconds(t0);
  std::printf(", %.2f s%s", s, WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : " (failed)");
  return s;
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
  }
  return fa.eof() && fb.eof();
}

void RunSize(std::uint64_t size, const fs::path& folder) {
  std::string local = (folder / "bench.LOC").string(), cii = (folder / "bench.CII").string();
  std::string xml = (folder / "bench.XML").string(), back = (folder / "back.CII").string();
  std::string doc = edi::xml::NumberedDocumentPath(xml, 1);
  for (const std::string& f : {local, cii, xml, back, doc}) fs::remove(f);
  BenchDefinitions definitions;
  platform::ErrorLog log((folder / "ERR.LOG").string());

  std::printf("size %.0f MB\n", static_cast<double>(size) / 1e6);
  Step("encode", [&] {
    Generate(local, size * 85 / 100);
    CiiEncoder encoder(definitions, log);
    encoder.EncodeFile(local, cii);
  });
  fs::remove(local);
  double ciiMb = Mb(cii);
  std::printf("; CII file %.1f MB\n", ciiMb);

  double toXml = Step("cii2xml", [&] { edi::xml::ConvertCiiToXml(definitions, log, cii, xml); });
  fs::remove(xml);  // the copy under the output's own name; the numbered document stays
  double xmlMb = Mb(doc);
  std::printf("; %.1f MB/s of CII, XML document %.1f MB\n", ciiMb / toXml, xmlMb);

  double lint = Step("xmllint", [&] {
    std::string command = "xmllint --stream --noout '" + doc + "'";
    if (std::system(command.c_str()) != 0) _exit(1);
  });
  std::printf(" (--stream --noout, %.1f MB/s of XML)\n", xmlMb / lint);
  std::printf("  cii2xml / xmllint time: %.2f\n", toXml / lint);

  double toCii = Step("xml2cii", [&] { xml::XmlToCii(definitions, log, doc, back); });
  std::printf("; %.1f MB/s of XML, %.1f MB/s of CII; same bytes as the original: %s\n", xmlMb / toCii,
              ciiMb / toCii, SameBytes(cii, back) ? "yes" : "NO");
  std::printf("  error log: %s\n", fs::exists(folder / "ERR.LOG") && fs::file_size(folder / "ERR.LOG") > 0
                                       ? "has lines (see ERR.LOG)" : "empty");
  for (const std::string& f : {cii, back, doc}) fs::remove(f);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes;
  fs::path folder;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--folder" && i + 1 < argc) folder = argv[++i];
    else sizes.push_back(ParseSize(a));
  }
  if (sizes.empty()) sizes = {200000000ull, 1000000000ull};
  bool own = folder.empty();
  if (own) folder = fs::temp_directory_path() / ("bench_xml." + std::to_string(getpid()));
  fs::create_directories(folder);
  for (std::uint64_t s : sizes) RunSize(s, folder);
  if (own) fs::remove_all(folder);
  return 0;
}
