// Encoder throughput: generates a local file of the given size (default 1 GB) over a layout with
// groups, numeric, date, double-byte and alphanumeric items, converts it to CII, and compares the
// time with `iconv -f CP932 -t UTF-8` over the same file.
//
//   bench_encoder [SIZE[K|M|G]] [FOLDER]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cii/Encoder.h"
#include "cii/tests/LayoutBuilder.h"
#include "platform/Cp932.h"

namespace {

using namespace edi;
using namespace edi::cii;
namespace fs = std::filesystem;

RecordFormatRow Row(std::int32_t seq, std::int32_t level, const std::string& attribute, std::int32_t length,
                    std::int32_t itemNo, std::int32_t repeat = 0, std::int32_t decimals = 0, std::int32_t position = 0,
                    std::int32_t linked = 0) {
  RecordFormatRow r;
  r.ItemSeq = seq;
  r.LinkedItemSeq = linked;
  r.Level = level;
  r.ItemNo = itemNo;
  r.Attribute = attribute;
  r.Length = length;
  r.DecimalLength = decimals;
  r.MultiDetailNo = "0";
  r.RepeatCount = repeat;
  if (position > 0) r.Position = std::to_string(position);
  return r;
}

// Data part (bytes): order no X10 @1, date Y6 @11, name K20 @17, qty N7 @37, price N7.2 @44,
// group of 4 repetitions (part X8, qty N5, date Y6: 19 bytes) @52, remark X20 @128. 147 bytes.
class BenchDefinitions : public DefinitionSource {
 public:
  std::optional<MessageGroupInfo> GroupInfo(const std::string&, const std::string&, const std::string& kind) override {
    MessageGroupInfo i = test::GroupInfoFor(kind, "M");
    i.BPID = "BENCH001";
    return i;
  }
  std::optional<FormatInfo> Format(const std::string&, const std::string&) override {
    FormatInfo f;
    f.SingleByteSet = "M";
    f.StorageMode = "M";
    return f;
  }
  std::optional<RecordLayout> Layout(char kind, const std::string&, const std::string&) override {
    bool local = kind == 'L';
    auto link = [&](std::int32_t seq) { return local ? seq : 0; };
    auto pos = [&](std::int32_t p) { return local ? p : 0; };
    RecordLayout rows = {
        Row(1, 0, "X", 10, 1, 0, 0, pos(1), link(1)),   Row(2, 0, "Y", local ? 6 : 8, 2, 0, 0, pos(11), link(2)),
        Row(3, 0, "K", 20, 3, 0, 0, pos(17), link(3)),  Row(4, 0, "N", 7, 4, 0, 0, pos(37), link(4)),
        Row(5, 0, "N", local ? 7 : 9, 5, 0, 2, pos(44), link(5)), Row(6, 0, "M", 0, 0, 4),
        Row(7, 1, "X", 8, 10, 0, 0, pos(52), link(7)),  Row(8, 1, "N", 5, 11, 0, 0, pos(60), link(8)),
        Row(9, 1, "Y", local ? 6 : 8, 12, 0, 0, pos(65), link(9)), Row(10, 0, "X", 20, 20, 0, 0, pos(128), link(10)),
    };
    ComputeGroupLengths(rows);
    return rows;
  }
};

std::uint64_t ParseSize(const char* text) {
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

std::uint64_t Generate(const std::string& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  const std::string names[] = {edi::ToSjis("ﾌﾞﾚｰｷﾊﾟｯﾄﾞ").bytes, edi::ToSjis("前輪ブレーキ　部品").bytes,
                               edi::ToSjis("ｶﾞｽｹｯﾄ 12").bytes, edi::ToSjis("ﾎﾞﾙﾄ M8").bytes};
  std::string buffer;
  std::uint64_t written = 0, records = 0;
  char line[512];
  while (written < size) {
    unsigned group = static_cast<unsigned>(records / 1000);
    std::string name = names[records % 4];
    name.resize(20, ' ');
    int n = std::snprintf(line, sizeof line, "G%04u0100000001ASM001      M1          PO%08llu%02u%02u%02u",
                          group % 10000, static_cast<unsigned long long>(records), static_cast<unsigned>(records % 50),
                          static_cast<unsigned>(records % 12 + 1), static_cast<unsigned>(records % 28 + 1));
    std::string rec(line, static_cast<std::size_t>(n));
    rec += name;
    std::snprintf(line, sizeof line, "%07llu%05llu.%02llu", static_cast<unsigned long long>(records % 9999999),
                  static_cast<unsigned long long>(records % 10000), static_cast<unsigned long long>(records % 100));
    rec += line;
    for (int r = 0; r < 4; ++r) {
      if (r < static_cast<int>(records % 4) + 1) {
        std::snprintf(line, sizeof line, "BP-%05d%05d24%02d%02d", r + 1, static_cast<int>(records % 99999),
                      r + 1, r + 10);
        rec += line;
      } else {
        rec += std::string(19, ' ');
      }
    }
    rec += records % 3 == 0 ? "REMARK TEXT         " : "                    ";
    rec += "\r\n";
    buffer += rec;
    written += rec.size();
    ++records;
    if (buffer.size() > (1 << 20)) {
      out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      buffer.clear();
    }
  }
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  out.close();
  // On disk before the timed passes, so that neither waits for the generator's writes.
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return records;
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size = argc > 1 ? ParseSize(argv[1]) : 1000000000ull;
  fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / ("bench_encoder." + std::to_string(getpid()));
  fs::create_directories(folder);
  std::string local = (folder / "bench.LOC").string(), cii = (folder / "bench.CII").string();
  fs::remove(cii);

  auto t0 = std::chrono::steady_clock::now();
  std::uint64_t records = Generate(local, size);
  double generate = Seconds(t0);
  double mb = static_cast<double>(fs::file_size(local)) / 1e6;
  std::printf("local file: %.1f MB, %llu records (generated in %.1f s)\n", mb,
              static_cast<unsigned long long>(records), generate);

  BenchDefinitions definitions;
  platform::ErrorLog log((folder / "ERR.LOG").string());
  CiiEncoder encoder(definitions, log);
  t0 = std::chrono::steady_clock::now();
  encoder.EncodeFile(local, cii);
  double encode = Seconds(t0);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("encoder:    %.2f s, %.1f MB/s, output %.1f MB, peak memory %ld MB%s\n", encode, mb / encode,
              static_cast<double>(fs::file_size(cii)) / 1e6, usage.ru_maxrss / 1024,
              log.ConversionResult().empty() ? "" : (" (result " + log.ConversionResult() + ")").c_str());

  std::string command = "iconv -f CP932 -t UTF-8 '" + local + "' > /dev/null";
  t0 = std::chrono::steady_clock::now();
  int rc = std::system(command.c_str());
  double iconv = Seconds(t0);
  std::printf("iconv:      %.2f s, %.1f MB/s%s\n", iconv, mb / iconv, rc == 0 ? "" : " (iconv failed)");
  std::printf("encoder / iconv speed: %.2f\n", iconv / encode);

  if (argc <= 2) fs::remove_all(folder);
  return 0;
}
