#pragma once
// Lines of a local data file, read from a stream in pieces.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace edi::cii {

// Reads a stream in pieces and cuts them into lines ending at CR, CR LF or LF; the last line of
// the stream needs no line end. A line never spans two pieces: the unfinished line at the end of
// a piece comes again at the start of the next one.
class LineReader {
 public:
  LineReader(std::istream& in, std::size_t pieceBytes);

  // Reads the next piece into the front of buffer, behind the unfinished line of the piece before
  // (the buffer may be longer than the piece). False when nothing is left. Throws
  // std::runtime_error when the stream cannot be read.
  bool ReadPiece(std::string& buffer);
  // The next complete line of the piece last read, as a view of its buffer (valid while the buffer
  // is unchanged); false at the end of the piece.
  bool NextLine(std::string_view& line);
  // True once the stream has been read to its end.
  bool AtEnd() const { return eof_; }
  // Bytes of the stream read so far.
  std::uint64_t BytesRead() const { return bytesRead_; }

 private:
  // The position of the next c at or after begin_, end_ when there is none.
  std::size_t Next(char c, std::size_t& cached) const;

  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

  std::istream& in_;
  std::size_t pieceBytes_;
  std::string carry_;  // the unfinished line of the last piece
  const char* data_ = nullptr;
  std::size_t begin_ = 0, end_ = 0;
  std::size_t nextCr_ = kUnknown, nextLf_ = kUnknown;
  bool skipLf_ = false;  // the last line ended with CR: an LF that follows belongs to it
  bool eof_ = false;
  std::uint64_t bytesRead_ = 0;
};

}  // namespace edi::cii
