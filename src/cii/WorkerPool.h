#pragma once
// The workers of one conversion: a fixed set of threads for the whole file that encode pieces of
// it while the next piece is read, each piece into its own output, written in file order.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "cii/EncodeTask.h"

namespace edi::cii {

// The cores this process may run on (read once); at least 1.
unsigned AvailableCores();
// The workers of a conversion: the cores available, lowered to EDI_THREADS (when it holds a
// whole number from 1) and to cap (when not 0).
unsigned WorkerCount(unsigned cap);

// What a conversion holds in memory, whatever the number of workers: a fixed number of pieces,
// each of them keeping at most pieceKeepBytes of input and of output between pieces and
// writing its output out (in file order) beyond flushBytes; and no further piece read while the
// pieces in the workers' hands hold more than inputBudget bytes of input (long lines).
struct PoolLimits {
  static constexpr std::size_t kPieces = 16;
  std::size_t pieceKeepBytes = 4 << 20;
  std::size_t flushBytes = 2 << 20;
  std::size_t inputBudget = 16 << 20;
};

class WorkerPool : private OutputFlush {
 public:
  // With one worker every piece is encoded and written by the caller of Submit (one piece). The
  // threads of several workers start with the first piece that is not the last one.
  WorkerPool(std::ostream& out, unsigned workers, PoolLimits limits = {});
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // A piece to fill (Reset), waiting while every piece is in the workers' hands or they hold
  // more input than the budget; null once a piece has stopped the conversion.
  EncodeTask* Acquire();
  // Hands the filled piece to the workers; `last`: no piece follows.
  void Submit(EncodeTask* task, bool last);
  // Waits until every piece handed over is written or dropped.
  void Finish();

  // The piece that stopped the conversion (nothing after it was written), null when none.
  const EncodeTask* StoppedAt() const { return stoppedAt_; }
  // A failure of the output stream; nothing after it was written.
  std::exception_ptr WriteError() const { return writeError_; }

 private:
  // Each worker's own wake-up: a worker that runs out of pieces waits on its own condition, and
  // the one woken for a new piece is the one that waited last (its caches are the warmest; the
  // others stay asleep instead of taking turns).
  struct Sleeper {
    std::condition_variable wake;
    bool woken = false;
  };

  void Work(Sleeper& self);
  void Start();
  // Wakes the worker that began waiting last, if any is waiting (under the lock).
  void WakeOne();
  void WakeAll();
  // A piece is encoded: writes every piece that is next in order and encoded.
  void Completed(EncodeTask* task);
  // Writes what the piece holds; false (the conversion stopped) when the stream fails.
  bool WriteOutput(EncodeTask* task);
  void Write(EncodeTask* task);
  // A piece being encoded writes what it holds so far once every piece before it is written.
  bool Flush(EncodeTask& task) override;

  std::ostream& out_;
  const unsigned workers_;
  const PoolLimits limits_;
  std::vector<std::unique_ptr<EncodeTask>> tasks_;
  std::vector<std::thread> threads_;
  BodyWork callerWork_;  // for pieces encoded by the caller

  std::mutex mutex_;
  std::condition_variable taskFreed_;
  std::condition_variable orderMoved_;              // the first piece not written, or writing_, changed
  std::vector<std::unique_ptr<Sleeper>> sleepers_;  // one per thread
  std::vector<Sleeper*> waiting_;                   // workers waiting for a piece, the last one last
  std::deque<EncodeTask*> free_, queue_;
  std::deque<EncodeTask*> order_;  // handed over and not yet written, in file order
  std::size_t inputHeld_ = 0;      // input bytes of the pieces handed over
  bool writing_ = false;           // a thread is writing pieces in order
  unsigned busy_ = 0;              // workers not waiting for a piece
  bool stopped_ = false;
  bool quit_ = false;
  const EncodeTask* stoppedAt_ = nullptr;
  std::exception_ptr writeError_;
};

}  // namespace edi::cii
