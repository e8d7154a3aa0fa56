// Folder listings by name prefix, and output files written beside their final name.
#include "platform/Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace edi::platform {

namespace {

// Closes the folder on every path out.
struct OpenFolder {
  // Null when opendir failed; the destructor then has nothing to close, and FilesBeginningWith
  // throws.
  DIR* dir;
  ~OpenFolder() {
    if (dir) closedir(dir);
  }
};

bool IsRegularFile(int folderFd, const dirent* entry) {
  // The type that readdir delivers usually settles the matter without a system call. Only links,
  // and entries whose file system reports no type, cost an fstatat.
  if (entry->d_type == DT_REG) return true;
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  // Flag 0 follows a link, so a link to a regular file counts, while one whose target is gone
  // makes fstatat fail and is left out. The name is resolved against the open folder, not the
  // current one.
  return fstatat(folderFd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> FilesBeginningWith(const std::string& folder, std::string_view prefix) {
  OpenFolder open{opendir(folder.empty() ? "." : folder.c_str())};
  if (!open.dir) throw std::system_error(errno, std::generic_category(), "cannot list " + folder);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart; a
    // value left by an earlier call would pass for a failure.
    errno = 0;
    const dirent* entry = readdir(open.dir);
    if (!entry) {
      if (errno != 0) throw std::system_error(errno, std::generic_category(), "cannot list " + folder);
      break;
    }
    const std::string_view name(entry->d_name);
    if (!name.starts_with(prefix)) continue;
    // The view points into readdir's own entry, which the next call may overwrite, so a name that
    // is kept is copied here.
    if (IsRegularFile(dirfd(open.dir), entry)) names.emplace_back(name);
  }
  // readdir promises no order; sorting by bytes makes the result the same on every call.
  std::sort(names.begin(), names.end());
  return names;
}

unsigned OutputFileMode() {
  // Linux shows the umask without changing it; elsewhere it is read by setting it back at once.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The value is octal, and stoul skips the blank before it: "Umask: 0022" gives 0666 & ~0022 =
    // 0644.
    if (line.rfind("Umask:", 0) == 0) return 0666u & ~static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
  }
  mode_t mask = umask(0);
  umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

bool GiveOutputFileMode(int fd) { return fchmod(fd, static_cast<mode_t>(OutputFileMode())) == 0; }

std::string CreateFileBeside(const std::string& finalPath) {
  const std::size_t slash = finalPath.rfind('/');
  // The slash stays with the folder, so "out/a.txt" gives "out/" and "a.txt", and the new file
  // begins with "out/.a.txt.tmp-". Being in the same folder lets the later rename work within one
  // file system.
  const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  std::string path = folder + "." + name + ".tmp-XXXXXX";
  // mkstemp writes the name it chose over the X's, so from here on path names the real file.
  int fd = mkstemp(path.data());
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create a file beside " + finalPath);
  const bool moded = GiveOutputFileMode(fd);
  // Saved at once, since close and unlink may change errno before the exception is built. It means
  // something only when moded is false.
  const int modeError = errno;
  close(fd);
  if (!moded) {
    unlink(path.c_str());
    throw std::system_error(modeError, std::generic_category(), "cannot set the mode of " + path);
  }
  return path;
}

void WriteFileWhole(const std::string& path, const std::string& bytes) {
  const std::string beside = CreateFileBeside(path);
  {
    std::ofstream out(beside, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing flushes what is still buffered, so a full disk may show only now; the stream is
    // therefore tested after the close.
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(beside, ignored);
      throw std::system_error(EIO, std::generic_category(), "cannot write " + beside);
    }
  }
  std::error_code ec;
  // On the same file system rename replaces an existing file in one step, so a reader finds either
  // the old content or the new.
  std::filesystem::rename(beside, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(beside, ignored);
    throw std::system_error(ec, "cannot rename " + beside + " to " + path);
  }
}

}  // namespace edi::platform
