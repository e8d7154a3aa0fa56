// The dump of a CII file for a person, and where it says a broken file fails.
#include <gtest/gtest.h>

#include <sstream>

#include "cii/CiiDump.h"
#include "cii/tests/CiiBytes.h"

namespace edi::cii {
namespace {

using test::Bytes;

TEST(CiiDump, ShowsMessagesElementsAndGroups) {
  std::string file =
      test::HeaderBlock(test::Header("BPID0001", "0100")) +
      test::Message(1, Bytes({0x05, 0x03, 'A', 'B', 'C', 0xFA, 0x07, 0x01, '1', 0xFB, 0x07, 0x02, 0x00, 0x01, 0xFC})) +
      test::TrailerBlock(1);
  cii::CiiInput input(file);
  std::ostringstream out;
  DumpResult r = DumpCii(input, out);
  EXPECT_TRUE(r.ok) << r.reason;
  std::string text = out.str();
  for (const char* line :
       {"header at byte 0\n", "  BPID: \"BPID0001\"\n", "  情報区分: \"0100\"\n", "message 00001 at byte 251\n",
        "  tag 5 length 3: \"ABC\"\n", "  group (normal mode)\n", "    repetition 1\n", "    tag 7 length 1: \"1\"\n",
        "    repetition 2\n", "    tag 7 length 2: 0x0001\n", "  end of group\n", "  end of message\n",
        "trailer at byte 502: 00001 message(s)\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST(CiiDump, ReportsWhereABrokenFileFails) {
  std::string header = test::HeaderBlock(test::Header("BPID0001", "0100"));
  std::string message = test::Message(1, Bytes({0x05, 0x03, 'A', 'B', 'C'}));
  struct Case {
    std::string file;
    std::uint64_t offset;
  } cases[] = {
      {header.substr(0, 100), 100},
      {header + message.substr(0, 12), 263},                // inside the message body
      {header + "ZZ", 251},                                 // a block start of no kind
      {header + test::Message(1, Bytes({0xFC})), 251 + 9},  // a group end outside a group
      {test::HeaderBlock(test::Header("BPID0001", "0100", 'Q')), 148},
  };
  for (const Case& c : cases) {
    cii::CiiInput input(c.file);
    std::ostringstream out;
    DumpResult r = DumpCii(input, out);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.offset, c.offset) << r.reason;
  }
}

}  // namespace
}  // namespace edi::cii
