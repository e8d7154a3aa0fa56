#pragma once
// The encoder's output, collected and handed to the stream in large writes.
#include <cstddef>
#include <cstring>
#include <future>
#include <ostream>
#include <string>
#include <string_view>

namespace edi::cii {

// Collects the output and hands it to the stream in large writes, each done in the background
// while the next buffer fills; what was collected is written also when a failure ends the
// conversion. Only the background write touches the stream while it runs. The buffers are used
// up to a count of their own, so that room is made without filling it first.
class OutputBuffer {
 public:
  static constexpr std::size_t kWriteSize = 4 << 20;

  OutputBuffer(std::string& bytes, std::string& spare, std::ostream& out) : bytes_(bytes), spare_(spare), out_(out) {}
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  char* Room(std::size_t n) {
    if (used_ + n > bytes_.size()) Grow(n);
    return bytes_.data() + used_;
  }
  void Commit(std::size_t n) { used_ += n; }
  void Append(std::string_view b) {
    std::memcpy(Room(b.size()), b.data(), b.size());
    Commit(b.size());
  }
  // Starts the background write once a large piece has been collected.
  void WriteWhenFull();
  // Writes what is left and waits for it; throws when the stream has failed.
  void Finish();

 private:
  void Grow(std::size_t n);
  void Wait();

  std::string& bytes_;
  std::string& spare_;
  std::ostream& out_;
  std::size_t used_ = 0;
  std::future<void> writing_;
};

}  // namespace edi::cii
