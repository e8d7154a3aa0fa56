#pragma once
// Reading a CII file: a forward-only byte source, the data bytes of the message blocks across
// block boundaries, element lengths, and the two searches in the EDI layout that find the row of
// a tag or a group start just read.
//
// Reading past the end of the input never yields bytes: the block routines throw CiiEndOfInput,
// ReadRawBytes reports it through its result. A storage mode other than "S", "M" or space has no
// block size; such a group is rejected (SetStorageMode), never read.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cii/Definitions.h"
#include "platform/ErrorLog.h"

namespace edi::cii {

// The input ended where more bytes were needed.
class CiiEndOfInput : public std::runtime_error {
 public:
  explicit CiiEndOfInput(std::uint64_t offset)
      : std::runtime_error("the CII input ends at byte " + std::to_string(offset)), offset_(offset) {}
  std::uint64_t Offset() const { return offset_; }

 private:
  std::uint64_t offset_;
};

// Input that cannot be read as a CII file; Code() is the error-log code that describes it.
class CiiReadError : public std::runtime_error {
 public:
  CiiReadError(ResultCode code, const std::string& what) : std::runtime_error(what), code_(code) {}
  ResultCode Code() const { return code_; }

 private:
  ResultCode code_;
};

// A CII file, or bytes in memory, read strictly forward through a buffer.
class CiiInput {
 public:
  // Opens the file for reading; throws std::runtime_error when it cannot be opened.
  static std::unique_ptr<CiiInput> OpenFile(const std::string& path);
  // Reads the bytes in place; they must outlive the input.
  explicit CiiInput(std::string_view bytes);
  ~CiiInput();
  CiiInput(const CiiInput&) = delete;
  CiiInput& operator=(const CiiInput&) = delete;

  // The next byte (0-255), or -1 at the end of the input.
  int Get() {
    if (pos_ == end_ && !Fill()) return -1;
    ++offset_;
    return static_cast<unsigned char>(*pos_++);
  }
  // Up to n bytes into out; returns how many were read (fewer only at the end of the input).
  std::size_t Read(char* out, std::size_t n);
  // Up to n of the next bytes without consuming them (n at most kPeekLimit).
  std::string_view Peek(std::size_t n);
  // Bytes consumed so far.
  std::uint64_t Offset() const { return offset_; }
  // A file read from its byte offset on (a place an earlier reading of it gave); Offset() is then
  // that offset. False when the input is no file or the place cannot be reached.
  bool SeekTo(std::uint64_t offset);
  // The next n bytes in place, when the buffer holds them: true, and out views them until the
  // next read. False (nothing consumed) when they would have to be read first.
  bool TakeInPlace(std::size_t n, std::string_view& out) {
    if (static_cast<std::size_t>(end_ - pos_) < n) return false;
    out = std::string_view(pos_, n);
    pos_ += n;
    offset_ += n;
    return true;
  }

  static constexpr std::size_t kPeekLimit = 4096;

 private:
  CiiInput() = default;
  bool Fill();

  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  std::uint64_t offset_ = 0;
};

class BlockReader {
 public:
  // The log receives code 9 for invalid length bytes; it may be null (nothing is logged).
  BlockReader(CiiInput& input, platform::ErrorLog* log) : input_(input), log_(log) {}

  // The storage mode of the group being read; false (and the mode is not taken) when it is not
  // "S", "M" or space.
  bool SetStorageMode(char mode);
  char StorageMode() const { return storageMode_; }
  // 32000 or 250 by the storage mode; throws CiiReadError (code 10) when no valid mode was set.
  std::int32_t BlockDataSize() const;

  // Data bytes of the current block not yet read; 0 or less: the next byte is a block indicator.
  std::int32_t remainingInBlock = 0;

  // The next data byte; at the end of a block the next block's indicator is read and dropped.
  // Throws CiiEndOfInput at the end of the input.
  std::uint8_t ReadBlockByte() {
    if (remainingInBlock > 0) {
      const int b = input_.Get();
      if (b >= 0) {
        --remainingInBlock;
        return static_cast<std::uint8_t>(b);
      }
    }
    return ReadBlockByteAcross();
  }
  // The next n data bytes into out, across block boundaries. Throws CiiEndOfInput.
  void ReadBlockBytes(std::uint8_t* out, std::size_t n);
  // The same as a view: into the input's buffer when the bytes lie in the current block and the
  // buffer holds them (valid until the next read), else copied into scratch.
  std::string_view ReadBlockView(std::size_t n, std::vector<std::uint8_t>& scratch);
  // An element length: one byte 0-239, or 0xF2 and two bytes big-endian. Any other byte logs
  // code 9 (the conversion result is kept) and gives 0. Each byte read is subtracted from
  // *messageBytes when given. Throws CiiEndOfInput.
  std::int32_t ReadElementLength(std::int64_t* messageBytes = nullptr);
  // Reads count bytes straight from the input (no block handling), counting count down per byte.
  // Returns true when the input ended before count reached 0.
  bool ReadRawBytes(std::uint8_t* out, std::int32_t& count);

  CiiInput& Input() { return input_; }
  std::uint64_t Offset() const { return input_.Offset(); }

 private:
  // ReadBlockByte at the end of a block or of the input.
  std::uint8_t ReadBlockByteAcross();

  CiiInput& input_;
  platform::ErrorLog* log_;
  char storageMode_ = 0;  // 0 until a valid mode is set
};

// Search in the EDI layout from position (1-based; 0 counts as 1) for a row of the given level
// whose ItemNo is itemNo. Rows of a greater level are passed over; a row of a smaller level or the
// end of the layout ends the search as not found. On a match position is set to the row.
bool FindItemByTag(const RecordLayout& layout, std::int32_t& position, std::int32_t itemNo, std::int32_t level);
// The same for a group row (Attribute "M") of the given level; when extended, the strict numeric
// value of its MultiDetailNo must also equal number. A MultiDetailNo that is no number (when it
// has to be compared) throws CiiReadError (code 16).
bool FindGroup(const RecordLayout& layout, std::int32_t& position, std::int32_t level, bool extended,
               std::int32_t number);

}  // namespace edi::cii
