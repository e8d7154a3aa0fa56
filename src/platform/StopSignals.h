#pragma once
// SIGTERM and SIGINT as a request to stop: the process keeps running and the work asks
// StopRequested() at its next step, so that it can end its outside program and close its records
// before it exits.
namespace edi::platform {

// Catches SIGTERM and SIGINT from now on (system calls they interrupt are restarted).
void CatchStopSignals();
// True once one of them has arrived.
bool StopRequested();
// The first of them that arrived; 0 when none has.
int StopSignal();

}  // namespace edi::platform
