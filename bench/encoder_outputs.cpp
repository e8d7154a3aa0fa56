// Writes the encoder's outputs for a fixed set of generated local files into a folder, so that two
// builds of the encoder can be compared byte for byte (scripts/compare-encoder-outputs.sh builds
// an older commit with this file and compares the folders). Every case writes its CII file, its
// ERR.LOG and a line with the result; the clock is fixed.
//
//   encoder_outputs FOLDER [SIZE]     (SIZE of the benchmark file, default 100M)
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "EncoderBenchInput.h"
#include "TreeCompat.h"
#include "cii/Encoder.h"
#include "cii/tests/LayoutBuilder.h"
#include "platform/Cp932.h"
#include "platform/ErrorLog.h"
#include "testsupport/TestDatabase.h"

namespace {

using namespace edi;
using cii::test::Local;
using cii::test::Row;
namespace fs = std::filesystem;

// The fuzz target's definitions: a group with a nested group and multi-detail number 7, an
// extended tag, numeric, date, double-byte and raw items. 情報区分 0100 (storage mode "M"), 0200
// ("S") and 0300 (16-bit code "S"); 0400 has a group whose multi-detail number cannot be encoded
// (code 5) and 0500 an item number that no tag holds (a definition fault, 0103).
cii::test::MemoryDefinitions MixedDefinitions() {
  cii::RecordLayout edi = {Row(1, 0, "X", 10, 1),           Row(2, 0, "Y", 6, 2),         Row(3, 0, "K", 12, 3),
                           Row(4, 0, "N", 7, 4, 0, "0", 2), Row(5, 0, "M", 0, 0, 3, "7"), Row(6, 1, "X", 4, 10),
                           Row(7, 1, "M", 0, 0, 2),         Row(8, 2, "9", 3, 11),        Row(9, 0, "B", 3, 250),
                           Row(10, 0, "K", 6, 0x1234)};
  cii::RecordLayout local = {Local(1, 1, 0, "X", 1, 10),   Local(2, 2, 0, "Y", 11, 6),
                             Local(3, 3, 0, "K", 17, 12),  Local(4, 4, 0, "N", 29, 7, 0, 2),
                             Local(5, 0, 0, "M", 0, 0, 3), Local(6, 6, 1, "X", 37, 4),
                             Local(7, 0, 1, "M", 0, 0, 2), Local(8, 8, 2, "9", 41, 3),
                             Local(9, 9, 0, "B", 60, 3),   Local(10, 10, 0, "K", 63, 6)};
  cii::test::MemoryDefinitions d;
  d.groups["0100"] = cii::test::GroupInfoFor("0100", "M");
  d.groups["0200"] = cii::test::GroupInfoFor("0200", "S");
  d.groups["0300"] = cii::test::GroupInfoFor("0300", "M", "S");
  d.groups["0400"] = cii::test::GroupInfoFor("0400", "M");
  d.groups["0500"] = cii::test::GroupInfoFor("0500", "M");
  for (const char* kind : {"0100", "0200", "0300", "0400", "0500"}) d.formats[kind] = cii::test::Definition(edi, local);
  EDI_MEMBER(EDI_MEMBER(d.formats["0400"], ediLayout, EdiLayout)[4], multiDetailNo, MultiDetailNo) = "70000";
  EDI_MEMBER(EDI_MEMBER(d.formats["0500"], ediLayout, EdiLayout)[9], itemNo, ItemNo) = 0x80000;
  return d;
}

// Random field contents: digits, letters, blanks, half-width katakana, double-byte characters,
// numbers in odd forms. No CR or LF inside a record.
class RandomText {
 public:
  explicit RandomText(std::uint32_t seed) : rng_(seed) {}

  std::string Field(const std::string& attribute, std::size_t bytes) {
    std::string s;
    int form = Pick(10);
    if (form == 0) return std::string(bytes, ' ');
    if (attribute == "N" || attribute == "9") {
      static const char* const odd[] = {"-12.5", "1E3", "&H1F", "--1", "12a", ".5", "+7", "1 2", "9.99D2", "0"};
      s = form == 1 ? odd[Pick(10)] : Digits(bytes);
      if (form == 2 && bytes > 2) s[bytes / 2] = '.';
      if (form == 3) s[0] = '-';
    } else if (attribute == "Y") {
      s = form == 1 ? std::string("000000") : Digits(bytes);
    } else if (attribute == "K") {
      static const char* const parts[] = {"ﾌﾞ", "ｶﾞ", "ｱ", "部品", "ブレーキ", "　", " ", "A1", "①", "～", "ﾜﾞ", "ﾟ"};
      while (s.size() < bytes) s += ToSjis(parts[Pick(12)]).bytes;
    } else if (attribute == "B") {
      for (std::size_t i = 0; i < bytes; ++i) {
        char c;
        do c = static_cast<char>(Pick(256));
        while (c == '\r' || c == '\n');
        s += c;
      }
    } else {
      static const char* const parts[] = {"AB", " ", "x", "ｱｲ", "12", "　", "-"};
      while (s.size() < bytes) s += ToSjis(parts[Pick(7)]).bytes;
    }
    // A double-byte character cut by the field's end would fail the whole file: keep whole ones.
    while (s.size() > bytes) s.pop_back();
    if (!s.empty() && IsCutThrough(s)) s.back() = ' ';
    s.resize(bytes, ' ');
    return s;
  }

  int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

 private:
  std::string Digits(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + Pick(10));
    return s;
  }
  static bool IsCutThrough(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) i += IsSjisLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
    return i > s.size();
  }

  std::mt19937 rng_;
};

// Records over the local layouts of `kinds` (by 情報区分), the key taken in turn from `keys`
// every few records; CR LF or CR line ends, blank lines, now and then a record cut short.
void WriteMixedFile(const std::string& path, const std::vector<std::pair<std::string, cii::RecordLayout>>& keys,
                    std::size_t records, std::uint32_t seed) {
  RandomText random(seed);
  std::ofstream out(path, std::ios::binary);
  std::size_t k = 0;
  for (std::size_t r = 0; r < records; ++r) {
    if (random.Pick(5) == 0) k = static_cast<std::size_t>(random.Pick(static_cast<int>(keys.size())));
    const auto& [key, layout] = keys[k];
    std::string data;
    for (const cii::RecordFormatRow& row : layout) {
      if (EDI_MEMBER(row, attribute, Attribute) == "M" || EDI_MEMBER(row, position, Position).empty()) continue;
      auto at = static_cast<std::size_t>(std::stoi(EDI_MEMBER(row, position, Position)) - 1);
      std::size_t bytes = static_cast<std::size_t>(EDI_MEMBER(row, length, Length)) +
                          (EDI_MEMBER(row, decimalLength, DecimalLength) != 0 ? 1 : 0);
      if (data.size() < at) data.resize(at, ' ');
      data.replace(at, std::min(bytes, data.size() - at), random.Field(EDI_MEMBER(row, attribute, Attribute), bytes));
    }
    // Group members beyond the first repetition: more random bytes of the same kinds.
    std::string tail;
    for (int i = 0; i < 40; ++i) tail += random.Field("X", 1);
    data += tail;
    if (random.Pick(20) == 0) {
      // Cut short on a character boundary (a cut through a double-byte character fails the file).
      auto cut = static_cast<std::size_t>(random.Pick(static_cast<int>(data.size())));
      std::size_t i = 0;
      while (i < cut) i += IsSjisLeadByte(static_cast<unsigned char>(data[i])) ? 2 : 1;
      data.resize(std::min(i, data.size()));
    }
    out << key << data << (random.Pick(4) == 0 ? "\r" : "\r\n");
    if (random.Pick(50) == 0) out << "   \r\n";
  }
}

struct Case {
  std::string name;
  cii::DefinitionSource* definitions;
  std::string local;
};

// The code that stopped a conversion as four digits, empty when none did: in this tree the
// encoder returns it; older trees kept it in the log (this file is built with older trees by
// scripts/compare-encoder-outputs.sh).
template <typename Encoder, typename Log>
std::string EncodeAndTellCode(Encoder& encoder, Log& log, const std::string& local, const std::string& cii) {
  if constexpr (requires { log.ConversionResult(); }) {
    encoder.EncodeFile(local, cii);
    return log.ConversionResult();
  } else {
    const auto code = encoder.EncodeFile(local, cii);
    return code.Number() == 0 ? std::string() : code.Text();
  }
}

template <typename Log>
std::string CodeAfterException(const Log& log) {
  if constexpr (requires { log.ConversionResult(); }) {
    return log.ConversionResult();
  } else {
    return {};
  }
}

void RunCase(const Case& c, const fs::path& folder, std::ofstream& results) {
  std::string cii = (folder / (c.name + ".CII")).string();
  std::string logPath = (folder / (c.name + ".ERR.LOG")).string();
  fs::remove(cii);
  fs::remove(logPath);
  platform::ErrorLog log(logPath);
  cii::CiiEncoder encoder(*c.definitions, log, cii::test::FixedTime);
  std::string outcome;
  try {
    outcome = "result '" + EncodeAndTellCode(encoder, log, c.local, cii) + "'";
  } catch (const std::exception& e) {
    outcome = std::string("exception: ") + e.what() + ", result '" + CodeAfterException(log) + "'";
  }
  const cii::GroupSummary& last = encoder.LastGroup();
  results << c.name << ": " << outcome << ", last group " << last.bpid << "/" << last.infoKind << "/"
          << last.storageMode << "\n";
  std::printf("%-22s %s\n", c.name.c_str(), outcome.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: encoder_outputs FOLDER [SIZE]\n");
    return 2;
  }
  fs::path folder = argv[1];
  std::uint64_t size = argc > 2 ? bench::ParseSize(argv[2]) : 100000000ull;
  fs::create_directories(folder);
  fs::path inputs = folder / "inputs";
  fs::create_directories(inputs);
  auto in = [&](const char* name) { return (inputs / name).string(); };

  bench::BenchDefinitions benchDefinitions;
  bench::ShortDefinitions shortDefinitions;
  cii::test::MemoryDefinitions mixed = MixedDefinitions();
  auto key = [&](const std::string& kind, const std::string& tag = "HDR01") { return mixed.Key(kind, tag); };
  const cii::RecordLayout& mixedLocal = EDI_MEMBER(mixed.formats["0100"], localLayout, LocalLayout);

  bench::GenerateLocalFile(in("bench.LOC"), size, 1000);
  bench::GenerateLocalFile(in("every_record.LOC"), size / 8, 1);
  bench::GenerateLocalFile(in("one_key.LOC"), size / 4, 1u << 30);  // beyond 99999 messages
  bench::GenerateShortFile(in("short.LOC"), size / 4, 50000);       // a group holds 99999 messages at most
  bench::GenerateShortFile(in("short_keys.LOC"), size / 8, 50);
  WriteMixedFile(in("mixed.LOC"),
                 {{key("0100"), mixedLocal},
                  {key("0200"), mixedLocal},
                  {key("0300"), mixedLocal},
                  {key("0100", "HDR02"), mixedLocal}},
                 200000, 1);
  // Each stops part way: a key without definitions, a multi-detail number and an item number that
  // cannot be encoded.
  WriteMixedFile(in("no_group.LOC"), {{key("0100"), mixedLocal}, {key("0200"), mixedLocal}}, 3000, 2);
  {
    std::ofstream a(in("no_group.LOC"), std::ios::binary | std::ios::app);
    a << key("0999") << "DATA\r\n" << key("0100") << "MORE\r\n";
  }
  WriteMixedFile(in("bad_multi.LOC"), {{key("0100"), mixedLocal}, {key("0200"), mixedLocal}, {key("0400"), mixedLocal}},
                 3000, 3);
  WriteMixedFile(in("bad_item.LOC"), {{key("0300"), mixedLocal}, {key("0500"), mixedLocal}}, 3000, 4);
  // A double-byte field that is not code page 932 text part way (a failure without a code).
  WriteMixedFile(in("bad_text.LOC"), {{key("0100"), mixedLocal}, {key("0200"), mixedLocal}}, 3000, 6);
  {
    std::ofstream a(in("bad_text.LOC"), std::ios::binary | std::ios::app);
    a << key("0200") << std::string(16, ' ') << "\x82 BAD\r\n" << key("0200") << "MORE\r\n";
  }

  // The demo definitions of the database: orders (0100) and shipments (0200) for partners whose
  // 16-bit codes are M, S and U.
  std::unique_ptr<test::TestDatabase> database = test::TestDatabase::Create(test::Backend::Sqlite);
  database->LoadDemoData();
  cii::DbDefinitionSource dbDefinitions(database->Db());
  cii::RecordLayout orders = *cii::LoadLayout(database->Db(), 'L', "0100", "JAORD100");
  cii::RecordLayout shipments = *cii::LoadLayout(database->Db(), 'L', "0200", "JASHP200");
  auto demoKey = [](const std::string& kind, const std::string& partner) {
    std::string p = partner;
    p.resize(12, ' ');
    return "D0001" + kind + "000001ASM001      " + p;
  };
  bench::GenerateLocalFile(in("demo_orders.LOC"), size / 8, 1000, true);
  WriteMixedFile(in("demo_mixed.LOC"),
                 {{demoKey("0100", "M1"), orders},
                  {demoKey("0200", "M1"), shipments},
                  {demoKey("0100", "M2"), orders},
                  {demoKey("0200", "M2"), shipments},
                  {demoKey("0100", "M3"), orders},
                  {demoKey("0200", "M3"), shipments}},
                 100000, 5);

  const Case cases[] = {
      {"bench", &benchDefinitions, in("bench.LOC")},
      {"every_record", &benchDefinitions, in("every_record.LOC")},
      {"one_key", &benchDefinitions, in("one_key.LOC")},
      {"short", &shortDefinitions, in("short.LOC")},
      {"short_keys", &shortDefinitions, in("short_keys.LOC")},
      {"mixed", &mixed, in("mixed.LOC")},
      {"no_group", &mixed, in("no_group.LOC")},
      {"bad_multi", &mixed, in("bad_multi.LOC")},
      {"bad_item", &mixed, in("bad_item.LOC")},
      {"bad_text", &mixed, in("bad_text.LOC")},
      {"demo_orders", &dbDefinitions, in("demo_orders.LOC")},
      {"demo_mixed", &dbDefinitions, in("demo_mixed.LOC")},
  };
  std::ofstream results(folder / "results.txt");
  for (const Case& c : cases) RunCase(c, folder, results);
  fs::remove_all(inputs);
  return 0;
}
