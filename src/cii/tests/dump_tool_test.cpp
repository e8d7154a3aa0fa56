// edi dump as an operator runs it, on broken and hostile files: the exit status, the offset it
// reports, output that does not grow with the square of the input, and no file changed.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cii/tests/CiiBytes.h"
#include "testsupport/EdiTool.h"

namespace edi::cii {
namespace {

using test::Bytes;

constexpr std::uint64_t kBlock = 251;
constexpr std::uint64_t kLongHead = 17;  // indicator, "D", number, long-form length

std::string Repeat(const std::string& s, std::size_t times) {
  std::string out;
  out.reserve(s.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += s;
  return out;
}

std::string Noise(std::size_t size) {
  std::mt19937 random(12345);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

TEST(DumpTool, BrokenAndHostileFiles) {
  edi::test::EdiTool tool;
  if (!tool.Available()) GTEST_SKIP() << "no edi program built";
  const std::string header = test::HeaderBlock(test::Header("BPID0001", "0100"));
  const std::string headerS = test::HeaderBlock(test::Header("BPID0001", "0100", 'S'));
  const std::string message = test::Message(1, Bytes({0x05, 0x03, 'A', 'B', 'C'}));
  const std::string trailer = test::TrailerBlock(1);
  constexpr std::uint64_t kNone = ~0ull;     // a sound file: no offset
  constexpr std::uint64_t kAny = kNone - 1;  // an offset inside the file, where exactly does not matter
  struct Case {
    const char* name;
    std::string file;
    int exitCode;
    std::uint64_t offset;
    std::size_t maxOutput;
  } cases[] = {
      {"Sound", header + message + trailer, 0, kNone, 4096},
      // 64 KB of nesting: the dump stops at the reader's limit instead of indenting ever deeper.
      {"NestingNormalMode", headerS + test::Message(1, Repeat(Bytes({0xFA, 0x31, 0x01, 'A'}), 16384), 'S'), 1,
       kBlock + kLongHead + 64 * 4, 64 * 1024},
      {"NestingExtendedMode", headerS + test::Message(1, "\xF0" + Repeat(Bytes({0xFA, 0x31}), 32768), 'S'), 1,
       kBlock + kLongHead + 1 + 64 * 2, 64 * 1024},
      {"NestingWithEmptyElements", headerS + test::Message(1, Repeat(Bytes({0xFA, 0x31, 0x00}), 21845), 'S'), 1,
       kBlock + kLongHead + 1, 64 * 1024},
      // Message groups cut short or run together.
      {"GroupWithoutTrailer", header + message, 1, 2 * kBlock, 4096},
      {"HeaderAfterHeader", header + header + message + trailer, 1, kBlock, 4096},
      {"HeaderInsideGroup", header + message + header + message + trailer, 1, 2 * kBlock, 4096},
      {"TrailerOutsideGroup", header + message + trailer + trailer, 1, 3 * kBlock, 4096},
      {"MessageAfterTrailer", header + message + trailer + message, 1, 3 * kBlock, 4096},
      {"TruncatedMessage", header + message.substr(0, 12), 1, kBlock + 12, 4096},
      {"TruncatedHeader", header.substr(0, 100), 1, 100, 4096},
      {"RandomAfterHeader", header + Noise(1 << 20), 1, kAny, 64 * 1024},
      {"Random", Noise(1 << 20), 1, kAny, 64 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edi::test::TempDir dir;
    edi::test::WriteFileBytes(dir.File("in.CII"), c.file);
    auto before = edi::test::FolderState(dir.path().string());
    edi::test::ToolRun run = tool.Run({"dump", dir.File("in.CII")}, dir.path().string());
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_LE(run.out.size(), c.maxOutput);
    EXPECT_LE(run.err.size(), 1024u);
    if (c.offset == kNone) {
      EXPECT_EQ(run.err, "");
    } else {
      std::size_t at = run.err.find("malformed at byte ");
      EXPECT_NE(at, std::string::npos) << run.err;
      std::uint64_t offset = at == std::string::npos ? kNone : std::stoull(run.err.substr(at + 18));
      if (c.offset == kAny) {
        EXPECT_LT(offset, c.file.size()) << run.err;
      } else {
        EXPECT_EQ(offset, c.offset) << run.err;
      }
    }
    EXPECT_EQ(edi::test::FolderState(dir.path().string()), before);
  }
}

// A file that breaks no rule of the readers but departs from the public ones: the dump, then the
// warnings; exit 0, nothing on standard error.
TEST(DumpTool, WarningsFollowTheDump) {
  edi::test::EdiTool tool;
  if (!tool.Available()) GTEST_SKIP() << "no edi program built";
  const std::string file = test::HeaderBlock(test::Header("BPID0001", "0100", ' ', std::string(2, '\0'))) +
                           test::Message(1, Bytes({0x05, 0x03, 'A', 'B', 'C'})) + test::TrailerBlock(2);
  edi::test::TempDir dir;
  edi::test::WriteFileBytes(dir.File("in.CII"), file);
  edi::test::ToolRun run = tool.Run({"dump", dir.File("in.CII")}, dir.path().string());
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string tail =
      "trailer at byte 502: 00002 message(s)\n"
      "warnings: where the file departs from the public CII rules (this system reads it all the same; a partner's "
      "translator may reject or misread it)\n"
      "  byte 105: the header at byte 0: フォーマットコード (bytes 105-106) holds 0x0000, which is no text\n"
      "  byte 504: the trailer at byte 502 counts 00002 messages, its group holds 1\n";
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
}

}  // namespace
}  // namespace edi::cii
