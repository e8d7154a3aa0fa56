// XML form throughput, side by side on the same input, against the bare libxml2 SAX parse of the
// document (xml_sax_parse, built beside this program: the least that reading the document costs):
// CII to XML against the parse of the document it writes, XML to CII against the parse of its
// input (the same document), by CPU time and wall time; and the documents of a file whose every
// record is a group against the same records in one group, through edi cii2xml with the demo
// definitions of a real SQLite database. Every measured step is a process of its own (its times,
// peak memory and context switches from wait4); the rounds run the steps in a shuffled order
// (fixed seed); a step's output is checked (the document against the first round's, the CII file
// written back against the one it came from) before its time counts; medians, every round's
// figures and the medians of the rounds' ratios.
//
//   bench_xml [SIZE[K|M|G] ...] [--rounds N] [--folder FOLDER] [--documents N] [--edi PROGRAM] [OPTIONS]
//                                  (default: 200M, 5 rounds, 20000 records for the documents)
//   bench_xml --generate SIZE CII [OPTIONS]       the benchmark's CII file only
//   bench_xml --run encode LOCAL CII [OPTIONS]    one step in this process (for a profiler, and
//   bench_xml --run cii2xml CII XML [OPTIONS]     for comparing the outputs of two builds)
//   bench_xml --run xml2cii XML CII [OPTIONS]
//
// OPTIONS (the same for generating and converting):
//   --charset M|U|S     XML文字コード of the format: Shift_JIS (default), UTF-16, ISO-2022-JP
//   --storage M|S|space storage mode of the groups (default M)
//   --groups N          message groups in the file (default 1; a group of more than 50000
//                       records is cut into groups of 50000, a group holding 99999 at most)
//   --content plain|mixed
//                       plain (default): mostly ASCII with Japanese names; mixed also carries XML's
//                       special characters, tab and CR, characters code page 932 writes in more
//                       than one way or that ISO-2022-JP lacks, half-width katakana, long values
//   --faults            some groups carry a value that costs their document: bytes that are not
//                       code page 932, a control character, a lead byte cut off at the value's end
// --documents 0 leaves the documents out; --edi PROGRAM measures them with another build's edi.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchBase.h"
#include "BenchProcess.h"
#include "EncoderBenchInput.h"
#include "TreeCompat.h"
#include "cii/Encoder.h"
#include "cii/tests/LayoutBuilder.h"
#include "platform/Cp932.h"
#include "testsupport/TestDatabase.h"
#include "xml/CiiToXml.h"
#include "xml/XmlToCii.h"

namespace {

using namespace edi;
using namespace edi::cii;
namespace fs = std::filesystem;

struct Options {
  std::string charset = "M";
  std::string storage = "M";
  int groups = 1;
  bool mixed = false;
  bool faults = false;
};

// A row of the benchmark's layout; local: of the local (fixed-layout) side, with its position.
RecordFormatRow Row(std::int32_t seq, std::int32_t level, const std::string& attribute, std::int32_t length,
                    std::int32_t itemNo, bool local, std::int32_t position = 0, std::int32_t repeat = 0,
                    const std::string& multi = "0") {
  RecordFormatRow r = bench::BenchRow(seq, level, attribute, length, itemNo, repeat, 0, local ? position : 0,
                                      local && attribute != "M" ? seq : 0);
  EDI_MEMBER(r, multiDetailNo, MultiDetailNo) = multi;
  return r;
}

// Data part: order X10 @1, date Y6 @11, name K20 @17, quantity 9 7 @37, a group of 4 repetitions
// (part X8, quantity 9 5: 13 bytes) @44, code B4 @96, remark X20 @100: 119 bytes; the mixed
// content adds a note X300 @120. Extended tags through the numbered group.
class BenchDefinitions : public DefinitionSource {
 public:
  explicit BenchDefinitions(const Options& o) : options_(o) {}
  std::optional<MessageGroupInfo> GroupInfo(const std::string&, const std::string&, const std::string& kind) override {
    MessageGroupInfo i = cii::test::GroupInfoFor(kind, options_.storage);
    EDI_MEMBER(i, bpid, BPID) = "BENCHXML";
    return i;
  }
  std::optional<FormatInfo> Format(const std::string&, const std::string&) override {
    FormatInfo f;
    EDI_MEMBER(f, singleByteSet, SingleByteSet) = "M";
    EDI_MEMBER(f, storageMode, StorageMode) = options_.storage;
    EDI_MEMBER(f, xmlCharset, XmlCharset) = options_.charset;
    return f;
  }
  std::optional<RecordLayout> Layout(char kind, const std::string&, const std::string&) override {
    bool l = kind == 'L';
    RecordLayout rows = {
        Row(1, 0, "X", 10, 1, l, 1),       Row(2, 0, "Y", l ? 6 : 8, 2, l, 11), Row(3, 0, "K", 20, 3, l, 17),
        Row(4, 0, "9", 7, 4, l, 37),       Row(5, 0, "M", 0, 0, l, 0, 4, "5"),  Row(6, 1, "X", 8, 10, l, 44),
        Row(7, 1, "9", 5, 11, l, 52),      Row(8, 0, "B", 4, 20, l, 96),        Row(9, 0, "X", 20, 300, l, 100),
        Row(10, 0, "X", 300, 301, l, 120),
    };
    ComputeGroupLengths(rows);
    return rows;
  }

 private:
  Options options_;
};

std::string Sjis(const char* utf8) { return edi::ToSjis(utf8).bytes; }

std::string Padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// The remark of a record of the mixed content (20 bytes, Shift-JIS).
std::string MixedRemark(std::uint64_t n) {
  static const std::vector<std::string> remarks = {
      "REMARK <&> TEXT",
      "\"quoted\" 'apos' >",
      "A\tB\tC D",
      std::string("\xED\x40\xEE\xF9\xFA\x54\x87\x40", 8) + "dup",  // written in more than one way
      Sjis("ｱｲｳｴｵ ｶﾞｷﾞ"),
      Sjis("①～∥－￢"),
      std::string("DEL\x7F", 4),
      Sjis("漢字かな&amp;"),
      "",
  };
  return Padded(remarks[n % remarks.size()], 20);
}

// The note of a record of the mixed content (300 bytes): now and then a long mixed text.
std::string MixedNote(std::uint64_t n) {
  if (n % 7 != 0) return std::string(300, ' ');
  std::string note;
  while (note.size() < 280) note += Sjis("長い値 long value ①<&> ｶﾅ ");
  return Padded(note, 300);
}

// The remark that costs group g its document, by kind.
std::string FaultRemark(int g) {
  switch (g % 5) {
    case 2: return Padded(std::string("BAD\x85\x40PAIR", 9), 20);  // no code page 932 character
    case 3: return Padded(std::string("CTRL\x01", 5), 20);         // no XML character
    case 4: return std::string("ABCDEFGHIJKLMNOPQRS\x82", 20);     // a lead byte cut off
    default: return {};
  }
}

// Local records until the file holds `size` bytes, in o.groups groups (group keys 0101, 0102 ...).
void Generate(const std::string& path, std::uint64_t size, const Options& o) {
  std::ofstream out(path, std::ios::binary);
  const std::string names[] = {Sjis("前輪ブレーキ　部品"), Sjis("ｶﾞｽｹｯﾄ 12"), Sjis("ボルト　Ｍ８")};
  const std::string mixedNames[] = {Sjis("①～＼￢ｶﾞ"), Sjis("髙﨑　∵"), Sjis("ABC<&>")};
  std::string buffer;
  std::uint64_t written = 0, n = 0;
  std::uint64_t perGroup = std::max<std::uint64_t>(1, size / static_cast<std::uint64_t>(std::max(o.groups, 1)));
  int faultsWritten = 0;
  char text[256];
  while (written < size) {
    int g = o.groups <= 1 ? 1 : static_cast<int>(std::min<std::uint64_t>(written / perGroup, o.groups - 1)) + 1;
    // A group holds at most 99999 messages: a large group is cut into groups of 50000 records,
    // whose keys differ in their first five characters only (the same definitions).
    std::snprintf(text, sizeof text, "G%04d%02d%02d000001ASM001      M1          ",
                  1 + static_cast<int>(n / 50000 % 9999), 1 + (g - 1) / 100, (g - 1) % 100 + 1);
    std::string rec = text;
    std::string name = o.mixed && n % 5 == 0 ? mixedNames[n % 3] : names[n % 3];
    name.resize(20, ' ');
    std::snprintf(text, sizeof text, "PO%08llu%02u%02u%02u", static_cast<unsigned long long>(n % 100000000),
                  static_cast<unsigned>(n % 50), static_cast<unsigned>(n % 12 + 1), static_cast<unsigned>(n % 28 + 1));
    rec += text + name;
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
    std::string fault = o.faults && faultsWritten < g ? FaultRemark(g) : std::string();
    if (o.faults && faultsWritten < g) faultsWritten = g;
    if (!fault.empty())
      rec += fault;
    else if (o.mixed)
      rec += MixedRemark(n);
    else
      rec += n % 3 == 0 ? "REMARK <&> TEXT     " : "                    ";
    if (o.mixed) rec += MixedNote(n);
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

// ---- Steps in this process ----------------------------------------------------------------------

int RunStep(const std::string& step, const std::string& in, const std::string& out, const Options& o) {
  BenchDefinitions definitions(o);
  fs::path folder = fs::path(out).parent_path();
  platform::ErrorLog log((folder.empty() ? fs::path("ERR.LOG") : folder / "ERR.LOG").string());
  try {
    if (step == "encode") {
      CiiEncoder encoder(definitions, log, cii::test::FixedTime);
      encoder.EncodeFile(in, out);
      return 0;
    }
    if (step == "cii2xml") {
      edi::xml::ConvertCiiToXml(definitions, log, in, out);
      return 0;
    }
    if (step == "xml2cii") {
      edi::xml::XmlToCii(definitions, log, in, out);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", step.c_str(), e.what());
    return 1;
  }
  std::fprintf(stderr, "unknown step %s\n", step.c_str());
  return 2;
}

// ---- Measured processes ----------------------------------------------------------------------

using bench::Measure;
using bench::Median;

double Mb(const std::string& path) {
  std::error_code ec;
  return static_cast<double>(fs::file_size(path, ec)) / 1e6;
}

std::vector<std::string> OptionArgs(const Options& o) {
  std::vector<std::string> a = {"--charset", o.charset,
                                "--storage", o.storage == " " ? "space" : o.storage,
                                "--groups",  std::to_string(o.groups),
                                "--content", o.mixed ? "mixed" : "plain"};
  if (o.faults) a.push_back("--faults");
  return a;
}

void RunSize(const std::string& self, std::uint64_t size, const fs::path& folder, int rounds, const Options& o) {
  std::string local = (folder / "bench.LOC").string(), cii = (folder / "bench.CII").string();
  std::string xml = (folder / "bench.XML").string(), back = (folder / "back.CII").string();
  std::string doc = edi::xml::NumberedDocumentPath(xml, 1);
  std::string sax = (fs::path(self).parent_path() / "xml_sax_parse").string();
  std::string errLog = (folder / "ERR.LOG").string();
  for (const std::string& f : {local, cii, xml, back, doc, errLog}) fs::remove(f);
  std::vector<std::string> options = OptionArgs(o);
  auto args = [&](const char* name, const std::string& in, const std::string& out) {
    std::vector<std::string> a = {self, "--run", name, in, out};
    a.insert(a.end(), options.begin(), options.end());
    return a;
  };

  // The input, before anything is timed.
  Generate(local, size * 85 / 100, o);
  Measure encode = bench::Spawn(args("encode", local, cii));
  fs::remove(local);
  Measure first = bench::Spawn(args("cii2xml", cii, xml));
  if (!encode.ok || !first.ok || !fs::exists(doc)) {
    std::printf("size %.0f MB: the input could not be made\n", static_cast<double>(size) / 1e6);
    return;
  }
  // The documents of the first run are the reference of every round's; the first group's is the
  // one parsed and carried back into CII. A group holds 50000 records at most, so a large input
  // has several groups: CII to XML is set against the parse by throughput (XML bytes written or
  // read per second), XML to CII against the parse of the same document.
  auto documents = [&] {
    std::vector<std::string> paths;
    for (std::int32_t g = 1; fs::exists(edi::xml::NumberedDocumentPath(xml, g)); ++g)
      paths.push_back(edi::xml::NumberedDocumentPath(xml, g));
    return paths;
  };
  auto digestOfAll = [&](const std::vector<std::string>& paths) {
    bench::OutputDigest all;
    for (const std::string& path : paths) {
      bench::OutputDigest d = bench::DigestOf(path);
      all.size += d.size;
      all.hash = (all.hash ^ d.hash) * 0x9E3779B97F4A7C15ull;
    }
    return all;
  };
  const std::vector<std::string> written = documents();
  const bench::OutputDigest reference = digestOfAll(written);
  const std::string parsed = (folder / "parsed.XML").string();
  fs::copy_file(doc, parsed, fs::copy_options::overwrite_existing);
  // The round trip, once: the first group's document gives back the first group of the CII file.
  fs::remove(back);
  bench::Spawn(args("xml2cii", parsed, back));
  const bench::OutputDigest backReference = bench::DigestOf(back);
  const bool roundTrip = [&] {
    std::ifstream whole(cii, std::ios::binary), part(back, std::ios::binary);
    std::string a(backReference.size + 2, '\0'), b(backReference.size, '\0');
    whole.read(a.data(), static_cast<std::streamsize>(a.size()));
    part.read(b.data(), static_cast<std::streamsize>(b.size()));
    a.resize(static_cast<std::size_t>(whole.gcount()));
    return backReference.size > 0 && a.compare(0, b.size(), b) == 0 &&
           (a.size() == b.size() || a.compare(b.size(), 2, "0C") == 0);
  }();
  ::sync();  // the inputs on the disk: no round pays for their writeback
  const double ciiMb = Mb(cii), xmlMb = Mb(doc), allMb = static_cast<double>(reference.size) / 1e6;
  std::printf(
      "size %.0f MB: CII file %.1f MB in %zu group(s), XML documents %.1f MB, the first %.1f MB; XML文字コード %s, "
      "storage mode \"%s\", %d rounds; load average %s\n",
      static_cast<double>(size) / 1e6, ciiMb, written.size(), allMb, xmlMb, o.charset.c_str(), o.storage.c_str(),
      rounds, bench::LoadAverage().c_str());

  const char* const names[] = {"cii2xml (all groups)", "xml2cii (first group)", "SAX parse (first group)"};
  std::vector<Measure> runs[3];
  bench::RoundOrder order(20250625);
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t step : order.Next(3)) {
      Measure m;
      if (step == 0) {
        // A run writes new files; the removal of the last round's is no part of the time.
        fs::remove(xml);
        for (const std::string& path : written) fs::remove(path);
        m = bench::Spawn(args("cii2xml", cii, xml));
        if (!(digestOfAll(documents()) == reference)) m.ok = false;
      } else if (step == 1) {
        fs::remove(back);  // XML to CII appends
        m = bench::Spawn(args("xml2cii", parsed, back));
        if (!(bench::DigestOf(back) == backReference)) m.ok = false;
      } else {
        m = bench::Spawn({sax, parsed});
      }
      if (!m.ok) std::fprintf(stderr, "%s: failed or its output differs (round %d)\n", names[step], r + 1);
      runs[step].push_back(m);
    }
  }
  for (std::size_t i = 0; i < 3; ++i) bench::PrintRuns(names[i], runs[i]);
  // Per round: the parse's time per MB of the first document against the step's per MB.
  auto ratio = [&](std::size_t a, double aMb, std::size_t b, double bMb, bool cpu) {
    std::vector<double> v;
    for (int r = 0; r < rounds; ++r) {
      const Measure &x = runs[a][r], &y = runs[b][r];
      if (x.ok && y.ok) v.push_back(((cpu ? x.Cpu() : x.seconds) / aMb) / ((cpu ? y.Cpu() : y.seconds) / bMb));
    }
    return v;
  };
  auto print = [](const char* what, const std::vector<double>& v) {
    std::printf("  %-76s %5.2f  (rounds:", what, Median(v));
    for (double x : v) std::printf(" %.2f", x);
    std::printf(")\n");
  };
  auto wallOf = [&](std::size_t step) {
    std::vector<double> w;
    for (const Measure& m : runs[step]) w.push_back(m.seconds);
    return Median(w);
  };
  std::printf("  %.1f MB/s of CII into XML, %.1f MB/s of XML into CII (medians of the wall times)\n", ciiMb / wallOf(0),
              xmlMb / wallOf(1));
  print("CII to XML, times faster than the SAX parse of what it writes, CPU per MB", ratio(2, xmlMb, 0, allMb, true));
  print("CII to XML, times faster than the SAX parse of what it writes, wall per MB", ratio(2, xmlMb, 0, allMb, false));
  print("XML to CII, times the time of the SAX parse of its input, CPU", ratio(1, xmlMb, 2, xmlMb, true));
  print("XML to CII, times the time of the SAX parse of its input, wall", ratio(1, xmlMb, 2, xmlMb, false));
  std::printf("  XML to CII gives back the first group of the CII file byte for byte: %s\n", roundTrip ? "yes" : "NO");
  std::printf("  error log: %s\n",
              fs::exists(errLog) && fs::file_size(errLog) > 0 ? "has lines (see ERR.LOG)" : "empty");
  for (const std::string& f : {cii, xml, back, parsed}) fs::remove(f);
  for (const std::string& path : written) fs::remove(path);
}

// The documents of N records each its own group against the same records in one group, through
// edi cii2xml with the demo definitions of a real SQLite database (the XML center's 情報区分 0100,
// BPID JAXML100): the fixed costs of a document (its files, the definitions of its group).
void RunDocuments(const std::string& self, std::uint64_t records, const fs::path& folder, int rounds,
                  const std::string& otherEdi) {
  const std::string edi =
      otherEdi.empty() ? (fs::path(self).parent_path().parent_path() / "src/cli/edi").string() : otherEdi;
  const bench::BenchBase ediBase = bench::LayOutBenchBase(folder / "base", edi);
  const fs::path& base = ediBase.folder;
  const std::string& ediCopy = ediBase.edi;
  bench::SpawnOptions withBase;
  withBase.variables = {{"EDI_BASE", base.string()}};
  withBase.outputPath = (folder / "edi.out").string();

  // The records of the demo's order layout for partner M4 (the XML center), 177 bytes each.
  struct Input {
    const char* name;
    std::uint64_t perGroup;
    std::string cii, out;
  } inputs[] = {{"one group", 1ull << 62, {}, {}}, {"a group per record", 1, {}, {}}};
  for (Input& in : inputs) {
    const fs::path dir = folder / (in.perGroup == 1 ? "groups" : "one");
    fs::create_directories(dir);
    const std::string local = (dir / "in.LOC").string();
    in.cii = (dir / "in.CII").string();
    in.out = (dir / "out" / "out.XML").string();
    bench::GenerateLocalFile(local, records * 177 - 100, in.perGroup, true, "M4");
    fs::remove(in.cii);
    if (!bench::Spawn({ediCopy, "encode", local, in.cii}, withBase).ok) {
      std::printf("documents: the CII file of %s could not be made\n", in.name);
      return;
    }
    fs::remove(local);
  }
  ::sync();
  std::printf(
      "documents: %llu records, one group and a group per record, through edi cii2xml (SQLite); load average %s\n",
      static_cast<unsigned long long>(records), bench::LoadAverage().c_str());
  // The floor: as many files as the group per record makes, each of its documents' mean size
  // (from a run before the rounds), made, written in one write and closed, without the temporary
  // name and the rename.
  const fs::path floorOut = folder / "floor" / "out";
  std::uint64_t documentBytes = 0;
  {
    const fs::path out = fs::path(inputs[1].out).parent_path();
    fs::create_directories(out);
    std::uint64_t bytes = 0, n = 0;
    if (bench::Spawn({ediCopy, "cii2xml", inputs[1].cii, inputs[1].out}, withBase).ok) {
      for (const auto& e : fs::directory_iterator(out)) {
        ++n;
        bytes += e.file_size();
      }
    }
    documentBytes = n > 0 ? bytes / n : 0;
  }
  std::vector<Measure> runs[3];
  std::size_t documents[2] = {0, 0};
  bench::RoundOrder order(20250626);
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i : order.Next(3)) {
      const fs::path out = i == 2 ? floorOut : fs::path(inputs[i].out).parent_path();
      fs::remove_all(out);  // the last round's documents: no part of the time
      fs::create_directories(out);
      ::sync();
      if (i == 2) {
        runs[2].push_back(bench::Spawn(
            {self, "--run", "files", std::to_string(records + 1), std::to_string(documentBytes), out.string()}));
        continue;
      }
      Measure m = bench::Spawn({ediCopy, "cii2xml", inputs[i].cii, inputs[i].out}, withBase);
      std::size_t n = static_cast<std::size_t>(std::distance(fs::directory_iterator(out), fs::directory_iterator()));
      // Every group's document and the output's own copy.
      if (n != (i == 0 ? 2 : records + 1)) m.ok = false;
      if (r == 0) documents[i] = n;
      runs[i].push_back(m);
    }
  }
  bench::PrintRuns("edi cii2xml, one group", runs[0]);
  bench::PrintRuns("edi cii2xml, a group per record", runs[1]);
  bench::PrintRuns("floor: as many files made, written, closed", runs[2]);
  std::vector<double> v;
  for (int r = 0; r < rounds; ++r) {
    if (runs[0][r].ok && runs[1][r].ok) v.push_back(runs[1][r].seconds / runs[0][r].seconds);
  }
  std::printf("  a group per record (%zu files) / one group (%zu files), wall: %.1f (rounds:", documents[1],
              documents[0], Median(v));
  for (double x : v) std::printf(" %.1f", x);
  std::printf("); %.1f microseconds per document\n", Median([&] {
                                                       std::vector<double> w;
                                                       for (int r = 0; r < rounds; ++r)
                                                         w.push_back(runs[1][r].seconds - runs[0][r].seconds);
                                                       return w;
                                                     }()) *
                                                         1e6 / static_cast<double>(records));
  std::vector<double> floorPer, overFloor;
  for (int r = 0; r < rounds; ++r) {
    if (!runs[2][r].ok) continue;
    floorPer.push_back(runs[2][r].seconds * 1e6 / static_cast<double>(records + 1));
    if (runs[0][r].ok && runs[1][r].ok)
      overFloor.push_back((runs[1][r].seconds - runs[0][r].seconds) / runs[2][r].seconds);
  }
  std::printf("  the file system's floor: %.1f microseconds a file of %llu bytes (rounds:", Median(floorPer),
              static_cast<unsigned long long>(documentBytes));
  for (double x : floorPer) std::printf(" %.1f", x);
  std::printf("); what a document adds over one group, times the floor: %.2f (rounds:", Median(overFloor));
  for (double x : overFloor) std::printf(" %.2f", x);
  std::printf(")\n");
  fs::remove_all(folder / "floor");
  fs::remove_all(folder / "groups");
  fs::remove_all(folder / "one");
  fs::remove_all(base);
}

bool ParseOption(const std::vector<std::string>& args, std::size_t& i, Options& o) {
  const std::string& a = args[i];
  bool more = i + 1 < args.size();
  if (a == "--charset" && more)
    o.charset = args[++i];
  else if (a == "--storage" && more)
    o.storage = args[++i] == "space" ? " " : args[i];
  else if (a == "--groups" && more)
    o.groups = std::max(1, std::atoi(args[++i].c_str()));
  else if (a == "--content" && more)
    o.mixed = args[++i] == "mixed";
  else if (a == "--faults")
    o.faults = true;
  else
    return false;
  return true;
}

// The file system's floor for the documents: count files of size bytes each made (O_EXCL),
// written in one write and closed in folder, named as the numbered documents are; 0 when all were.
int MakeFiles(std::uint64_t count, std::uint64_t size, const fs::path& folder) {
  const std::string bytes(size, 'x');
  for (std::uint64_t i = 1; i <= count; ++i) {
    const std::string path = edi::xml::NumberedDocumentPath((folder / "out.XML").string(), static_cast<int>(i));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return 1;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (::close(fd) != 0 || !written) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Options o;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!ParseOption(args, i, o)) rest.push_back(args[i]);
  }
  if (rest.size() == 5 && rest[0] == "--run" && rest[1] == "files") {
    return MakeFiles(std::strtoull(rest[2].c_str(), nullptr, 10), std::strtoull(rest[3].c_str(), nullptr, 10), rest[4]);
  }
  if (!rest.empty() && rest[0] == "--run") {
    if (rest.size() != 4) return 2;
    return RunStep(rest[1], rest[2], rest[3], o);
  }
  if (!rest.empty() && rest[0] == "--generate") {
    if (rest.size() != 3) return 2;
    std::string local = rest[2] + ".LOC";
    fs::remove(rest[2]);  // the encoder appends
    Generate(local, bench::ParseSize(rest[1].c_str()) * 85 / 100, o);
    int rc = RunStep("encode", local, rest[2], o);
    fs::remove(local);
    return rc;
  }
  std::vector<std::uint64_t> sizes;
  fs::path folder;
  int rounds = 5;
  std::uint64_t documents = 20000;
  std::string otherEdi;  // the documents measured with another build's edi
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == "--folder" && i + 1 < rest.size())
      folder = rest[++i];
    else if (rest[i] == "--documents" && i + 1 < rest.size())
      documents = std::strtoull(rest[++i].c_str(), nullptr, 10);
    else if (rest[i] == "--edi" && i + 1 < rest.size())
      otherEdi = rest[++i];
    else if (rest[i] == "--rounds" && i + 1 < rest.size())
      rounds = std::max(1, std::atoi(rest[++i].c_str()));
    else
      sizes.push_back(bench::ParseSize(rest[i].c_str()));
  }
  if (sizes.empty()) sizes = {200000000ull};
  std::string self = fs::canonical("/proc/self/exe").string();
  bool own = folder.empty();
  if (own) folder = fs::temp_directory_path() / ("bench_xml." + std::to_string(getpid()));
  fs::create_directories(folder);
  std::printf("load average at the start %s\n", bench::LoadAverage().c_str());
  for (std::uint64_t s : sizes) RunSize(self, s, folder, rounds, o);
  if (documents > 0) RunDocuments(self, documents, folder, rounds, otherEdi);
  std::printf("load average at the end %s\n", bench::LoadAverage().c_str());
  if (own) fs::remove_all(folder);
  return 0;
}
