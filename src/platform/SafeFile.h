#pragma once
// The one way the programs open files. Two kinds of file are told apart:
//
// - Names the program owns (the run lock, temporary and output files, archive copies, the file of
//   send method W, the logs): never opened through a symbolic link, and a new file is created
//   exclusively beside its final name and takes that name (by a rename) only when it is whole, so
//   that a reader finds the old file or the whole new one, never a piece.
// - Files an outside party wrote (status files, local files, the transfer package's status file
//   and log, archived files, the settings): opened without waiting (a FIFO does not hold the
//   open), taken only when the descriptor is a regular file, and read with a bound that fits
//   what is wanted (lines cut to a length, a record at an offset), so that no file can make the
//   program wait or grow.
//
// Listings take regular files only and say what else they met, so that the caller can log it.
// Failures throw FileError, whose text names the file and says why in words.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace edi::platform {

// A file that cannot be used as asked: the system's error code, and what() the reason in words
// alone ("/srv/edi/out/x.LOC is a FIFO, not a regular file").
class FileError : public std::system_error {
 public:
  FileError(int error, std::string reason, bool notRegular = false)
      : std::system_error(error, std::generic_category()), reason_(std::move(reason)), notRegular_(notRegular) {}
  const char* what() const noexcept override { return reason_.c_str(); }
  // The name is there, but is no regular file (a link, a FIFO, a device, a folder).
  bool NotRegular() const { return notRegular_; }

 private:
  std::string reason_;
  bool notRegular_;
};

// An open descriptor, closed when it goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int Fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Closes it now; false (errno set) when the system reported an error on the close.
  bool Close();
  // Gives up the descriptor, which the caller closes.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Whether a path's last component may be a symbolic link to what is wanted.
enum class Links {
  kFollow,  // the path is a setting or the choice of whoever wrote the file
  kRefuse,  // a name the program found or made itself: a link there was put there by someone else
};

// What a file of this mode is, in words ("a symbolic link", "a FIFO", "a folder", ...).
std::string FileKindText(mode_t mode);

// ---- Files an outside party wrote ---------------------------------------------------------------

// Opens a regular file for reading without waiting. Throws FileError when it cannot be
// opened or is no regular file (a FIFO, a device, a folder; with Links::kRefuse also a link).
FileHandle OpenForReading(const std::string& path, Links links);
// The same; nullopt when nothing has the name.
std::optional<FileHandle> OpenForReadingIfThere(const std::string& path, Links links);

// The size of an open file in bytes.
std::uint64_t FileSize(const FileHandle& file, const std::string& path);
// Up to n bytes from offset on; fewer only where the file ends.
std::string ReadAt(const FileHandle& file, std::uint64_t offset, std::size_t n, const std::string& path);

// The lines of a file, ending at CR, LF or CR LF (the last one needs no end), each cut to at most
// maxBytes: the rest of a longer line is read past, not kept. The file is read in pieces of a
// fixed size, so memory stays the same whatever the file holds.
class BoundedLines {
 public:
  BoundedLines(FileHandle file, std::string path, std::size_t maxBytes);

  // The next line without its end; false at the end of the file. Throws FileError when
  // the file cannot be read.
  bool Next(std::string& line);
  // Whether the line Next gave last was longer than maxBytes.
  bool WasCut() const { return cut_; }

 private:
  bool Fill();

  FileHandle file_;
  std::string path_;
  std::size_t maxBytes_;
  std::vector<char> buffer_;
  std::size_t at_ = 0, end_ = 0;
  bool eof_ = false, skipLf_ = false, cut_ = false;
};

// ---- Names the program owns ---------------------------------------------------------------------

// Opens a file to append to (a log, an output file), created when missing with mode (less the
// umask). Only a regular file, and never through a link unless links is Links::kFollow (a file
// the operator named on the command line). Throws FileError.
FileHandle OpenForAppending(const std::string& path, mode_t mode = 0666, Links links = Links::kRefuse);
// Opens the file to read and write, created when missing (the run lock). Never through a link,
// and only a regular file that has no other name: a write must never reach a file that a hard
// link makes look like this one. Throws FileError.
FileHandle OpenOwnedFile(const std::string& path);

// A new file beside its final name ("." + name + ".tmp-XXXXXX" in the same folder), created
// exclusively with the mode of a new output file, which takes the final name only by
// PutInPlace. Every step works within the folder as it was opened (openat, renameat), so that
// neither the file nor its folder can be swapped for a link in between. Removed when it goes
// unless it was put in place.
class FileBeside {
 public:
  // Throws FileError when the file cannot be made.
  explicit FileBeside(std::string finalPath);
  ~FileBeside();
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

  int Fd() const { return file_.Fd(); }
  const std::string& Path() const { return path_; }
  const std::string& FinalPath() const { return finalPath_; }
  // What the final name is now (lstat: a link is a link); nullopt when nothing has it.
  std::optional<struct stat> FinalNameNow() const;
  // Writes all of the bytes. Throws FileError.
  void Write(std::string_view bytes);
  // Closes the file and gives it the final name, replacing a file
  // of that name (a link there is replaced itself; what it names stays as it is). Throws
  // FileError; the file beside is removed then and the final name left as it was.
  void PutInPlace();

 private:
  void Remove();

  FileHandle folder_;
  FileHandle file_;
  std::string finalPath_, finalName_, path_, name_;
};

// Copies source to target through a file beside target that takes its name only when whole
// (an older target stays as it was when the copy fails), and hands every piece copied to
// onBytes (when set). Refuses, before anything is written, a target that is the source itself
// (the same device and inode: the same name, a hard link, or a folder that is the source's
// folder under another name). Returns the bytes copied; throws FileError.
std::uint64_t CopyFile(const std::string& source, Links sourceLinks, const std::string& target,
                       const std::function<void(std::string_view piece)>& onBytes = {});

// Whether two paths name one file or folder (links followed); false when either is not there.
bool SameFile(const std::string& a, const std::string& b);

// The mode a new output file gets: readable and writable as the process's umask allows
// (0666 & ~umask), as a file opened for writing would be.
unsigned OutputFileMode();

// ---- Listings -----------------------------------------------------------------------------------

struct SkippedEntry {
  std::string name;
  mode_t mode = 0;  // its kind (S_IFLNK, S_IFIFO, ...; FileKindText names it)
};

struct FolderListing {
  std::vector<std::string> names;     // the regular files, sorted
  std::vector<SkippedEntry> skipped;  // the other entries that were wanted, sorted by name
};

// The entries of a folder whose names are wanted (asked of each name as the folder lists it,
// before anything else is done with the entry, so that a folder that holds many other files is
// walked quickly): the regular files, and apart from them whatever else had a wanted name
// (links, FIFOs, folders, devices), which is never followed or opened. Throws FileError
// when the folder cannot be listed.
FolderListing ListFolder(const std::string& folder, const std::function<bool(std::string_view name)>& wanted);
// The entries whose names begin with prefix.
FolderListing FilesBeginningWith(const std::string& folder, std::string_view prefix);

// Gets, in words, each entry a listing skipped (the operational log of a run); empty: nobody.
using SkippedNote = std::function<void(const std::string& text)>;
// Tells note of every skipped entry of the listing: "<folder>/<name> is a FIFO, not a regular
// file: skipped".
void NoteSkipped(const FolderListing& listing, const std::string& folder, const SkippedNote& note);

// ---- Streams ------------------------------------------------------------------------------------

// A stream buffer over an open file, for reading or for writing (appending), with a buffer of its
// own; large reads and writes go past the buffer.
class FileStreamBuffer : public std::streambuf {
 public:
  FileStreamBuffer(FileHandle file, std::size_t bufferBytes);
  ~FileStreamBuffer() override;
  // Writes what is buffered and closes the file; false when a write or the close failed.
  bool Finish();

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* out, std::streamsize n) override;
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize n) override;
  int sync() override;

 private:
  bool Drain();

  FileHandle file_;
  std::vector<char> buffer_;
  bool failed_ = false;
};

// A file read through a FileStreamBuffer.
class InputFile : public std::istream {
 public:
  explicit InputFile(FileHandle file, std::size_t bufferBytes = 1 << 16);

 private:
  FileStreamBuffer buffer_;
};

// A file written through a FileStreamBuffer.
class OutputFile : public std::ostream {
 public:
  explicit OutputFile(FileHandle file, std::size_t bufferBytes = 1 << 18);
  // Writes what is buffered and closes the file; false when anything written did not reach it.
  bool Finish();

 private:
  FileStreamBuffer buffer_;
};

}  // namespace edi::platform
