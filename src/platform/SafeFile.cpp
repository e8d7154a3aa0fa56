// Opening, reading, writing, copying and listing files: names of the program's own never through
// a link and whole under their final name, what an outside party wrote only as a regular file and
// with a bound.
#include "platform/SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace edi::platform {

namespace {

// Opens for reading, for appending and for the program's own files go through OpenRegular, which
// checks the kind of file before and after the open and returns a FileHandle that closes itself.
// FileBeside builds a file under a temporary name in the target's folder and renames it once
// complete; CopyFile writes through it. BoundedLines and FileStreamBuffer take over a handle and
// add buffering for lines and for standard streams. System call failures mostly leave as
// FileError, but FileStreamBuffer keeps write errors in a flag, so an output stream must end with
// Finish() to learn of them.
constexpr std::size_t kCopyBlock = 1 << 20;
constexpr std::size_t kLineBuffer = 1 << 16;

std::string Why(int error) { return std::strerror(error); }

[[noreturn]] void Fail(int error, const std::string& reason) { throw FileError(error, reason); }
[[noreturn]] void FailErrno(const std::string& what) {
  // Saved first, because building the message may itself change errno.
  const int error = errno;
  Fail(error, what + ": " + Why(error));
}

[[noreturn]] void NotRegular(const std::string& path, mode_t mode) {
  // The code tells the kinds apart for callers: a folder gives EISDIR and a link ELOOP, so neither
  // can pass for the ENOENT of a missing file in OpenForReadingIfThere.
  throw FileError(S_ISDIR(mode)   ? EISDIR
                  : S_ISLNK(mode) ? ELOOP
                                  : EINVAL,
                  path + " is " + FileKindText(mode) + ", not a regular file", true);
}

// The folder part of a path ("." when it has none) and its last component.
std::pair<std::string, std::string> Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  // "data/out.csv" gives "data" and "out.csv"; "/out.csv" gives "/" and not an empty folder;
  // "data/" gives an empty name, which FileBeside refuses.
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

void WriteAll(int fd, const char* bytes, std::size_t n, const std::string& path) {
  // write may take fewer bytes than offered, so the loop goes on from where the last call stopped.
  // When it throws, part of the bytes may already be in the file.
  while (n > 0) {
    const ssize_t put = ::write(fd, bytes, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      FailErrno("cannot write " + path);
    }
    bytes += put;
    n -= static_cast<std::size_t>(put);
  }
}

// Reads up to n bytes, retrying interrupted reads; 0 at the end.
std::size_t ReadSome(int fd, char* buffer, std::size_t n, const std::string& path) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) FailErrno("cannot read " + path);
  }
}

// Refuses, before anything is opened, a name that is there and is no regular file: opening a FIFO
// or a device can wait or do what the device does on an open. nofollow: a link counts as what it
// is, not as what it names.
void RefuseOtherKinds(const std::string& path, bool nofollow) {
  struct stat st {};
  // A name that cannot be looked at passes here: the open that follows then creates it or reports
  // the error.
  if ((nofollow ? lstat(path.c_str(), &st) : stat(path.c_str(), &st)) == 0 && !S_ISREG(st.st_mode)) {
    NotRegular(path, st.st_mode);
  }
}

// Opens with the flags and checks the descriptor itself, should another kind of file have taken
// the name in between.
FileHandle OpenRegular(const std::string& path, int flags, mode_t mode, const char* verb) {
  const bool nofollow = (flags & O_NOFOLLOW) != 0;
  RefuseOtherKinds(path, nofollow);
  // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has taken the name since the
  // check, and O_NOCTTY keeps a terminal from becoming the controlling one. The mode matters only
  // when the flags hold O_CREAT.
  FileHandle file(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode));
  if (!file.IsOpen()) {
    // Saved before lstat, which overwrites errno.
    const int error = errno;
    struct stat st {};
    // With O_NOFOLLOW, ELOOP can mean that the name became a link after the check; it is then
    // reported like a link found beforehand. When links are followed, ELOOP means too many of them
    // and stays an ordinary open error.
    if (nofollow && error == ELOOP && lstat(path.c_str(), &st) == 0) NotRegular(path, st.st_mode);
    Fail(error, std::string("cannot ") + verb + " " + path + ": " + Why(error));
  }
  struct stat st {};
  if (fstat(file.Fd(), &st) != 0) FailErrno("cannot look at " + path);
  // The descriptor can no longer change to another file, so this answer holds for all later use of
  // the handle. On a throw the handle closes itself.
  if (!S_ISREG(st.st_mode)) NotRegular(path, st.st_mode);
  return file;
}

char RandomLetter() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  // sizeof counts the closing NUL: 63 for 62 letters and digits, so the last index is 61, and the
  // distribution includes both of its ends. Each thread has its own generator, so no lock is
  // needed.
  return kLetters[std::uniform_int_distribution<int>(0, sizeof kLetters - 2)(generator)];
}

}  // namespace

// ---- FileHandle ---------------------------------------------------------------------------------

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a move onto itself would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool FileHandle::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  // Given up before the close and whatever its result: closing the same number again could hit a
  // file opened since. A second Close() finds nothing to do and returns true.
  fd_ = -1;
  return ::close(fd) == 0;
}

std::string FileKindText(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a file of an unknown kind";
}

// ---- Files an outside party wrote ---------------------------------------------------------------

FileHandle OpenForReading(const std::string& path, Links links) {
  return OpenRegular(path, O_RDONLY | (links == Links::kRefuse ? O_NOFOLLOW : 0), 0, "open");
}

std::optional<FileHandle> OpenForReadingIfThere(const std::string& path, Links links) {
  try {
    return OpenForReading(path, links);
  } catch (const FileError& e) {
    // Only a missing name counts as not there, which takes in a missing folder on the way and,
    // when links are followed, a link that leads nowhere. Missing permission or another kind of
    // file still throws.
    if (e.code().value() == ENOENT) return std::nullopt;
    throw;
  }
}

std::uint64_t FileSize(const FileHandle& file, const std::string& path) {
  struct stat st {};
  if (fstat(file.Fd(), &st) != 0) FailErrno("cannot look at " + path);
  return static_cast<std::uint64_t>(st.st_size);
}

// Reads at an offset without moving the descriptor's own position. The result is shorter than n
// when the file ends first, and empty when the offset is at or past the end.
std::string ReadAt(const FileHandle& file, std::uint64_t offset, std::size_t n, const std::string& path) {
  std::string bytes(n, '\0');
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(file.Fd(), bytes.data() + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      FailErrno("cannot read " + path);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

BoundedLines::BoundedLines(FileHandle file, std::string path, std::size_t maxBytes)
    : file_(std::move(file)), path_(std::move(path)), maxBytes_(maxBytes), buffer_(kLineBuffer) {}

bool BoundedLines::Fill() {
  if (eof_) return false;
  end_ = ReadSome(file_.Fd(), buffer_.data(), buffer_.size(), path_);
  at_ = 0;
  // A read of 0 bytes is the end, and it is remembered: later calls return false without reading
  // again.
  eof_ = end_ == 0;
  return !eof_;
}

// Gives the next line without its ending, which may be LF, CR or CR LF. A line longer than
// maxBytes_ is cut, but read to its end, so the next call starts at the next line. An empty line
// returns true with empty text; false means that nothing was left.
bool BoundedLines::Next(std::string& line) {
  line.clear();
  cut_ = false;
  bool begun = false;
  for (;;) {
    // At the end of the file, begun tells a last line without an ending, which still counts, from
    // no line at all. For "a\r\n" the second call skips the LF with begun still false, so no empty
    // line follows "a".
    if (at_ == end_ && !Fill()) return begun;
    if (skipLf_) {  // the line before ended with CR: an LF right after it belongs to it
      skipLf_ = false;
      if (buffer_[at_] == '\n') {
        ++at_;
        continue;
      }
    }
    begun = true;
    const char* from = buffer_.data() + at_;
    const char* to = buffer_.data() + end_;
    const char* stop = std::find_if(from, to, [](char c) { return c == '\r' || c == '\n'; });
    const std::size_t length = static_cast<std::size_t>(stop - from);
    // line never grows past maxBytes_, so the subtraction cannot wrap. With a limit of 256 and a
    // line that comes as 200 and then 100 bytes, the second piece keeps 56 and sets cut_.
    const std::size_t keep = std::min(length, maxBytes_ - line.size());
    line.append(from, keep);
    if (keep < length) cut_ = true;
    // The block ended before the line did: the loop fills the buffer again and appends to the same
    // line.
    if (stop == to) {
      at_ = end_;
      continue;
    }
    // The LF of a CR LF may lie in the next block, so it is not looked for here but left to the
    // next call.
    skipLf_ = *stop == '\r';
    at_ = static_cast<std::size_t>(stop - buffer_.data()) + 1;
    return true;
  }
}

// ---- Names the program owns ---------------------------------------------------------------------

FileHandle OpenForAppending(const std::string& path, mode_t mode, Links links) {
  // O_APPEND puts each write at the end of the file as it is then, also when another process has
  // written in between.
  return OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT | (links == Links::kRefuse ? O_NOFOLLOW : 0), mode, "open");
}

FileHandle OpenOwnedFile(const std::string& path) {
  // Opened without O_TRUNC, so the contents survive: RunLock reads the holder's ID from the file
  // when the lock is refused. O_RDWR lets it read and write through the one descriptor.
  FileHandle file = OpenRegular(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0666, "open");
  struct stat st {};
  if (fstat(file.Fd(), &st) != 0) FailErrno("cannot look at " + path);
  if (st.st_nlink != 1) {
    Fail(EMLINK, path + " has " + std::to_string(st.st_nlink) +
                     " names (hard links): it is not used, a write to it would change the other file too");
  }
  return file;
}

FileBeside::FileBeside(std::string finalPath) : finalPath_(std::move(finalPath)) {
  auto [folder, name] = Split(finalPath_);
  finalName_ = name;
  if (finalName_.empty()) Fail(EINVAL, "cannot create a file beside " + finalPath_ + ": it names no file");
  // The folder stays open, and the create, unlink and rename all go through this descriptor, so
  // they act in the same folder even if its path comes to name another one meanwhile.
  folder_ = FileHandle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_.IsOpen()) FailErrno("cannot create a file beside " + finalPath_);
  // Cut from the path as given, so that path_ reads like it: "data/out.csv" gives "data/" and a
  // name such as "data/.out.csv.tmp-Ab3xYz".
  const std::string prefix = finalPath_.substr(0, finalPath_.size() - finalName_.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = "." + finalName_ + ".tmp-";
    for (int i = 0; i < 6; ++i) candidate += RandomLetter();
    // The mode less the umask, as any file opened for writing gets.
    file_ = FileHandle(::openat(folder_.Fd(), candidate.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (file_.IsOpen()) {
      name_ = candidate;
      path_ = prefix + candidate;
      return;
    }
    // O_EXCL makes the open fail with EEXIST when the name is taken, and only then is another name
    // worth a try. Any other error would come back each time.
    if (errno != EEXIST) break;
  }
  FailErrno("cannot create a file beside " + finalPath_);
}

FileBeside::~FileBeside() { Remove(); }

void FileBeside::Remove() {
  file_.Close();
  // An empty name_ means that no temporary file is left to remove, because it was renamed or
  // removed before. That makes Remove() harmless to repeat, and the destructor relies on it.
  if (name_.empty()) return;
  ::unlinkat(folder_.Fd(), name_.c_str(), 0);
  name_.clear();
}

std::optional<struct stat> FileBeside::FinalNameNow() const {
  struct stat st {};
  // A link is described as itself, since the rename would replace the link and not the file it
  // names. Any failure gives nullopt, not only a missing name.
  if (fstatat(folder_.Fd(), finalName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

void FileBeside::Write(std::string_view bytes) { WriteAll(file_.Fd(), bytes.data(), bytes.size(), path_); }

void FileBeside::PutInPlace() {
  try {
    if (name_.empty()) Fail(EBADF, "cannot rename a file beside " + finalPath_ + ": it is gone");
    // Closed before the rename because close can still report a failed write; the old file under
    // the final name then stays as it was.
    if (!file_.Close()) FailErrno("cannot write " + path_);
    if (::renameat(folder_.Fd(), name_.c_str(), folder_.Fd(), finalName_.c_str()) != 0) {
      FailErrno("cannot rename " + path_ + " to " + finalPath_);
    }
    // The temporary name no longer exists after the rename; clearing it keeps the destructor from
    // unlinking it.
    name_.clear();
  } catch (...) {
    Remove();
    throw;
  }
}

std::uint64_t CopyFile(const std::string& source, Links sourceLinks, const std::string& target,
                       const std::function<void(std::string_view piece)>& onBytes) {
  FileHandle in = OpenForReading(source, sourceLinks);
  struct stat from {
  }, to{};
  if (fstat(in.Fd(), &from) != 0) FailErrno("cannot look at " + source);
  // The target's own name is looked at (a link there would be replaced, not written through); a
  // folder on the way may be the source's folder under another name.
  if (lstat(target.c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
    Fail(EINVAL, target + " is " + source + " itself: a file is not copied onto itself");
  }
  // From here on an exception, also one from onBytes, destroys out, which removes the temporary
  // file and leaves the target untouched.
  FileBeside out(target);
  std::vector<char> buffer(kCopyBlock);
  std::uint64_t copied = 0;
  while (const std::size_t got = ReadSome(in.Fd(), buffer.data(), buffer.size(), source)) {
    const std::string_view piece(buffer.data(), got);
    out.Write(piece);
    if (onBytes) onBytes(piece);
    copied += got;
  }
  out.PutInPlace();
  return copied;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Device and inode together name a file, so two paths through links, or two hard links, compare
  // as the same. If either path cannot be looked at, the answer is false.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

unsigned OutputFileMode() {
  // Linux shows the umask without changing it; elsewhere it is read by setting it back at once.
  try {
    BoundedLines status(OpenForReading("/proc/self/status", Links::kFollow), "/proc/self/status", 256);
    for (std::string line; status.Next(line);) {
      // The rest of the line is read as octal, past its leading blanks: a umask of 0022 gives 0666
      // & ~0022 = 0644.
      if (line.rfind("Umask:", 0) == 0) return 0666u & ~static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    }
  } catch (const std::exception&) {
  }
  // The umask belongs to the whole process and can only be read here by changing it, so this is
  // left for when /proc gives no answer.
  mode_t mask = umask(0);
  umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

// ---- Listings -----------------------------------------------------------------------------------

namespace {

// Closes the folder on every path out.
struct OpenFolder {
  DIR* dir;
  ~OpenFolder() {
    if (dir) closedir(dir);
  }
};

}  // namespace

FolderListing ListFolder(const std::string& folder, const std::function<bool(std::string_view name)>& wanted) {
  OpenFolder open{opendir(folder.empty() ? "." : folder.c_str())};
  if (!open.dir) FailErrno("cannot list " + folder);
  FolderListing listing;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It
    // leaves errno alone at the end, so it must be cleared before each call.
    errno = 0;
    const dirent* entry = readdir(open.dir);
    if (!entry) {
      if (errno != 0) FailErrno("cannot list " + folder);
      break;
    }
    const std::string_view name(entry->d_name);
    // The filter comes before the kind, so skipped lists only names the caller asked for.
    if (name == "." || name == ".." || !wanted(name)) continue;
    mode_t mode = DTTOIF(entry->d_type);
    // Some file systems do not give the kind in the entry, so it is looked up, without following a
    // link, as d_type would tell it.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (fstatat(dirfd(open.dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      mode = st.st_mode;
    }
    if (S_ISREG(mode)) {
      listing.names.emplace_back(name);
    } else {
      listing.skipped.push_back({std::string(name), mode});
    }
  }
  // readdir gives names in no set order; sorting by bytes makes the result the same on each run.
  std::sort(listing.names.begin(), listing.names.end());
  std::sort(listing.skipped.begin(), listing.skipped.end(),
            [](const SkippedEntry& a, const SkippedEntry& b) { return a.name < b.name; });
  return listing;
}

FolderListing FilesBeginningWith(const std::string& folder, std::string_view prefix) {
  return ListFolder(folder, [prefix](std::string_view name) { return name.starts_with(prefix); });
}

void NoteSkipped(const FolderListing& listing, const std::string& folder, const SkippedNote& note) {
  if (!note) return;
  // "in" and "in/" both give "in/"; an empty folder, which ListFolder reads as the current one,
  // adds nothing.
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const SkippedEntry& e : listing.skipped) {
    note(prefix + e.name + " is " + FileKindText(e.mode) + ", not a regular file: skipped");
  }
}

// ---- Streams ------------------------------------------------------------------------------------

FileStreamBuffer::FileStreamBuffer(FileHandle file, std::size_t bufferBytes)
    : file_(std::move(file)), buffer_(std::max<std::size_t>(bufferBytes, 1)) {
  // The read area starts empty, so the first read calls underflow, and the write area starts as
  // the whole buffer. Both lie over the same bytes, so one object serves either reading or
  // writing, not both.
  setg(buffer_.data(), buffer_.data(), buffer_.data());
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// An error here goes unreported, so a writer calls Finish() first. For a reader the write area is
// empty and nothing is written.
FileStreamBuffer::~FileStreamBuffer() { Drain(); }

bool FileStreamBuffer::Drain() {
  if (pptr() == pbase()) return !failed_;
  try {
    if (!failed_) WriteAll(file_.Fd(), pbase(), static_cast<std::size_t>(pptr() - pbase()), "a file");
  } catch (const FileError&) {
    failed_ = true;
  }
  // Emptied after a failure too: the bytes are dropped and not tried again, since part of them may
  // already be written. failed_ stays set, so later output fails as well.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return !failed_;
}

bool FileStreamBuffer::Finish() {
  bool ok = Drain();
  // Close() stands first so that it runs even when Drain() failed.
  ok = file_.Close() && ok;
  return ok;
}

// A read error throws: the stream then sets its badbit, which tells it from the end of the file.
FileStreamBuffer::int_type FileStreamBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::size_t got = ReadSome(file_.Fd(), buffer_.data(), buffer_.size(), "a file");
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return got == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

std::streamsize FileStreamBuffer::xsgetn(char* out, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    const std::streamsize buffered = egptr() - gptr();
    if (buffered > 0) {
      const std::streamsize take = std::min(buffered, n - done);
      std::memcpy(out + done, gptr(), static_cast<std::size_t>(take));
      gbump(static_cast<int>(take));
      done += take;
      continue;
    }
    // The buffer is empty at this point, so a large rest can be read straight into the caller's
    // memory without upsetting the order. With a buffer of 65536 and 10 bytes in it, a request for
    // 100000 copies the 10 and reads the other 99990 directly.
    if (static_cast<std::size_t>(n - done) >= buffer_.size()) {
      const std::size_t got = ReadSome(file_.Fd(), out + done, static_cast<std::size_t>(n - done), "a file");
      if (got == 0) break;
      done += static_cast<std::streamsize>(got);
      continue;
    }
    if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
  }
  return done;
}

FileStreamBuffer::int_type FileStreamBuffer::overflow(int_type c) {
  // Called when the buffer is full. Once drained it has room for c, because the constructor makes
  // it at least one byte long.
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  // c may be the end-of-file value, which only asks for a drain; not_eof turns it into another
  // value, so that success does not look like failure.
  return traits_type::not_eof(c);
}

std::streamsize FileStreamBuffer::xsputn(const char* bytes, std::streamsize n) {
  if (static_cast<std::size_t>(n) < buffer_.size()) return std::streambuf::xsputn(bytes, n);
  // Bytes already buffered must reach the file before the large piece that goes past the buffer.
  if (!Drain()) return 0;
  try {
    WriteAll(file_.Fd(), bytes, static_cast<std::size_t>(n), "a file");
  } catch (const FileError&) {
    failed_ = true;
    return 0;
  }
  return n;
}

// Hands the bytes to the system but does not force them to the disk; -1 makes the stream's flush
// set its badbit.
int FileStreamBuffer::sync() { return Drain() ? 0 : -1; }

InputFile::InputFile(FileHandle file, std::size_t bufferBytes)
    : std::istream(nullptr), buffer_(std::move(file), bufferBytes) {
  // The base class is built before buffer_, so it starts without a buffer, which sets its badbit.
  // Setting the buffer here also clears that state.
  rdbuf(&buffer_);
}

OutputFile::OutputFile(FileHandle file, std::size_t bufferBytes)
    : std::ostream(nullptr), buffer_(std::move(file), bufferBytes) {
  rdbuf(&buffer_);
}

bool OutputFile::Finish() {
  const bool ok = buffer_.Finish();
  if (!ok) setstate(std::ios::badbit);
  // good() brings in errors that the stream met earlier, even when the last drain and the close
  // went well.
  return ok && good();
}

}  // namespace edi::platform
