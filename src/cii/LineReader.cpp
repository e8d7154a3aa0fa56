// The line reader of local data files: chunks of the stream cut at CR and CR LF.
#include "cii/LineReader.h"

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
  const char* start = buffer_.data() + begin_;
  const void* cr = std::memchr(start, '\r', end_ - begin_);
  if (!cr) return false;
  auto len = static_cast<std::size_t>(static_cast<const char*>(cr) - start);
  line = std::string_view(start, len);
  begin_ += len + 1;
  skipLf_ = true;
  return true;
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
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  in_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
  std::streamsize got = in_.gcount();
  if (in_.bad()) throw std::runtime_error("cannot read the local file");
  end_ += static_cast<std::size_t>(got);
  if (got == 0 || in_.eof()) eof_ = true;
}

}  // namespace edi::cii
