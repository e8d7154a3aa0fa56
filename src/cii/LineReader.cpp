// The line reader of local data files: chunks of the stream cut at CR, CR LF and LF.
#include "cii/LineReader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace edi::cii {

LineReader::LineReader(std::istream& in) : in_(in) { buffer_.resize(kReadChunk); }

bool LineReader::TakeLine(std::string_view& line) {
  if (skipLf_ && begin_ < end_) {
    if (buffer_[begin_] == '\n') ++begin_;
    skipLf_ = false;
  }
  if (begin_ >= end_) return false;
  std::size_t cr = Next('\r', nextCr_);
  std::size_t lf = Next('\n', nextLf_);
  std::size_t at = std::min(cr, lf);
  if (at == end_) return false;
  line = std::string_view(buffer_.data() + begin_, at - begin_);
  begin_ = at + 1;
  skipLf_ = at == cr;
  return true;
}

std::size_t LineReader::Next(char c, std::size_t& cached) const {
  // A position found earlier stays valid until the reader passes it; end_ means none before
  // the end of what has been read.
  if (cached == kUnknown || cached < begin_) {
    const void* found = std::memchr(buffer_.data() + begin_, c, end_ - begin_);
    cached = found ? static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data()) : end_;
  }
  return cached;
}

bool LineReader::TakeLast(std::string_view& line) {
  if (begin_ >= end_) return false;
  line = std::string_view(buffer_.data() + begin_, end_ - begin_);
  begin_ = end_;
  return true;
}

void LineReader::Fill() {
  // Keep the unfinished line at the front; grow when one line fills the whole buffer.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  nextCr_ = nextLf_ = kUnknown;
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  in_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
  std::streamsize got = in_.gcount();
  if (in_.bad()) throw std::runtime_error("cannot read the local file");
  end_ += static_cast<std::size_t>(got);
  if (got == 0 || in_.eof()) eof_ = true;
}

}  // namespace edi::cii
