// edi cii2xml and edi xml2cii as an operator runs them, against the demo definitions in a real
// database, on broken and hostile input: the exit status, the error-log code, bounded output and
// log, and no file changed but the named output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>

#include "cii/tests/CiiBytes.h"
#include "platform/Cp932.h"
#include "testsupport/EdiTool.h"
#include "testsupport/TestDatabase.h"

namespace edi::xml {
namespace {

namespace fs = std::filesystem;
using cii::test::Bytes;

std::string TestData(const std::string& name) {
  const char* data = std::getenv("EDI_TEST_DATA");
  return std::string(data ? data : "tests/data") + "/" + name;
}

// Folder states without the entries the case may change.
std::map<std::string, std::string> Without(std::map<std::string, std::string> state,
                                           const std::vector<std::string>& names) {
  for (const auto& n : names) state.erase(n);
  return state;
}

// Each test runs once per available database backend. SetUp has the tool encode a demo file and
// keeps only the resulting bytes in sound_, from which the tests cut and break their input.
class XmlTools : public test::DemoToolTest {
 protected:
  void SetUp() override {
    test::DemoToolTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked here
    // before the tool is run.
    if (IsSkipped()) return;
    fs::create_directories(Work());
    // A sound CII file of the XML center, made by the tool itself.
    fs::copy_file(TestData("../../demo/local/C04_0100.LOC"), Work("local.LOC"));
    test::ToolRun encoded = Run({"encode", "--serial", "1", Work("local.LOC"), Work("sound.CII")});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.out << encoded.err;
    sound_ = test::ReadFileBytes(Work("sound.CII"));
    // The first test takes the first and the last block of 251 bytes as header and trailer; 753
    // bytes leave at least one block between them.
    ASSERT_GE(sound_.size(), 3u * 251);
    fs::remove(Work("local.LOC"));
    fs::remove(Work("sound.CII"));
    fs::remove(tool_.ErrorLogPath());
  }

  std::string Work(const std::string& name = "") const { return base_.File("work/" + name); }
  test::ToolRun Run(const std::vector<std::string>& args) const {
    return tool_.Run(args, base_.path().string(), std::chrono::seconds(30));
  }
  std::string Log() const { return test::ReadFileBytes(tool_.ErrorLogPath()); }

  std::string sound_;
};

INSTANTIATE_TEST_SUITE_P(Db, XmlTools, testing::ValuesIn(test::AvailableBackends()), test::BackendParamName());

// Bytes of no block kind (none of them starts a block: no "0" to "9").
std::string Garbage(std::size_t size) {
  std::mt19937 random(4711);
  std::string out(size, '\0');
  // Setting the top bit gives 0x80 to 0xFF: low bits of 0x30 become 0xB0, not the digit "0".
  for (char& c : out) c = static_cast<char>(0x80 | (random() & 0x7F));
  return out;
}

TEST_P(XmlTools, Cii2XmlOnHostileInputAndTargets) {
  const std::string header = sound_.substr(0, 251);
  const std::string trailer = sound_.substr(sound_.size() - 251);
  // One message whose every element has an invalid length byte.
  std::string elements;
  // A log entry holds at least the four-digit code and CR LF, 6 bytes, so one entry per element
  // would take 9000 bytes against the 128 this case allows.
  for (int i = 0; i < 1500; ++i) elements += Bytes({0x05, 0xF5});
  const std::string badLengths = header + cii::test::Message(1, elements) + trailer;
  enum class Out { New, Fifo, CharDevice, LinkToStdout, LinkToFile, Folder };
  struct Case {
    const char* name;
    std::string input;
    Out out;
    int exitCode;
    const char* code;                  // in ERR.LOG (and the message), "" for none
    std::size_t maxLog;                // bytes of ERR.LOG
    std::vector<std::string> written;  // the documents that appear
  } cases[] = {
      {"Sound", sound_, Out::New, 0, "", 0, {"OUT.XML", "OUT0001.XML", "OUT0002.XML"}},
      {"OutIsAPipe", sound_, Out::Fifo, 1, "0017", 16, {}},
      {"OutIsADevice", sound_, Out::CharDevice, 1, "0017", 16, {}},
      {"OutIsALinkToStandardOutput", sound_, Out::LinkToStdout, 1, "0017", 16, {}},
      {"OutIsALinkToAFile", sound_, Out::LinkToFile, 1, "0017", 16, {}},
      {"OutIsAFolder", sound_, Out::Folder, 1, "0017", 16, {}},
      // A megabyte of garbage after a sound header: a few lines of log, and the run ends.
      {"GarbageAfterAHeader", header + Garbage(1 << 20), Out::New, 1, "0020", 128, {}},
      {"Garbage", Garbage(1 << 20), Out::New, 1, "0020", 128, {}},
      {"InvalidLengthBytes", badLengths, Out::New, 0, "0009", 128, {"OUT.XML", "OUT0001.XML"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Work());
    fs::create_directories(Work());
    fs::remove(tool_.ErrorLogPath());
    test::WriteFileBytes(Work("in.CII"), c.input);
    test::WriteFileBytes(Work("other.XML"), "untouched");
    const std::string out = Work("OUT.XML");
    switch (c.out) {
      case Out::New: break;
      // Nothing reads this pipe, so a plain blocking open for writing would hang; the tool has to
      // refuse the target without waiting for a reader.
      case Out::Fifo: ASSERT_EQ(mkfifo(out.c_str(), 0644), 0); break;
      case Out::CharDevice:
        // continue belongs to the for loop, not to the switch: where the device node cannot be
        // made, the case ends here with nothing checked.
        if (mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) continue;  // needs root
        break;
      // The link is resolved by the process that opens it, so in the tool it leads to the tool's
      // own standard output, not to the test's.
      case Out::LinkToStdout: fs::create_symlink("/proc/self/fd/1", out); break;
      case Out::LinkToFile: fs::create_symlink(Work("other.XML"), out); break;
      case Out::Folder: fs::create_directories(out); break;
    }
    // Taken once input, target and other.XML exist, so a replaced pipe or link, or a write through
    // the link into other.XML, shows up as a difference below.
    auto before = test::FolderState(Work());
    test::ToolRun run = Run({"cii2xml", Work("in.CII"), out});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    std::string log = Log();
    EXPECT_LE(log.size(), c.maxLog) << log;
    if (*c.code) {
      EXPECT_NE(log.find(std::string(c.code) + "\r\n"), std::string::npos) << log;
      // Invalid length bytes are logged although the run succeeds, so the message on standard
      // error is asked for only when the run fails.
      if (c.exitCode != 0) {
        EXPECT_NE(run.err.find(std::string("error ") + c.code), std::string::npos) << run.err;
      }
    }
    EXPECT_LE(run.out.size(), 1024u);
    EXPECT_LE(run.err.size(), 1024u);
    auto after = test::FolderState(Work());
    for (const std::string& name : c.written) {
      // The prefix is 10 characters, "file:" and "<?xml". For a document that is absent,
      // operator[] adds an empty entry, so the comparison fails instead of throwing, and Without
      // takes the entry out again.
      EXPECT_EQ(after[name].substr(0, 10), "file:<?xml") << name;
    }
    EXPECT_EQ(Without(after, c.written), before);
  }
}

TEST_P(XmlTools, Xml2CiiRefusesWhatItCannotWriteWhole) {
  // The XML form of the sound file's first message group (storage mode "M": blocks of 251
  // bytes), made by the tool.
  std::size_t firstGroup = 0;
  while (firstGroup < sound_.size() && sound_.compare(firstGroup, 2, "0E") != 0) firstGroup += 251;
  // Only block starts are compared, so "0E" inside a block does not count. Adding the block itself
  // turns its offset into the length of the group: found at 502, the group is 753 bytes long.
  firstGroup += 251;
  test::WriteFileBytes(Work("sound.CII"), sound_);
  ASSERT_EQ(Run({"cii2xml", Work("sound.CII"), Work("sound.XML")}).exitCode, 0);
  const std::string sound = test::ReadFileBytes(Work("sound.XML"));
  // If this text were absent, regex_replace would return the document unchanged and the storage
  // mode cases would run on sound input.
  ASSERT_NE(sound.find("<JPC23>M</JPC23>"), std::string::npos);
  auto replaced = [&](const std::string& what, const std::string& with) {
    return std::regex_replace(sound, std::regex(what), with);
  };
  const std::string before = "EXISTING CII BYTES";
  enum class Cii { File, Pipe, LinkToFile };
  struct Case {
    const char* name;
    std::string xml;
    int exitCode;
    const char* code;
    Cii cii = Cii::File;
  } cases[] = {
      {"Sound", sound, 0, ""},
      {"SoundThroughALink", sound, 0, "", Cii::LinkToFile},
      {"CiiIsAPipe", sound, 1, "0019", Cii::Pipe},
      {"NoStorageMode", replaced("<JPC23>M</JPC23>", ""), 1, "0010"},
      {"UnknownStorageMode", replaced("<JPC23>M</JPC23>", "<JPC23>Q</JPC23>"), 1, "0010"},
      {"UnknownBpid", replaced("<JPC12>00</JPC12>", "<JPC12>99</JPC12>"), 1, "0001"},
      {"NotShiftJis", replaced("</JPTRM>", "<JP00001>\x82\x20\xFF</JP00001></JPTRM>"), 1, "0018"},
      {"NotWellFormed", sound.substr(0, sound.size() / 2), 1, "0018"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A link or pipe left by the previous case would make symlink or mkfifo fail; remove deletes
    // the link itself, so target.CII needs a call of its own.
    fs::remove(tool_.ErrorLogPath());
    fs::remove(Work("out.CII"));
    fs::remove(Work("target.CII"));
    test::WriteFileBytes(Work("in.XML"), c.xml);
    std::string target = Work("out.CII");
    switch (c.cii) {
      case Cii::File: test::WriteFileBytes(target, before); break;
      case Cii::Pipe: ASSERT_EQ(mkfifo(target.c_str(), 0644), 0); break;
      case Cii::LinkToFile:
        test::WriteFileBytes(Work("target.CII"), before);
        fs::create_symlink(Work("target.CII"), target);
        // The tool is still given out.CII. target now names the file whose bytes have to grow,
        // while the link stays among the entries that must not change.
        target = Work("target.CII");
        break;
    }
    auto state = test::FolderState(Work());
    test::ToolRun run = Run({"xml2cii", Work("in.XML"), Work("out.CII")});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    std::string log = Log();
    EXPECT_LE(log.size(), 16u) << log;
    // Only our own lines on standard error, never the XML library's.
    EXPECT_LE(run.err.size(), 1024u);
    for (const auto& line : {std::string("encoding error"), std::string("parser error"), std::string("I/O error")}) {
      EXPECT_EQ(run.err.find(line), std::string::npos) << run.err;
    }
    if (c.exitCode == 0) {
      const std::string changed = fs::path(target).filename().string();
      // The tool appends: the bytes that were there stay in front, followed by the first message
      // group exactly as in the CII file it came from.
      EXPECT_EQ(test::ReadFileBytes(target), before + sound_.substr(0, firstGroup));
      EXPECT_EQ(Without(test::FolderState(Work()), {changed}), Without(state, {changed}));
    } else {
      EXPECT_NE(log.find(std::string(c.code) + "\r\n"), std::string::npos) << log;
      EXPECT_NE(run.err.find(std::string("error ") + c.code), std::string::npos) << run.err;
      // The full state is compared here, target included, so a refusal after a partial append or
      // with a leftover temporary file would fail.
      EXPECT_EQ(test::FolderState(Work()), state);
    }
  }
}

}  // namespace
}  // namespace edi::xml
