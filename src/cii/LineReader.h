#pragma once
// Lines of a local data file, read from a stream in large chunks.
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

namespace edi::cii {

// Splits a stream into lines ending at CR, CR LF or LF. Lines are handed out as views of the buffer,
// valid until it is refilled; beforeRefill() runs first each time, so that a caller holding views
// can use them up.
class LineReader {
 public:
  static constexpr std::size_t kReadChunk = 4 << 20;

  explicit LineReader(std::istream& in);

  template <typename BeforeRefill>
  bool Next(std::string_view& line, BeforeRefill&& beforeRefill) {
    for (;;) {
      if (TakeLine(line)) return true;
      if (eof_) return TakeLast(line);
      beforeRefill();
      Fill();
    }
  }

 private:
  bool TakeLine(std::string_view& line);
  bool TakeLast(std::string_view& line);
  void Fill();
  // The position of the next c at or after begin_, end_ when there is none.
  std::size_t Next(char c, std::size_t& cached) const;

  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

  std::istream& in_;
  std::string buffer_;
  std::size_t begin_ = 0, end_ = 0;
  std::size_t nextCr_ = kUnknown, nextLf_ = kUnknown;
  bool skipLf_ = false;
  bool eof_ = false;
};

}  // namespace edi::cii
