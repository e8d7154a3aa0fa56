// The parser's code page 932 input against iconv alone: the same bytes, counts and return value
// for every kind of input and output room, characters cut at the end and bytes that are none.
#include <gtest/gtest.h>

#include <random>

#include "xml/ParserEncoding.h"

namespace edi::xml {
namespace {

// What one decoder call leaves behind: its return value, the input bytes taken, the output bytes
// made and those bytes themselves.
struct Step {
  int rc;
  int read;
  int written;
  std::string out;
  bool operator==(const Step&) const = default;
};

// Both lengths go in and out: they enter as the input size and the room, and return as the bytes
// read and written.
Step Run(int (*decode)(unsigned char*, int*, const unsigned char*, int*), const std::string& in, int room) {
  // One guard byte follows the room, so a decoder that writes past its limit is caught.
  std::string out(static_cast<std::size_t>(room) + 1, '\x55');
  int inlen = static_cast<int>(in.size()), outlen = room;
  int rc = decode(reinterpret_cast<unsigned char*>(out.data()), &outlen,
                  reinterpret_cast<const unsigned char*>(in.data()), &inlen);
  EXPECT_EQ(out.back(), '\x55') << "written beyond the room";
  // A negative count would turn into a huge size, so it is taken as 0 here; the count itself is
  // still compared as it came.
  return {rc, inlen, outlen, out.substr(0, static_cast<std::size_t>(std::max(outlen, 0)))};
}

void ExpectAsIconv(const std::string& in, int room) {
  Step fast = Run(Cp932ToUtf8, in, room), iconv = Run(Cp932ToUtf8ByIconv, in, room);
  EXPECT_EQ(fast.rc, iconv.rc) << testing::PrintToString(in) << " room " << room;
  EXPECT_EQ(fast.read, iconv.read) << testing::PrintToString(in) << " room " << room;
  EXPECT_EQ(fast.written, iconv.written) << testing::PrintToString(in) << " room " << room;
  EXPECT_EQ(fast.out, iconv.out) << testing::PrintToString(in) << " room " << room;
}

TEST(ParserEncoding, CasesAsIconv) {
  struct Case {
    const char* name;
    std::string in;
  } cases[] = {
      {"empty", ""},
      {"ASCII", "<JP00001>ABC</JP00001>\r\n"},
      {"long ASCII", std::string(1000, 'a')},
      {"kanji", "\x8A\xBF\x8E\x9A"},
      {"half-width katakana, three bytes each", "\xB1\xB2\xB3\xB4\xB5"},
      {"two codes of one character", "\xED\x40\xFA\x5C"},
      {"a lead byte at the end", "abc\x82"},
      {"an unassigned pair", "ab\x85\x40 cd"},
      {"a byte that is no character", "ab\x80"},
      {"mixed", "<a>\x82\xA0 b \xB1</a>\x87\x40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Small rooms end inside or just at a character. Five half-width katakana need 15 bytes: rooms
    // 1 and 2 hold none, 9 holds exactly three, and 16 holds all with one byte spare.
    for (int room : {0, 1, 2, 3, 4, 7, 8, 9, 16, 64, 4096}) ExpectAsIconv(c.in, room);
  }
}

TEST(ParserEncoding, RandomInputsAsIconv) {
  // The fixed seed makes a failing input come up again on the next run.
  std::mt19937 random(1932);
  // Pieces also join into new characters: a lone 82 takes the first byte of the next piece as its
  // second byte.
  const std::vector<std::string> pieces = {"<JP00005>", "</JP00005>", "\r\n  ",   "abcdefgh", "\x82\xA0", "\x88\x9F",
                                           "\xB1",      "\xDF",       "\xED\x40", "\x87\x40", "\x85\x40", "\x80",
                                           "\xA0",      "\x82",       "\xFF",     "&amp;"};
  for (int n = 0; n < 20000; ++n) {
    std::string in;
    int length = static_cast<int>(random() % 20);
    for (int k = 0; k < length; ++k) in += pieces[random() % pieces.size()];
    // From 0 to three bytes per input byte plus one, so both cramped and ample rooms occur; an
    // empty input gets 0 or 1.
    int room = static_cast<int>(random() % (in.size() * 3 + 2));
    ExpectAsIconv(in, room);
    // Stops at the first input that differs, as later ones would only bury it.
    if (testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace edi::xml
