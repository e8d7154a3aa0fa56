// The stop flag set by SIGTERM and SIGINT.
#include "platform/StopSignals.h"

#include <csignal>

namespace edi::platform {

namespace {

// Keeps the first stop signal in a flag that the handler sets and the work polls; later signals
// leave it unchanged.
volatile std::sig_atomic_t stopSignal = 0;

void NoteStop(int signal) {
  if (stopSignal == 0) stopSignal = signal;
}

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
  // Without this flag, a blocking read interrupted by the signal could fail with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool StopRequested() { return stopSignal != 0; }

int StopSignal() { return stopSignal; }

}  // namespace edi::platform
