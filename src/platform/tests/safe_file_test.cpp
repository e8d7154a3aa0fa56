// The file primitives on real files of every kind (links, FIFOs, devices, folders, hard links),
// and the run lock built on them.
#include "platform/SafeFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/RunLock.h"
#include "testsupport/SmallDisk.h"
#include "testsupport/TempDir.h"

namespace edi::platform {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The kinds of entry a shared folder may hold under a name the program uses.
enum class Kind { kMissing, kRegular, kLinkToRegular, kDanglingLink, kLinkToDevZero, kFifo, kFolder, kHardLink };

// Names a kind in failure messages, which is how a failing row of a table-driven test is told from
// its neighbours. The final return is reached only by a value outside the enumeration.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kMissing: return "missing";
    case Kind::kRegular: return "regular";
    case Kind::kLinkToRegular: return "link to a regular file";
    case Kind::kDanglingLink: return "dangling link";
    case Kind::kLinkToDevZero: return "link to /dev/zero";
    case Kind::kFifo: return "FIFO";
    case Kind::kFolder: return "folder";
    case Kind::kHardLink: return "hard link";
  }
  return "?";
}

// A folder with a victim file (another party's, which nothing may change) and the entry under
// test at name, of the given kind.
struct Scene {
  // Declared before victim and path because their initialisers call dir.File. Members are
  // destroyed in reverse order, so the folder also outlives both strings.
  test::TempDir dir;
  std::string victim = dir.File("victim.db");
  std::string path;
  static constexpr const char* kVictimBytes = "the database, which must stay as it is\n";

  // The victim is written before the entry is made, because the link kinds point at it and a hard
  // link needs an existing file. The hard link shares the victim's inode, so a write through path
  // would change the victim. The dangling link names "nowhere" in the same folder, which lets a
  // test check that opening the link did not create it.
  Scene(Kind kind, const std::string& name = "entry") : path(dir.File(name)) {
    test::WriteFileBytes(victim, kVictimBytes);
    chmod(victim.c_str(), 0600);
    switch (kind) {
      case Kind::kMissing: break;
      case Kind::kRegular: test::WriteFileBytes(path, "line one\r\n"); break;
      case Kind::kLinkToRegular: fs::create_symlink(victim, path); break;
      case Kind::kDanglingLink: fs::create_symlink(dir.File("nowhere"), path); break;
      case Kind::kLinkToDevZero: fs::create_symlink("/dev/zero", path); break;
      case Kind::kFifo: mkfifo(path.c_str(), 0644); break;
      case Kind::kFolder: fs::create_directory(path); break;
      case Kind::kHardLink: fs::create_hard_link(victim, path); break;
    }
  }
  // Compares the bytes and the permission bits; the mask 0777 drops the file type from st_mode.
  // Mode 0600 is set explicitly in the constructor, so the result does not depend on the umask,
  // and a chmod through a link shows up as well as a write.
  bool VictimUntouched() const {
    struct stat st {};
    return test::ReadFileBytes(victim) == kVictimBytes && stat(victim.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600;
  }
};

// Whether the open came back at all; an open that waits on a FIFO would hang the test instead, so
// every case runs under an alarm that ends the test program with a clear signal.
class NoWaiting {
 public:
  // A process has a single alarm, so a second guard restarts the 20 seconds and the end of either
  // one cancels them. Keep one guard at a time: around a whole loop it bounds all cases together,
  // inside a loop body it bounds each case.
  NoWaiting() { alarm(20); }
  ~NoWaiting() { alarm(0); }
};

// Each row gets a fresh Scene. A row that opens must return an open handle; a refused one must
// throw a FileError that holds both the reason and the path. Following links is not enough to be
// accepted: the link to /dev/zero is followed and then refused for what it leads to.
TEST(SafeFileTest, OutsideFilesAreReadOnlyAsRegularFilesAndNeverWaitedFor) {
  struct Case {
    Kind kind;
    Links links;
    bool opens;
    const char* why;  // in the reason when refused
  };
  const Case cases[] = {
      {Kind::kRegular, Links::kFollow, true, ""},
      {Kind::kRegular, Links::kRefuse, true, ""},
      {Kind::kLinkToRegular, Links::kFollow, true, ""},
      {Kind::kLinkToRegular, Links::kRefuse, false, "is a symbolic link, not a regular file"},
      {Kind::kHardLink, Links::kRefuse, true, ""},
      {Kind::kDanglingLink, Links::kFollow, false, "No such file"},
      {Kind::kDanglingLink, Links::kRefuse, false, "is a symbolic link, not a regular file"},
      {Kind::kLinkToDevZero, Links::kFollow, false, "is a character device, not a regular file"},
      {Kind::kFifo, Links::kFollow, false, "is a FIFO, not a regular file"},
      {Kind::kFifo, Links::kRefuse, false, "is a FIFO, not a regular file"},
      {Kind::kFolder, Links::kFollow, false, "is a folder, not a regular file"},
      {Kind::kMissing, Links::kFollow, false, "No such file"},
  };
  NoWaiting guard;
  for (const Case& c : cases) {
    Scene scene(c.kind);
    const std::string name = std::string(KindName(c.kind)) + (c.links == Links::kFollow ? ", follow" : ", refuse");
    try {
      FileHandle file = OpenForReading(scene.path, c.links);
      EXPECT_TRUE(c.opens) << name;
      EXPECT_TRUE(file.IsOpen()) << name;
    } catch (const FileError& e) {
      EXPECT_FALSE(c.opens) << name << ": " << e.what();
      // Rows that should open have an empty reason, which is found in every text, so for them the
      // check above is the one that reports the failure.
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(scene.path), std::string::npos) << name << ": " << e.what();
    }
    EXPECT_TRUE(scene.VictimUntouched()) << name;
  }
  Scene missing(Kind::kMissing);
  // A missing file is an ordinary answer here and gives an empty result, while an entry that
  // exists but is no regular file still throws.
  EXPECT_FALSE(OpenForReadingIfThere(missing.path, Links::kRefuse));
  Scene fifo(Kind::kFifo);
  EXPECT_THROW(OpenForReadingIfThere(fifo.path, Links::kFollow), FileError);
}

TEST(SafeFileTest, LinesEndAtCrLfOrCrLfAndAreCutToTheirBound) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t maxBytes;
    Names lines;
    std::vector<bool> cut;
  };
  // 65535 letters put the CR at byte 65536, so a read of 64 KB ends with it and the LF opens the
  // next read. A reader that forgot the CR would take that LF for a second line end and give an
  // empty line between "aaaa" and "b".
  const std::string boundary = std::string((1 << 16) - 1, 'a') + "\r\nb";  // CR LF across two reads
  const Case cases[] = {
      {"empty", "", 10, {}, {}},
      {"CR LF", "one\r\ntwo\r\n", 10, {"one", "two"}, {false, false}},
      {"LF", "one\ntwo", 10, {"one", "two"}, {false, false}},
      {"CR alone", "one\rtwo\rthree", 10, {"one", "two", "three"}, {false, false, false}},
      {"empty lines", "\r\n\r\n\n\r", 10, {"", "", "", ""}, {false, false, false, false}},
      {"LF CR is two ends", "a\n\rb", 10, {"a", "", "b"}, {false, false, false}},
      {"cut", "0123456789abc\r\nxy", 5, {"01234", "xy"}, {true, false}},
      {"a NUL is a byte", std::string("a\0b\n", 4), 10, {std::string("a\0b", 3)}, {false}},
      {"CR LF across reads", boundary, 4, {"aaaa", "b"}, {true, false}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::WriteFileBytes(dir.File("lines"), c.bytes);
    BoundedLines lines(OpenForReading(dir.File("lines"), Links::kRefuse), dir.File("lines"), c.maxBytes);
    Names got;
    std::vector<bool> cut;
    // Next returns false when no line is left, which ends the loop without an extra entry. WasCut
    // speaks of the line just returned, so it is asked before the following call to Next. A cut
    // line loses its tail: with a bound of 5, "0123456789abc" gives "01234" and the next line is
    // "xy", not "56789".
    for (std::string line; lines.Next(line);) {
      got.push_back(line);
      cut.push_back(lines.WasCut());
    }
    EXPECT_EQ(got, c.lines) << c.name;
    EXPECT_EQ(cut, c.cut) << c.name;
  }
}

// On Linux ru_maxrss is in kilobytes and holds the highest resident size so far. It never falls,
// so the difference of two calls is the growth of the peak, not the memory in use.
long PeakMemoryKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(SafeFileTest, AGigabyteWithoutALineEndCostsNoMemory) {
  test::TempDir dir;
  const std::string path = dir.File("sparse");
  {
    // The inner block closes the writing handle before the file is read. ftruncate extends the
    // file without writing data, so the gigabyte takes next to no disk space.
    FileHandle file = OpenForAppending(path);
    ASSERT_EQ(ftruncate(file.Fd(), std::int64_t{1} << 30), 0);  // 1 GB of holes: NUL bytes, no line end
  }
  const long before = PeakMemoryKb();
  BoundedLines lines(OpenForReading(path, Links::kFollow), path, 31);
  std::string line;
  ASSERT_TRUE(lines.Next(line));
  EXPECT_EQ(line, std::string(31, '\0'));
  EXPECT_TRUE(lines.WasCut());
  // The whole gigabyte is one line: 31 bytes are kept and the rest is passed over, not handed out
  // as further lines. The memory check below therefore covers the skipping too.
  EXPECT_FALSE(lines.Next(line));
  EXPECT_LT(PeakMemoryKb() - before, 16 * 1024) << "peak memory grew by more than 16 MB";
}

TEST(SafeFileTest, ReadAtGivesBytesAtAnOffsetAndFewerAtTheEnd) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("log"), "0123456789");
  FileHandle file = OpenForReading(dir.File("log"), Links::kFollow);
  EXPECT_EQ(FileSize(file, dir.File("log")), 10u);
  EXPECT_EQ(ReadAt(file, 2, 3, dir.File("log")), "234");
  // The file has 10 bytes, so 5 bytes wanted at offset 8 give the 2 that are left. An offset past
  // the end, as in the next call, gives an empty string and no error.
  EXPECT_EQ(ReadAt(file, 8, 5, dir.File("log")), "89");
  EXPECT_EQ(ReadAt(file, 20, 5, dir.File("log")), "");
}

// The two ways of opening differ only for the hard link: appending takes it, while an owned file
// must have no second name, since its bytes would also be another file's.
TEST(SafeFileTest, OwnNamesAreNeverOpenedThroughALinkNorAsAnotherKind) {
  struct Case {
    Kind kind;
    bool appends;  // OpenForAppending takes it
    bool owns;     // OpenOwnedFile takes it
  };
  const Case cases[] = {
      {Kind::kMissing, true, true},        {Kind::kRegular, true, true},         {Kind::kLinkToRegular, false, false},
      {Kind::kDanglingLink, false, false}, {Kind::kLinkToDevZero, false, false}, {Kind::kFifo, false, false},
      {Kind::kFolder, false, false},       {Kind::kHardLink, true, false},
  };
  NoWaiting guard;
  for (const Case& c : cases) {
    for (const bool owned : {false, true}) {
      // Made anew for each way of opening, because opening a missing name creates it and the
      // second way would then meet a regular file.
      Scene scene(c.kind);
      const std::string name = std::string(KindName(c.kind)) + (owned ? ", owned" : ", append");
      const bool wanted = owned ? c.owns : c.appends;
      try {
        FileHandle file = owned ? OpenOwnedFile(scene.path) : OpenForAppending(scene.path);
        EXPECT_TRUE(wanted) << name;
      } catch (const FileError& e) {
        EXPECT_FALSE(wanted) << name << ": " << e.what();
      }
      EXPECT_TRUE(scene.VictimUntouched()) << name;
      // A dangling link never creates what it names.
      EXPECT_FALSE(fs::exists(scene.dir.File("nowhere"))) << name;
    }
  }
}

TEST(SafeFileTest, FilesBesideTheirFinalNameHaveTheModeOfNewOutputFiles) {
  test::TempDir dir;
  // The umask belongs to the whole process. Both the creation of the file and OutputFileMode must
  // run while 027 is set, and the old value returns before the first check, so a failing ASSERT
  // cannot leave it changed. 0666 without the bits of 027 is 0640.
  const mode_t old = umask(027);
  std::string path;
  {
    FileBeside file(dir.File("00000123_SND_C01_________.CII"));
    path = file.Path();
    const unsigned mode = OutputFileMode();
    umask(old);
    EXPECT_EQ(mode, 0640u);
    EXPECT_EQ(fs::path(path).parent_path(), dir.path());
    // rfind with position 0 tests for a prefix. The leading dot also keeps an unfinished file out
    // of a listing by number, since its name does not begin with the digits.
    EXPECT_EQ(fs::path(path).filename().string().rfind(".00000123_SND_C01_________.CII.tmp-", 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_size, 0);
  }
  EXPECT_FALSE(fs::exists(path)) << "a file beside that was not put in place is removed";
  EXPECT_THROW(FileBeside(dir.File("missing/x.CII")), FileError);
}

TEST(SafeFileTest, AFileBesideReplacesWhatHasItsNameAndNeverWhatALinkNames) {
  for (const Kind kind :
       {Kind::kMissing, Kind::kRegular, Kind::kLinkToRegular, Kind::kDanglingLink, Kind::kFifo, Kind::kHardLink}) {
    Scene scene(kind);
    // A FIFO is not read here, because opening it would wait for a writer. For the other kinds
    // this is what a reader of the name sees, through the link if there is one.
    const std::string before = kind == Kind::kFifo ? "" : test::ReadFileBytes(scene.path);
    FileBeside file(scene.path);
    file.Write("new bytes");
    if (kind != Kind::kFifo) {
      EXPECT_EQ(test::ReadFileBytes(scene.path), before)
          << KindName(kind) << ": the name keeps what it had until the file is whole";
    }
    file.PutInPlace();
    // symlink_status does not follow links, so a link that is still there fails even when it leads
    // to a regular file. Together with the victim check this shows that the name was replaced and
    // not written through.
    EXPECT_EQ(fs::symlink_status(scene.path).type(), fs::file_type::regular) << KindName(kind);
    EXPECT_EQ(test::ReadFileBytes(scene.path), "new bytes") << KindName(kind);
    EXPECT_TRUE(scene.VictimUntouched()) << KindName(kind);
    EXPECT_FALSE(fs::exists(file.Path())) << KindName(kind);
  }
  Scene folder(Kind::kFolder);
  FileBeside onFolder(folder.path);
  // A folder cannot be replaced by a file. The unfinished file must be gone as soon as the call
  // has failed, as onFolder is still alive when that is checked below.
  EXPECT_THROW(onFolder.PutInPlace(), FileError);
  EXPECT_TRUE(fs::is_directory(folder.path));
  EXPECT_FALSE(fs::exists(onFolder.Path())) << "removed when it could not be put in place";
}

TEST(SafeFileTest, CopiesAreWholeAndNeverOntoTheSource) {
  struct Case {
    const char* name;
    std::function<std::string(Scene&)> target;  // makes the target, returns its path
    bool copies;
  };
  const Case cases[] = {
      {"a new name", [](Scene& s) { return s.dir.File("copy"); }, true},
      {"an older file",
       [](Scene& s) {
         // Longer than the source, 5 MB against 3 MB and 17 bytes, so a copy that wrote over the
         // old file without shortening it would leave a tail and fail the comparison.
         test::WriteFileBytes(s.dir.File("copy"), std::string(5 << 20, 'x'));
         return s.dir.File("copy");
       },
       true},
      {"a link to another file",
       [](Scene& s) {
         fs::create_symlink(s.victim, s.dir.File("copy"));
         return s.dir.File("copy");
       },
       true},
      {"the source itself", [](Scene& s) { return s.path; }, false},
      {"the source through a folder link",
       [](Scene& s) {
         // The same file under a different path text. This row, the one with .. and the hard link
         // can be recognised only by comparing device and inode, not by comparing names.
         fs::create_directory_symlink(s.dir.path(), s.dir.File("old"));
         return s.dir.File("old/entry");
       },
       false},
      {"the source through ..",
       [](Scene& s) {
         fs::create_directory(s.dir.File("sub"));
         return s.dir.File("sub/../entry");
       },
       false},
      {"a hard link of the source",
       [](Scene& s) {
         fs::create_hard_link(s.path, s.dir.File("copy"));
         return s.dir.File("copy");
       },
       false},
  };
  std::string bytes;
  // The length is odd, so it is no multiple of any power-of-two buffer and the last piece is a
  // partial one. As 7 and 256 share no factor, the pattern runs through all 256 byte values, NUL,
  // CR and LF among them.
  for (int i = 0; i < (3 << 20) + 17; ++i) bytes += static_cast<char>(i * 7 % 256);
  for (const Case& c : cases) {
    Scene scene(Kind::kRegular);
    test::WriteFileBytes(scene.path, bytes);
    const std::string target = c.target(scene);
    std::uint64_t seen = 0;
    try {
      // The callback receives the pieces as they are copied; their sizes must add up to the
      // returned count. It may be empty, as in the calls with {} below.
      EXPECT_EQ(CopyFile(scene.path, Links::kRefuse, target, [&](std::string_view piece) { seen += piece.size(); }),
                bytes.size())
          << c.name;
      EXPECT_TRUE(c.copies) << c.name;
      EXPECT_EQ(seen, bytes.size()) << c.name;
      EXPECT_EQ(test::ReadFileBytes(target), bytes) << c.name;
    } catch (const FileError& e) {
      EXPECT_FALSE(c.copies) << c.name << ": " << e.what();
      // Only the refusal to copy a file onto itself counts, so a copy that fails for some other
      // reason does not pass as a refusal.
      EXPECT_NE(std::string(e.what()).find("is not copied onto itself"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::ReadFileBytes(scene.path), bytes) << c.name << ": the source stays as it is";
    EXPECT_TRUE(scene.VictimUntouched()) << c.name;
  }
  for (const Kind kind : {Kind::kMissing, Kind::kLinkToRegular, Kind::kFifo, Kind::kLinkToDevZero}) {
    Scene scene(kind);
    NoWaiting guard;
    EXPECT_THROW(CopyFile(scene.path, Links::kRefuse, scene.dir.File("copy"), {}), FileError) << KindName(kind);
    EXPECT_FALSE(fs::exists(scene.dir.File("copy"))) << KindName(kind);
  }
}

TEST(SafeFileTest, ACopyOntoAFullDiskLeavesTheOlderFileAsItWas) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("source"), std::string(2 << 20, 's'));
  fs::create_directory(dir.File("disk"));
  const std::string source = dir.File("source"), target = dir.File("disk/partner.CII");
  // The older file is written inside the callback because a mounted disk hides what the folder
  // held before. Each failure has its own number, explained in the last check; no value at all
  // means that the disk could not be mounted, and the test is skipped.
  const std::optional<int> status = test::InSmallTmpfs(dir.File("disk"), 1 << 20, [&] {
    test::WriteFileBytes(target, "the partner's older file");
    try {
      CopyFile(source, Links::kRefuse, target);
      return 2;  // a 2 MB copy cannot fit on a disk of 1 MB
    } catch (const FileError&) {
    }
    if (test::ReadFileBytes(target) != "the partner's older file") return 3;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.File("disk"))) {
      if (e.path() != target) return 4;  // no piece left beside it
    }
    return 0;
  });
  if (!status) GTEST_SKIP() << "no small tmpfs can be mounted here";
  EXPECT_EQ(*status, 0) << "2: the copy did not fail, 3: the older file changed, 4: a piece was left";
}

TEST(SafeFileTest, SameFileComparesDeviceAndInode) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("a"), "a");
  test::WriteFileBytes(dir.File("b"), "a");
  fs::create_directory_symlink(dir.path(), dir.File("link"));
  EXPECT_TRUE(SameFile(dir.File("a"), dir.File("link/a")));
  // The trailing slash makes the link resolve to the folder it names. The later calls show that
  // equal bytes do not make two files the same, and that a missing file gives false instead of an
  // error.
  EXPECT_TRUE(SameFile(dir.path().string(), dir.File("link/")));
  EXPECT_FALSE(SameFile(dir.File("a"), dir.File("b")));
  EXPECT_FALSE(SameFile(dir.File("a"), dir.File("missing")));
}

TEST(SafeFileTest, ListingsTakeRegularFilesAndSayWhatElseTheyMet) {
  test::TempDir dir;
  // The last two names are near misses: one holds the number but not at its start, the other is
  // one digit short of it.
  for (const char* name :
       {"00000123_SND_C01_________.CII", "00000123.TXT", "00000124_SND_C01_________.CII", "X00000123.CII", "0000012"}) {
    test::WriteFileBytes(dir.File(name), "x");
  }
  fs::create_directory(dir.File("00000123_folder"));
  fs::create_symlink(dir.File("00000124_SND_C01_________.CII"), dir.File("00000123_link"));
  fs::create_symlink(dir.File("missing"), dir.File("00000123_dangling"));
  mkfifo(dir.File("00000123_fifo").c_str(), 0644);
  // Has another number, so it must not appear among the skipped entries either: only entries whose
  // names match are reported.
  mkfifo(dir.File("00000124_fifo").c_str(), 0644);
  const FolderListing listing = FilesBeginningWith(dir.path().string(), "00000123");
  // The names come sorted by byte, whatever order the folder gives them in: "." is 2E and "_" is
  // 5F, so the TXT file comes first.
  EXPECT_EQ(listing.names, (Names{"00000123.TXT", "00000123_SND_C01_________.CII"}));
  Names skipped;
  for (const SkippedEntry& e : listing.skipped) skipped.push_back(e.name + " " + FileKindText(e.mode));
  EXPECT_EQ(skipped, (Names{"00000123_dangling a symbolic link", "00000123_fifo a FIFO", "00000123_folder a folder",
                            "00000123_link a symbolic link"}));
  Names notes;
  NoteSkipped(listing, dir.Folder(), [&](const std::string& text) { notes.push_back(text); });
  // An ASSERT, since the next check reads notes[1]. The notes keep the sorted order of the skipped
  // entries, where the FIFO is second.
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[1], dir.File("00000123_fifo") + " is a FIFO, not a regular file: skipped");
  EXPECT_TRUE(FilesBeginningWith(dir.path().string(), "00000125").names.empty());
  EXPECT_THROW(FilesBeginningWith(dir.File("missing"), "0"), FileError);
}

TEST(SafeFileTest, StreamsReadAndAppendThroughTheirHandles) {
  test::TempDir dir;
  std::string bytes;
  // The period of 251 does not divide the buffer size: 4096 leaves a remainder of 80, so a block
  // of that size written twice, dropped or out of place changes the bytes at its position.
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i % 251);
  {
    OutputFile out(OpenForAppending(dir.File("f")), 4096);
    out << "head:";
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));  // past the buffer
    out.put('!');
    EXPECT_TRUE(out.Finish());
  }
  InputFile in(OpenForReading(dir.File("f"), Links::kRefuse), 4096);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "head:");
  std::string rest(bytes.size() + 10, '\0');
  in.read(rest.data(), static_cast<std::streamsize>(rest.size()));
  // After the 5 bytes of the head, 300001 remain: the pattern and the "!". The read asks for
  // 300010, so it must stop at the end of the file and report the smaller count.
  EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(bytes.size() + 1));
  EXPECT_EQ(rest.substr(0, bytes.size() + 1), bytes + "!");
}

// The second lock is taken in the same process and must still be refused. Classic fcntl record
// locks belong to the process and would let it through, so a change of the locking call has to
// keep this case.
TEST(RunLockTest, ASecondLockIsRefusedUntilTheFirstIsGone) {
  test::TempDir dir;
  const std::string path = dir.File("edi-run.lock");
  {
    RunLock first(path);
    ASSERT_TRUE(first.Held()) << first.Refusal();
    RunLock second(path);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Holder(), getpid());
    EXPECT_NE(second.Refusal().find(path), std::string::npos) << second.Refusal();
  }
  // The temporary takes the lock and gives it back within this statement. The file itself may
  // still be there; what counts is whether somebody holds it.
  EXPECT_TRUE(RunLock(path).Held());
  RunLock nowhere(dir.File("missing/edi-run.lock"));
  EXPECT_FALSE(nowhere.Held());
  EXPECT_NE(nowhere.Refusal().find("cannot be opened"), std::string::npos) << nowhere.Refusal();
}

// A lock file that is a link (to a database, say), a hard link or a FIFO is refused, and what it
// names stays exactly as it was: the lock never empties another file, nor creates one.
TEST(RunLockTest, ALockFileThatIsNoPlainFileOfItsOwnIsRefusedAndLeftAlone) {
  NoWaiting guard;
  for (const Kind kind :
       {Kind::kLinkToRegular, Kind::kDanglingLink, Kind::kHardLink, Kind::kFifo, Kind::kFolder, Kind::kLinkToDevZero}) {
    Scene scene(kind, "edi-run.lock");
    {
      // The inner block ends the lock before the victim is checked, so the check covers giving up
      // a refused lock as well as trying to take it.
      RunLock lock(scene.path);
      EXPECT_FALSE(lock.Held()) << KindName(kind);
      EXPECT_NE(lock.Refusal().find(scene.path), std::string::npos) << lock.Refusal();
    }
    EXPECT_TRUE(scene.VictimUntouched()) << KindName(kind);
    EXPECT_FALSE(fs::exists(scene.dir.File("nowhere"))) << KindName(kind);
  }
}

// SIGKILL lets no destructor run in the child, so the lock has to end with the process itself. The
// pipe orders the two sides: the child writes its byte only after it has tried the lock, and the
// parent waits for it before trying its own.
TEST(RunLockTest, AKilledHolderLeavesNoLockBehind) {
  test::TempDir dir;
  const std::string path = dir.File("edi-run.lock");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    RunLock lock(path);
    char c = lock.Held() ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  RunLock whileHeld(path);
  EXPECT_FALSE(whileHeld.Held());
  // The holder named is the child and not the process that asks, so the ID comes from the side
  // that took the lock.
  EXPECT_EQ(whileHeld.Holder(), child);
  kill(child, SIGKILL);
  int status = 0;
  // kill only sends the signal. Waiting for the child makes sure that it has ended and its lock is
  // released before the next attempt. whileHeld is still alive at that point, so a refused lock
  // must not stand in the way of a new one.
  waitpid(child, &status, 0);
  EXPECT_TRUE(RunLock(path).Held());
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace edi::platform
