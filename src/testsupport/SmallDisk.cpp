// A small tmpfs in a child's own mount namespace.
#include "testsupport/SmallDisk.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace edi::test {

namespace {

// Forks a child that mounts the tmpfs in its own namespace and runs body there; the result comes
// back as the exit status. This status is kept for a failed mount, so the parent can tell that
// from a result of body.
constexpr int kNoMount = 77;

}  // namespace

std::optional<int> InSmallTmpfs(const std::string& folder, std::size_t bytes, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    const std::string options = "size=" + std::to_string(bytes);
    // The mounts are made private first; where they are shared, the tmpfs would otherwise spread
    // beyond the child.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      _exit(kNoMount);
    }
    int status = 1;
    try {
      status = body();
    } catch (...) {
      status = 1;
    }
    // A body that itself returns 77 is reported as 1. _exit skips the exit handlers and stream
    // buffers inherited from the parent, which would otherwise run or be written twice.
    _exit(status == kNoMount ? 1 : status);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // A child ended by a signal gives 128 plus its number, such as 137 for SIGKILL (9).
  if (!WIFEXITED(status)) return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WEXITSTATUS(status) == kNoMount) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace edi::test
