#pragma once
// One batch run at a time per base folder: an exclusive lock on a lock file, held while the run
// goes on and released by the system when the process ends, however it ends, so a crashed run
// leaves no lock behind.
#include <sys/types.h>
#include <string>

namespace edi::platform {

class RunLock {
 public:
  // Takes the lock on the file (created when missing) without waiting, and writes this process's
  // ID into it. Held() tells whether it was taken; when not, Refusal() says why in words (held by
  // another process, with its ID when known, or the file cannot be opened).
  explicit RunLock(std::string path);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  // Not taken because another holds it (not because the file cannot be opened or locked).
  bool HeldByAnother() const { return heldByAnother_; }
  const std::string& Refusal() const { return refusal_; }
  const std::string& Path() const { return path_; }
  // The process that holds the lock when this one could not take it; 0 when not known.
  pid_t Holder() const { return holder_; }

 private:
  std::string path_;
  int fd_ = -1;
  pid_t holder_ = 0;
  bool heldByAnother_ = false;
  std::string refusal_;
};

}  // namespace edi::platform
