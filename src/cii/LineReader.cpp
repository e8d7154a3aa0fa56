// The line reader of local data files: pieces of the stream cut at CR, CR LF and LF.
#include "cii/LineReader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/InputProgress.h"

namespace edi::cii {
namespace {

// The first CR or LF in [p, end), or end: sixteen bytes at a time where the processor can.
const char* FindLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int marks = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (marks != 0) return p + __builtin_ctz(static_cast<unsigned>(marks));
  }
#endif
  while (p < end && *p != '\r' && *p != '\n') ++p;
  return p;
}

}  // namespace

LineReader::LineReader(std::istream& in, std::size_t pieceBytes)
    : in_(in), pieceBytes_(std::max<std::size_t>(pieceBytes, 1)) {}

bool LineReader::ReadPiece(ByteBuffer& buffer) {
  if (tooLong_) return false;
  const std::size_t at = carry_.size();
  char* data = buffer.Reserve(at + (eof_ ? 0 : pieceBytes_), 0);
  if (at > 0) std::memcpy(data, carry_.data(), at);
  carry_.clear();
  buffer_ = &buffer;
  begin_ = scanned_ = 0;
  end_ = at;
  handedOut_ = false;
  if (!eof_) ReadMore(pieceBytes_);
  return end_ > 0;
}

void LineReader::ReadMore(std::size_t n) {
  char* data = buffer_->Reserve(end_ + n, end_);
  in_.read(data + end_, static_cast<std::streamsize>(n));
  auto got = static_cast<std::size_t>(in_.gcount());
  if (in_.bad()) throw std::runtime_error("cannot read the local file");
  bytesRead_ += got;
  CountInputBytes(got);
  if (got < n || in_.eof()) eof_ = true;
  end_ += got;
}

bool LineReader::NextLine(std::string_view& line) {
  if (tooLong_) return false;
  if (skipLf_ && begin_ < end_) {
    if (buffer_->data()[begin_] == '\n') ++begin_;
    skipLf_ = false;
  }
  for (;;) {
    const char* data = buffer_->data();
    const char* at = FindLineEnd(data + std::max(begin_, scanned_), data + end_);
    const auto length = static_cast<std::size_t>(at - (data + begin_));
    if (length > kMaxLineBytes) {
      tooLong_ = true;
      return false;
    }
    if (at < data + end_) {
      line = std::string_view(data + begin_, length);
      begin_ += length + 1;
      scanned_ = begin_;
      skipLf_ = *at == '\r';
      handedOut_ = true;
      return true;
    }
    if (eof_) {
      if (length == 0) return false;
      line = std::string_view(data + begin_, length);
      begin_ = scanned_ = end_;
      handedOut_ = true;
      return true;
    }
    if (handedOut_) {
      carry_.assign(data + begin_, length);
      begin_ = scanned_ = end_;
      return false;
    }
    // Nothing of the piece handed out yet: the line is read on into it.
    scanned_ = end_;
    ReadMore(pieceBytes_);
  }
}

}  // namespace edi::cii
