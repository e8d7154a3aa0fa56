#pragma once
// A buffer of bytes that grows without clearing what it adds, for the pieces of a conversion: its
// bytes are written before they are read.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace edi::cii {

class ByteBuffer {
 public:
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t capacity() const { return capacity_; }

  // Room for at least n bytes, the first `keep` bytes kept; grows by half again at least, so that
  // growing byte by byte costs few copies.
  char* Reserve(std::size_t n, std::size_t keep) {
    if (n > capacity_) Grow(std::max(n, capacity_ + capacity_ / 2), keep);
    return data_.get();
  }
  // Gives the memory back when it holds more than `most` bytes (after a piece that needed much).
  void ShrinkTo(std::size_t most) {
    if (capacity_ > most) {
      data_.reset();
      capacity_ = 0;
    }
  }

 private:
  void Grow(std::size_t n, std::size_t keep) {
    std::unique_ptr<char[]> bigger(new char[n]);
    if (keep > 0) std::memcpy(bigger.get(), data_.get(), std::min(keep, capacity_));
    data_ = std::move(bigger);
    capacity_ = n;
  }

  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

}  // namespace edi::cii
