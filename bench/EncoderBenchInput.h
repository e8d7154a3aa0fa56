#pragma once
// Local files and definitions for the encoder benchmark and the comparison of encoder outputs:
// a layout with groups, numeric, date, double-byte and alphanumeric items held in memory, the
// demo order layout of the database (情報区分 0100), and generators of local files for both.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "TreeCompat.h"
#include "cii/Encoder.h"
#include "cii/tests/LayoutBuilder.h"
#include "platform/Cp932.h"

namespace edi::bench {

inline cii::RecordFormatRow BenchRow(std::int32_t seq, std::int32_t level, const std::string& attribute,
                                     std::int32_t length, std::int32_t itemNo, std::int32_t repeat = 0,
                                     std::int32_t decimals = 0, std::int32_t position = 0, std::int32_t linked = 0) {
  cii::RecordFormatRow r;
  EDI_MEMBER(r, itemSeq, ItemSeq) = seq;
  EDI_MEMBER(r, linkedItemSeq, LinkedItemSeq) = linked;
  EDI_MEMBER(r, level, Level) = level;
  EDI_MEMBER(r, itemNo, ItemNo) = itemNo;
  EDI_MEMBER(r, attribute, Attribute) = attribute;
  EDI_MEMBER(r, length, Length) = length;
  EDI_MEMBER(r, decimalLength, DecimalLength) = decimals;
  EDI_MEMBER(r, multiDetailNo, MultiDetailNo) = "0";
  EDI_MEMBER(r, repeatCount, RepeatCount) = repeat;
  if (position > 0) EDI_MEMBER(r, position, Position) = std::to_string(position);
  return r;
}

// Data part (bytes): order no X10 @1, date Y6 @11, name K20 @17, qty N7 @37, price N7.2 @44,
// group of 4 repetitions (part X8, qty N5, date Y6: 19 bytes) @52, remark X20 @128. 147 bytes.
class BenchDefinitions : public cii::DefinitionSource {
 public:
  std::optional<cii::MessageGroupInfo> GroupInfo(const std::string&, const std::string&,
                                                 const std::string& kind) override {
    cii::MessageGroupInfo i = cii::test::GroupInfoFor(kind, "M");
    EDI_MEMBER(i, bpid, BPID) = "BENCH001";
    return i;
  }
  std::optional<cii::FormatInfo> Format(const std::string&, const std::string&) override {
    cii::FormatInfo f;
    EDI_MEMBER(f, singleByteSet, SingleByteSet) = "M";
    EDI_MEMBER(f, storageMode, StorageMode) = "M";
    return f;
  }
  std::optional<cii::RecordLayout> Layout(char kind, const std::string&, const std::string&) override {
    bool local = kind == 'L';
    auto link = [&](std::int32_t seq) { return local ? seq : 0; };
    auto pos = [&](std::int32_t p) { return local ? p : 0; };
    cii::RecordLayout rows = {
        BenchRow(1, 0, "X", 10, 1, 0, 0, pos(1), link(1)),
        BenchRow(2, 0, "Y", local ? 6 : 8, 2, 0, 0, pos(11), link(2)),
        BenchRow(3, 0, "K", 20, 3, 0, 0, pos(17), link(3)),
        BenchRow(4, 0, "N", 7, 4, 0, 0, pos(37), link(4)),
        BenchRow(5, 0, "N", local ? 7 : 9, 5, 0, 2, pos(44), link(5)),
        BenchRow(6, 0, "M", 0, 0, 4),
        BenchRow(7, 1, "X", 8, 10, 0, 0, pos(52), link(7)),
        BenchRow(8, 1, "N", 5, 11, 0, 0, pos(60), link(8)),
        BenchRow(9, 1, "Y", local ? 6 : 8, 12, 0, 0, pos(65), link(9)),
        BenchRow(10, 0, "X", 20, 20, 0, 0, pos(128), link(10)),
    };
    cii::ComputeGroupLengths(rows);
    return rows;
  }
};

// The short-record layout: a data part of 41 bytes (a line of 80 with its key) in twelve fields,
// numeric, date and alphanumeric, no group: what costs per record and per field beyond the
// field's own bytes shows here.
//   X6 @1, Y6 @7, N5 @13, N4 @18, X3 @22, Y6 @25, N3 @31, X2 @34, N2 @36, X1 @38, N2 @39, X1 @41
class ShortDefinitions : public BenchDefinitions {
 public:
  std::optional<cii::RecordLayout> Layout(char kind, const std::string&, const std::string&) override {
    bool local = kind == 'L';
    struct Field {
      const char* attribute;
      std::int32_t length, position;
    };
    static const Field fields[] = {{"X", 6, 1},  {"Y", 6, 7},  {"N", 5, 13}, {"N", 4, 18}, {"X", 3, 22}, {"Y", 6, 25},
                                   {"N", 3, 31}, {"X", 2, 34}, {"N", 2, 36}, {"X", 1, 38}, {"N", 2, 39}, {"X", 1, 41}};
    cii::RecordLayout rows;
    std::int32_t seq = 0;
    for (const Field& f : fields) {
      ++seq;
      std::int32_t length = !local && f.attribute[0] == 'Y' ? 8 : f.length;
      rows.push_back(BenchRow(seq, 0, f.attribute, length, seq, 0, 0, local ? f.position : 0, local ? seq : 0));
    }
    cii::ComputeGroupLengths(rows);
    return rows;
  }
};

// Makes sure a generated file is on disk before anything is timed.
inline void SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Writes the records appendRecord(buffer, record number) adds, in 1 MB writes, until the file
// holds `size` bytes or a little more, then syncs it. Returns the number of records.
template <typename AppendRecord>
std::uint64_t WriteRecords(const std::string& path, std::uint64_t size, AppendRecord&& appendRecord) {
  std::ofstream out(path, std::ios::binary);
  std::string buffer;
  std::uint64_t written = 0, records = 0;
  while (written < size) {
    const std::size_t before = buffer.size();
    appendRecord(buffer, records);
    written += buffer.size() - before;
    ++records;
    if (buffer.size() > (1 << 20)) {
      out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      buffer.clear();
    }
  }
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  out.close();
  SyncFile(path);
  return records;
}

// Writes records of `size` bytes or a little more; a new group key begins every recordsPerGroup
// records (the first five characters of the key count the groups). demoLayout: records of the
// demo order layout (情報区分 0100 of the database, partners M1 and M5 in turn, or `partner`
// alone), else of BenchDefinitions. Returns the number of records.
inline std::uint64_t GenerateLocalFile(const std::string& path, std::uint64_t size, std::uint64_t recordsPerGroup,
                                       bool demoLayout = false, const char* partner = nullptr) {
  const std::string names[] = {ToSjis("ﾌﾞﾚｰｷﾊﾟｯﾄﾞ").bytes, ToSjis("前輪ブレーキ　部品").bytes,
                               ToSjis("ｶﾞｽｹｯﾄ 12").bytes, ToSjis("ﾎﾞﾙﾄ M8").bytes};
  return WriteRecords(path, size, [&](std::string& buffer, std::uint64_t records) {
    char line[512];
    std::uint64_t group = records / (recordsPerGroup == 0 ? 1 : recordsPerGroup);
    std::string name = names[records % 4];
    name.resize(20, ' ');
    const char* partnerCode = partner ? partner : demoLayout && group % 2 == 1 ? "M5" : "M1";
    int n = std::snprintf(line, sizeof line, "G%04u0100000001ASM001      %-12sPO%08llu%02u%02u%02u",
                          static_cast<unsigned>(group % 10000), partnerCode, static_cast<unsigned long long>(records),
                          static_cast<unsigned>(records % 50), static_cast<unsigned>(records % 12 + 1),
                          static_cast<unsigned>(records % 28 + 1));
    std::string rec(line, static_cast<std::size_t>(n));
    rec += name;
    std::snprintf(line, sizeof line, "%07llu%05llu.%02llu", static_cast<unsigned long long>(records % 9999999),
                  static_cast<unsigned long long>(records % 10000), static_cast<unsigned long long>(records % 100));
    rec += line;
    // The group: 4 repetitions of 19 bytes in memory, 3 of 25 (with two delivery dates) in the demo.
    const int repetitions = demoLayout ? 3 : 4;
    for (int r = 0; r < repetitions; ++r) {
      if (r < static_cast<int>(records % repetitions) + 1) {
        std::snprintf(line, sizeof line, "BP-%05d%05d24%02d%02d", r + 1, static_cast<int>(records % 99999), r + 1,
                      r + 10);
        rec += line;
        if (demoLayout) rec += records % 2 == 0 ? std::string("241231") : std::string(6, ' ');
      } else {
        rec += std::string(demoLayout ? 25 : 19, ' ');
      }
    }
    if (demoLayout) {
      rec += records % 3 == 0 ? "REMARK    " : "          ";
    } else {
      rec += records % 3 == 0 ? "REMARK TEXT         " : "                    ";
    }
    rec += "\r\n";
    buffer += rec;
  });
}

// Records of ShortDefinitions (80 bytes and CR LF), of `size` bytes or a little more; a new group
// key begins every recordsPerGroup records. Returns the number of records.
inline std::uint64_t GenerateShortFile(const std::string& path, std::uint64_t size, std::uint64_t recordsPerGroup) {
  return WriteRecords(path, size, [&](std::string& buffer, std::uint64_t records) {
    char line[128];
    std::uint64_t group = records / (recordsPerGroup == 0 ? 1 : recordsPerGroup);
    auto r = static_cast<unsigned long long>(records);
    // Now and then a blank quantity, code or date: fields that give no element.
    const char* code = r % 7 == 0 ? "   " : "A1B";
    int n = std::snprintf(line, sizeof line,
                          "S%04u0100000001ASM001      M1          "
                          "%06llu24%02llu%02llu%05llu%4llu%s%s%03llu%s%02llu%c%02llu%c\r\n",
                          static_cast<unsigned>(group % 10000), r % 1000000, r % 12 + 1, r % 28 + 1, r % 100000,
                          r % 10000, code, r % 5 == 0 ? "      " : "241231", r % 1000, r % 3 == 0 ? "  " : "XY",
                          r % 100, static_cast<char>('A' + r % 26), r % 97, r % 2 ? 'Z' : ' ');
    buffer.append(line, static_cast<std::size_t>(n));
  });
}

inline std::uint64_t ParseSize(const char* text) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  switch (end && *end ? (*end | 0x20) : 0) {
    case 'k': v *= 1e3; break;
    case 'm': v *= 1e6; break;
    case 'g': v *= 1e9; break;
    default: break;
  }
  return static_cast<std::uint64_t>(v);
}

}  // namespace edi::bench
