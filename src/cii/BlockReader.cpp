// The byte source of a CII file, the data bytes across blocks, element lengths and layout searches.
#include "cii/BlockReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/InputProgress.h"
#include "cii/CiiFormat.h"
#include "platform/SafeFile.h"

namespace edi::cii {
namespace {

// Reads a CII file in two layers and searches record layouts by level. CiiInput hands out bytes
// from a file buffer or from memory and keeps the running offset. BlockReader draws on it and
// hides the one indicator byte before each block, counting down remainingInBlock so that a value
// may run on into the next block. SetStorageMode must have accepted a mode before a block is
// begun, because the mode gives the block's data size.
constexpr std::size_t kFileBuffer = 1 << 16;

}  // namespace

// ---- CiiInput -----------------------------------------------------------------------------------

std::unique_ptr<CiiInput> CiiInput::OpenFile(const std::string& path) {
  // Only a regular file, opened without waiting: a FIFO or a device never holds the reading.
  platform::FileHandle file;
  try {
    file = platform::OpenForReading(path, platform::Links::kFollow);
  } catch (const platform::FileError& e) {
    throw std::runtime_error(e.NotRegular() ? e.what() : "cannot open " + path);
  }
  std::FILE* f = fdopen(file.Fd(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  // The stream owns the descriptor from here on; it is released only after fdopen succeeded, so on
  // a failure it still belongs to file.
  file.Release();
  std::unique_ptr<CiiInput> in(new CiiInput());
  in->file_ = f;
  // The extra kPeekLimit bytes leave room for a full kFileBuffer read behind the unread bytes that
  // Peek makes Fill keep.
  in->buffer_.resize(kFileBuffer + kPeekLimit);
  in->pos_ = in->end_ = in->buffer_.data();
  return in;
}

CiiInput::CiiInput(std::string_view bytes) : pos_(bytes.data()), end_(bytes.data() + bytes.size()) {}

CiiInput::~CiiInput() {
  if (file_) std::fclose(file_);
}

// Moves what is left to the front of the buffer and reads more behind it; false when nothing
// new could be read.
bool CiiInput::Fill() {
  if (!file_) return false;
  std::size_t left = static_cast<std::size_t>(end_ - pos_);
  // The two ranges may overlap, hence memmove. Views that Peek gave out earlier no longer hold
  // after this.
  if (left > 0 && pos_ != buffer_.data()) std::memmove(buffer_.data(), pos_, left);
  std::size_t got = std::fread(buffer_.data() + left, 1, buffer_.size() - left, file_);
  CountInputBytes(got);
  pos_ = buffer_.data();
  end_ = pos_ + left + got;
  return got > 0;
}

bool CiiInput::SeekTo(std::uint64_t offset) {
  if (!file_ || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  // Drops the buffered bytes, which belong to the old place, so that the next read fills from the
  // new one.
  pos_ = end_ = buffer_.data();
  offset_ = offset;
  return true;
}

std::size_t CiiInput::Read(char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (pos_ == end_ && !Fill()) break;
    std::size_t take = std::min(n - done, static_cast<std::size_t>(end_ - pos_));
    std::memcpy(out + done, pos_, take);
    pos_ += take;
    done += take;
  }
  offset_ += done;
  return done;
}

std::string_view CiiInput::Peek(std::size_t n) {
  // The cap guarantees Fill free space to read into. Fewer than n bytes come back near the end of
  // the input, and offset_ does not move.
  n = std::min(n, kPeekLimit);
  while (static_cast<std::size_t>(end_ - pos_) < n && Fill()) {
  }
  return std::string_view(pos_, std::min(n, static_cast<std::size_t>(end_ - pos_)));
}

// ---- BlockReader --------------------------------------------------------------------------------

bool BlockReader::SetStorageMode(char mode) {
  if (cii::BlockDataSize(mode) == 0) return false;
  storageMode_ = mode;
  return true;
}

std::int32_t BlockReader::BlockDataSize() const {
  std::size_t size = storageMode_ == 0 ? 0 : cii::BlockDataSize(storageMode_);
  if (size == 0) {
    throw CiiReadError(kXmlBadStorageMode, "the storage mode is not \"S\", \"M\" or a space");
  }
  return static_cast<std::int32_t>(size);
}

std::uint8_t BlockReader::ReadBlockByteAcross() {
  if (remainingInBlock <= 0) {
    // The size is fetched first, so a bad mode throws before the indicator is consumed. A block is
    // opened only when a byte of it is wanted, so data may end exactly where a block ends.
    std::int32_t size = BlockDataSize();
    if (input_.Get() < 0) throw CiiEndOfInput(input_.Offset());  // the block indicator
    remainingInBlock = size;
  }
  int b = input_.Get();
  if (b < 0) throw CiiEndOfInput(input_.Offset());
  --remainingInBlock;
  return static_cast<std::uint8_t>(b);
}

void BlockReader::ReadBlockBytes(std::uint8_t* out, std::size_t n) {
  char* dest = reinterpret_cast<char*>(out);
  while (n > 0) {
    if (remainingInBlock <= 0) {
      std::int32_t size = BlockDataSize();
      if (input_.Get() < 0) throw CiiEndOfInput(input_.Offset());
      remainingInBlock = size;
    }
    // With 10 bytes left in the block and n = 25, this takes 10; the next turn steps over one
    // indicator byte and takes the other 15, if the block holds that many.
    std::size_t take = std::min(n, static_cast<std::size_t>(remainingInBlock));
    if (input_.Read(dest, take) != take) throw CiiEndOfInput(input_.Offset());
    remainingInBlock -= static_cast<std::int32_t>(take);
    dest += take;
    n -= take;
  }
}

std::string_view BlockReader::ReadBlockView(std::size_t n, std::vector<std::uint8_t>& scratch) {
  std::string_view in;
  // Bytes that lie within the current block can be viewed without a copy. Otherwise they are
  // gathered in scratch, and the view then holds only until scratch is changed.
  if (n > 0 && remainingInBlock > 0 && n <= static_cast<std::size_t>(remainingInBlock) && input_.TakeInPlace(n, in)) {
    remainingInBlock -= static_cast<std::int32_t>(n);
    return in;
  }
  scratch.resize(n);
  if (n > 0) ReadBlockBytes(scratch.data(), n);
  return std::string_view(reinterpret_cast<const char*>(scratch.data()), n);
}

std::int32_t BlockReader::ReadElementLength(std::int64_t* messageBytes) {
  auto count = [&] {
    if (messageBytes) --*messageBytes;
  };
  std::uint8_t b = ReadBlockByte();
  count();
  // Up to 239 the byte is the length itself. 0xF2 announces two more, high byte first: F2 01 2C is
  // 1 * 256 + 44 = 300 and takes three off messageBytes. Another value is logged, if there is a
  // log, and gives 0.
  if (b <= 239) return b;
  if (b == 0xF2) {
    std::uint8_t hi = ReadBlockByte();
    count();
    std::uint8_t lo = ReadBlockByte();
    count();
    return hi * 256 + lo;
  }
  if (log_) log_->Write(kXmlInvalidLength, "");
  return 0;
}

bool BlockReader::ReadRawBytes(std::uint8_t* out, std::int32_t& count) {
  if (count <= 0) return false;
  std::size_t got = input_.Read(reinterpret_cast<char*>(out), static_cast<std::size_t>(count));
  // What remains in count is what the input could not supply: 10 asked and 7 read leaves 3 and
  // returns true, while a full read returns false.
  count -= static_cast<std::int32_t>(got);
  return count != 0;
}

// ---- Layout searches ----------------------------------------------------------------------------

namespace {

bool IsGroupRow(const RecordFormatRow& row) { return row.attribute.size() == 1 && row.attribute[0] == 'M'; }

template <typename Match>
bool Search(const RecordLayout& layout, std::int32_t& position, std::int32_t level, Match match) {
  const auto rows = static_cast<std::int64_t>(layout.size());
  // Positions count from 1 and the row at position is itself tried, so a caller that wants the
  // next match must step past the last one. Deeper rows are skipped, a shallower row ends the
  // search, and position changes only on a match.
  for (std::int64_t i = std::max<std::int32_t>(position, 1); i <= rows; ++i) {
    const RecordFormatRow& row = layout[static_cast<std::size_t>(i - 1)];
    if (row.level < level) return false;
    if (row.level == level && match(row)) {
      position = static_cast<std::int32_t>(i);
      return true;
    }
  }
  return false;
}

}  // namespace

bool FindItemByTag(const RecordLayout& layout, std::int32_t& position, std::int32_t itemNo, std::int32_t level) {
  return Search(layout, position, level,
                [&](const RecordFormatRow& row) { return row.itemNo == itemNo && !IsGroupRow(row); });
}

bool FindGroup(const RecordLayout& layout, std::int32_t& position, std::int32_t level, bool extended,
               std::int32_t number) {
  return Search(layout, position, level, [&](const RecordFormatRow& row) {
    if (!IsGroupRow(row)) return false;
    // Without extended the first group row of the level matches and number is ignored.
    if (!extended) return true;
    double value;
    try {
      value = MultiDetailValue(row.multiDetailNo);
    } catch (const FormatError&) {
      // A bad number stops the search with an error even if a later row would match.
      throw CiiReadError(kXmlBadMultiDetailNo, "the multi-detail number \"" + row.multiDetailNo + "\" is not a number");
    }
    return value == number;
  });
}

}  // namespace edi::cii
