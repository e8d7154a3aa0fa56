// The line reader of local data files: pieces of the stream cut at CR, CR LF and LF.
#include "cii/LineReader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/InputProgress.h"

namespace edi::cii {

LineReader::LineReader(std::istream& in, std::size_t pieceBytes)
    : in_(in), pieceBytes_(std::max<std::size_t>(pieceBytes, 1)) {}

bool LineReader::ReadPiece(std::string& buffer) {
  // The buffer only grows (its bytes are not cleared first); the piece is its first end_ bytes.
  // A line longer than a piece doubles what is read, so that it is not copied again and again.
  const std::size_t at = carry_.size();
  const std::size_t want = eof_ ? 0 : std::max(pieceBytes_, at);
  if (buffer.size() < at + want) buffer.resize(at + want);
  std::memcpy(buffer.data(), carry_.data(), at);
  carry_.clear();
  std::size_t got = 0;
  if (!eof_) {
    in_.read(buffer.data() + at, static_cast<std::streamsize>(want));
    got = static_cast<std::size_t>(in_.gcount());
    if (in_.bad()) throw std::runtime_error("cannot read the local file");
    bytesRead_ += got;
    CountInputBytes(got);
    if (got < want || in_.eof()) eof_ = true;
  }
  data_ = buffer.data();
  begin_ = 0;
  end_ = at + got;
  nextCr_ = nextLf_ = kUnknown;
  return end_ > 0;
}

bool LineReader::NextLine(std::string_view& line) {
  if (skipLf_ && begin_ < end_) {
    if (data_[begin_] == '\n') ++begin_;
    skipLf_ = false;
  }
  if (begin_ >= end_) return false;
  std::size_t cr = Next('\r', nextCr_);
  std::size_t lf = Next('\n', nextLf_);
  std::size_t at = std::min(cr, lf);
  if (at == end_) {
    if (eof_) {
      line = std::string_view(data_ + begin_, end_ - begin_);
      begin_ = end_;
      return true;
    }
    carry_.assign(data_ + begin_, end_ - begin_);
    begin_ = end_;
    return false;
  }
  line = std::string_view(data_ + begin_, at - begin_);
  begin_ = at + 1;
  skipLf_ = at == cr;
  return true;
}

std::size_t LineReader::Next(char c, std::size_t& cached) const {
  // A position found earlier stays valid until the reader passes it; end_ means none before
  // the end of the piece.
  if (cached == kUnknown || cached < begin_) {
    const void* found = std::memchr(data_ + begin_, c, end_ - begin_);
    cached = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data_) : end_;
  }
  return cached;
}

}  // namespace edi::cii
