// The encoding workers: pieces handed out in file order, encoded at once, written back in order.
#include "cii/WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace edi::cii {

unsigned AvailableCores() {
  static const unsigned cores = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      int n = CPU_COUNT(&set);
      if (n > 0) return static_cast<unsigned>(n);
    }
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1u;
  }();
  return cores;
}

unsigned WorkerCount(unsigned cap) {
  unsigned n = AvailableCores();
  if (const char* env = std::getenv("EDI_THREADS"); env && *env) {
    char* end = nullptr;
    unsigned long v = std::strtoul(env, &end, 10);
    if (*end == '\0' && env[0] >= '0' && env[0] <= '9' && v >= 1)
      n = static_cast<unsigned>(std::min<unsigned long>(n, v));
  }
  if (cap > 0) n = std::min(n, cap);
  return n;
}

WorkerPool::WorkerPool(std::ostream& out, unsigned workers, PoolLimits limits)
    : out_(out), workers_(std::max(1u, workers)), limits_(limits) {
  // The same pieces for any number of workers: one being read, the others encoded or waiting for
  // an earlier one to be written.
  std::size_t pieces = workers_ == 1 ? 1 : PoolLimits::kPieces;
  for (std::size_t i = 0; i < pieces; ++i) {
    tasks_.push_back(std::make_unique<EncodeTask>());
    free_.push_back(tasks_.back().get());
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    quit_ = true;
    WakeAll();
    orderMoved_.notify_all();
  }
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

EncodeTask* WorkerPool::Acquire() {
  std::unique_lock lock(mutex_);
  taskFreed_.wait(lock, [&] { return stopped_ || (!free_.empty() && inputHeld_ <= limits_.inputBudget); });
  if (stopped_) return nullptr;
  EncodeTask* task = free_.front();
  free_.pop_front();
  lock.unlock();
  task->Reset(limits_.pieceKeepBytes);
  return task;
}

void WorkerPool::Submit(EncodeTask* task, bool last) {
  const bool here = workers_ == 1 || (threads_.empty() && last);
  bool skip;
  // A waiting worker is woken only when no worker is encoding or the pieces queue up: a worker
  // that finishes takes the next piece without waiting, so as many workers stay at work as the
  // reading side keeps busy, and the others sleep instead of being woken for every piece.
  {
    std::lock_guard lock(mutex_);
    task->encoded = false;
    order_.push_back(task);
    inputHeld_ += task->input.capacity();
    skip = stopped_;
    if (!here) {
      queue_.push_back(task);
      if (threads_.empty()) Start();
      if (busy_ == 0 || queue_.size() > 1) WakeOne();
    }
  }
  if (here) {
    if (!skip) task->Encode(callerWork_, this, limits_.flushBytes);
    Completed(task);
  }
}

void WorkerPool::WakeOne() {
  if (waiting_.empty()) return;
  Sleeper* s = waiting_.back();
  waiting_.pop_back();
  s->woken = true;
  s->wake.notify_one();
}

void WorkerPool::WakeAll() {
  while (!waiting_.empty()) WakeOne();
}

void WorkerPool::Start() {
  threads_.reserve(workers_);
  busy_ = workers_;  // each counts itself out when it first waits
  for (unsigned i = 0; i < workers_; ++i) {
    sleepers_.push_back(std::make_unique<Sleeper>());
    threads_.emplace_back([this, s = sleepers_.back().get()] { Work(*s); });
  }
}

void WorkerPool::Work(Sleeper& self) {
  BodyWork work;  // each worker's own message body
  for (;;) {
    EncodeTask* task;
    bool skip;
    {
      std::unique_lock lock(mutex_);
      while (queue_.empty() && !quit_) {
        --busy_;
        self.woken = false;
        waiting_.push_back(&self);
        self.wake.wait(lock, [&] { return self.woken; });
        ++busy_;
      }
      if (quit_) return;
      task = queue_.front();
      queue_.pop_front();
      skip = stopped_;  // what follows a stop is dropped unwritten
    }
    if (!skip) task->Encode(work, this, limits_.flushBytes);
    Completed(task);
  }
}

bool WorkerPool::Flush(EncodeTask& task) {
  std::unique_lock lock(mutex_);
  orderMoved_.wait(lock, [&] { return stopped_ || (order_.front() == &task && !writing_); });
  if (stopped_) return false;
  writing_ = true;
  lock.unlock();
  bool written = WriteOutput(&task);
  task.outputSize = 0;
  lock.lock();
  writing_ = false;
  orderMoved_.notify_all();
  return written;
}

void WorkerPool::Completed(EncodeTask* task) {
  std::unique_lock lock(mutex_);
  task->encoded = true;
  if (writing_) return;  // the thread writing now will come to it
  writing_ = true;
  while (!order_.empty() && order_.front()->encoded) {
    EncodeTask* next = order_.front();
    order_.pop_front();
    bool drop = stopped_;
    lock.unlock();
    if (!drop) Write(next);
    lock.lock();
    inputHeld_ -= next->input.capacity();
    // The piece that stopped the conversion is kept for the caller to read.
    if (next != stoppedAt_) free_.push_back(next);
    taskFreed_.notify_all();
  }
  writing_ = false;
  orderMoved_.notify_all();
  taskFreed_.notify_all();
}

bool WorkerPool::WriteOutput(EncodeTask* task) {
  try {
    out_.write(task->output.data(), static_cast<std::streamsize>(task->outputSize));
    if (!out_) throw std::runtime_error("cannot write the output file");
    return true;
  } catch (...) {
    std::lock_guard lock(mutex_);
    writeError_ = std::current_exception();
    stopped_ = true;
    return false;
  }
}

void WorkerPool::Write(EncodeTask* task) {
  if (!WriteOutput(task)) return;
  if (task->Stops()) {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    stoppedAt_ = task;
  }
}

void WorkerPool::Finish() {
  {
    std::unique_lock lock(mutex_);
    taskFreed_.wait(lock, [&] { return order_.empty() && !writing_; });
    quit_ = true;
    WakeAll();
  }
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

}  // namespace edi::cii
