// The encoder's output buffer: large writes in the background, in order.
#include "cii/OutputBuffer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace edi::cii {

OutputBuffer::~OutputBuffer() {
  try {
    Finish();
  } catch (...) {
  }
}

void OutputBuffer::Grow(std::size_t n) { bytes_.resize(std::max(used_ + n, kWriteSize + kWriteSize / 4)); }

void OutputBuffer::WriteWhenFull() {
  if (used_ < kWriteSize) return;
  // The earlier write still reads spare_, so it must end before the swap; a failure of it is
  // thrown here.
  Wait();
  std::swap(bytes_, spare_);
  // The count goes to the task by value, because used_ already counts the next buffer while the
  // write runs.
  std::size_t n = std::exchange(used_, 0);
  writing_ = std::async(std::launch::async, [this, n] { out_.write(spare_.data(), static_cast<std::streamsize>(n)); });
}

void OutputBuffer::Finish() {
  Wait();
  out_.write(bytes_.data(), static_cast<std::streamsize>(used_));
  used_ = 0;
  if (!out_) throw std::runtime_error("cannot write the output file");
}

void OutputBuffer::Wait() {
  // get() rethrows what the task threw.
  if (writing_.valid()) writing_.get();
  if (!out_) throw std::runtime_error("cannot write the output file");
}

}  // namespace edi::cii
