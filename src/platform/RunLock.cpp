// The lock file of the batch run: flock on it, this process's ID inside.
#include "platform/RunLock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/SafeFile.h"

namespace edi::platform {

namespace {

// The process ID written in the lock file; 0 when there is none.
pid_t ReadHolder(int fd) {
  char buffer[32] = {};
  ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return 0;
  return static_cast<pid_t>(std::strtol(buffer, nullptr, 10));
}

}  // namespace

RunLock::RunLock(std::string path) : path_(std::move(path)) {
  // Never through a link and never a file with another name: the lock file is emptied and
  // written, and must not take another file with it.
  int fd = -1;
  try {
    fd = OpenOwnedFile(path_).Release();
  } catch (const FileError& e) {
    refusal_ = std::string("the lock file cannot be opened: ") + e.what();
    return;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    holder_ = ReadHolder(fd);
    close(fd);
    if (error == EWOULDBLOCK) {
      heldByAnother_ = true;
      refusal_ = "another run holds " + path_ + (holder_ > 0 ? " (process " + std::to_string(holder_) + ")" : "");
    } else {
      refusal_ = "the lock file " + path_ + " cannot be locked: " + std::strerror(error);
    }
    return;
  }
  // The ID only helps the message of a refused run; the lock itself is what counts.
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid.data(), pid.size(), 0);
  fd_ = fd;
}

RunLock::~RunLock() {
  if (fd_ < 0) return;
  (void)!ftruncate(fd_, 0);
  close(fd_);  // releases the lock
}

}  // namespace edi::platform
