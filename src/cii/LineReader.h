#pragma once
// Lines of a local data file, read from a stream in pieces.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "cii/ByteBuffer.h"

namespace edi::cii {

// Reads a stream in pieces and cuts them into lines ending at CR, CR LF or LF; the last line of
// the stream needs no line end. A line never spans two pieces: the unfinished line at the end of
// a piece comes again at the start of the next one, and a line longer than a piece is read on
// into the piece that holds its start. A line longer than kMaxLineBytes is not read: reading
// stops where it begins (TooLong), so that memory stays bounded whatever the input.
class LineReader {
 public:
  // The longest line read (its line end not counted): far beyond any record a layout describes
  // (a message body, all of a record's elements, holds less than 10 MB).
  static constexpr std::size_t kMaxLineBytes = std::size_t{8} << 20;

  LineReader(std::istream& in, std::size_t pieceBytes);

  // Starts the next piece in buffer: the unfinished line of the piece before, then up to
  // pieceBytes read behind it. False when nothing is left or a line was too long. Throws
  // std::runtime_error when the stream cannot be read.
  bool ReadPiece(ByteBuffer& buffer);
  // The next complete line of the piece, as a view of its buffer (valid while the buffer is
  // unchanged); false at the end of the piece, or where a line longer than kMaxLineBytes begins.
  // Until it hands out the first line of a piece it may read on into the piece's buffer.
  bool NextLine(std::string_view& line);
  // True once the stream has been read to its end, or a line was too long.
  bool AtEnd() const { return eof_ || tooLong_; }
  // A line longer than kMaxLineBytes began after the last line handed out; nothing after it is read.
  bool TooLong() const { return tooLong_; }
  // Bytes of the stream read so far.
  std::uint64_t BytesRead() const { return bytesRead_; }
  // Where in the stream the line after the last one handed out begins (a line too long, say).
  std::uint64_t LineStart() const { return bytesRead_ - (end_ - begin_); }

 private:
  // Reads up to n bytes more behind the piece.
  void ReadMore(std::size_t n);

  std::istream& in_;
  std::size_t pieceBytes_;
  std::string carry_;  // the unfinished line of the last piece (at most a piece)
  ByteBuffer* buffer_ = nullptr;
  std::size_t begin_ = 0, end_ = 0;
  std::size_t scanned_ = 0;  // no line end lies in [begin_, scanned_)
  bool handedOut_ = false;   // a line of this piece has been handed out
  bool skipLf_ = false;      // the last line ended with CR: an LF that follows belongs to it
  bool eof_ = false;
  bool tooLong_ = false;
  std::uint64_t bytesRead_ = 0;
};

}  // namespace edi::cii
