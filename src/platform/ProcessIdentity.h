#pragma once
// Which process wrote a run's events, told apart from a later process that was given the same ID:
// the process ID and a text naming this start of it (the computer's boot and the process's start
// time), so that a run whose process is gone can be known for one.
#include <sys/types.h>

#include <string>

namespace edi::platform {

struct ProcessIdentity {
  pid_t id = 0;
  std::string start;  // "boot ID/start time in clock ticks"; empty where the system does not tell
};

ProcessIdentity ThisProcess();

// True only when no process of that identity runs on this computer any more: the computer was
// started again since (another boot), no process has the ID, the process of that ID started at
// another time (the ID was given again), or it has ended and waits to be reaped. A process of
// another user counts as there; an identity without an ID is never called gone.
bool ProcessIsGone(const ProcessIdentity& process);

}  // namespace edi::platform
