// The CII encoder: local records into message groups, item by item from the layouts.
#include "cii/Encoder.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <array>
#include <cstdint>
#include <exception>
#include <future>
#include <thread>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/InputProgress.h"

namespace edi::cii {
namespace {

constexpr std::size_t kKeyCharacters = 39;
constexpr std::size_t kReadChunk = 4 << 20;
constexpr std::int32_t kFirstExtendedItemNo = 240;
// Records of one group are encoded in slices at the same time: at most kBatchRecords wait, a slice
// has at least kMinSliceRecords, and there are at most kMaxSlices.
constexpr std::size_t kBatchRecords = 8192;
constexpr std::size_t kMinSliceRecords = 256;
constexpr unsigned kMaxSlices = 4;

// The bytes of characters first .. last (1-based, inclusive) of a Shift-JIS text.
std::string_view Characters(std::string_view s, std::size_t first, std::size_t last) {
  std::size_t i = 0, ch = 1, begin = s.size();
  while (i < s.size() && ch <= last) {
    if (ch == first) begin = i;
    i += (IsSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
    ++ch;
  }
  if (begin >= s.size()) return {};
  return s.substr(begin, i - begin);
}

// Splits a stream into lines ending at CR or CR LF, reading in large chunks. Lines are handed out
// as views of the buffer, valid until it is refilled; beforeRefill() runs first each time.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in) { buffer_.resize(kReadChunk); }

  template <typename BeforeRefill>
  bool Next(std::string_view& line, BeforeRefill&& beforeRefill) {
    for (;;) {
      if (skipLf_ && begin_ < end_) {
        if (buffer_[begin_] == '\n') ++begin_;
        skipLf_ = false;
      }
      if (begin_ < end_) {
        const char* start = buffer_.data() + begin_;
        const void* cr = std::memchr(start, '\r', end_ - begin_);
        if (cr) {
          auto len = static_cast<std::size_t>(static_cast<const char*>(cr) - start);
          line = std::string_view(start, len);
          begin_ += len + 1;
          skipLf_ = true;
          return true;
        }
      }
      if (eof_) {
        if (begin_ < end_) {
          line = std::string_view(buffer_.data() + begin_, end_ - begin_);
          begin_ = end_;
          return true;
        }
        return false;
      }
      beforeRefill();
      Fill();
    }
  }

 private:
  void Fill() {
    // Keep the unfinished line at the front; grow when one line fills the whole buffer.
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    in_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
    std::streamsize got = in_.gcount();
    CountInputBytes(static_cast<std::uint64_t>(got));
    if (in_.bad()) throw std::runtime_error("cannot read the local file");
    end_ += static_cast<std::size_t>(got);
    if (got == 0 || in_.eof()) eof_ = true;
  }

  std::istream& in_;
  std::string buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool skipLf_ = false;
  bool eof_ = false;
};

bool IsGroupRow(const RecordFormatRow& row) { return row.Attribute == "M"; }

// Blanks only (half-width and ideographic); a line that starts with another byte is not.
bool IsBlankLine(std::string_view line) {
  if (!line.empty() && line[0] != ' ' && static_cast<unsigned char>(line[0]) != 0x81) return false;
  return TrimBlanks(SjisView(line)).empty();
}

}  // namespace

LocalRecord SplitRecord(std::string_view line) {
  // A key of single-byte characters only is its first 39 bytes.
  std::size_t n = std::min(line.size(), kKeyCharacters);
  std::uint64_t high = 0;
  std::size_t k = 0;
  for (std::uint64_t w; k + 8 <= n; k += 8) {
    std::memcpy(&w, line.data() + k, 8);
    high |= w;
  }
  for (; k < n; ++k) high |= static_cast<unsigned char>(line[k]);
  if ((high & 0x8080808080808080ull) == 0) return LocalRecord{line.substr(0, n), SjisView(line.substr(n))};
  std::size_t i = 0, ch = 0;
  while (i < line.size() && ch < kKeyCharacters) {
    i += (IsSjisLeadByte(static_cast<unsigned char>(line[i])) && i + 1 < line.size()) ? 2 : 1;
    ++ch;
  }
  return LocalRecord{line.substr(0, i), SjisView(line.substr(i))};
}

CiiEncoder::CiiEncoder(DefinitionSource& definitions, platform::ErrorLog& log, LocalClock clock)
    : definitions_(definitions), log_(log), clock_(std::move(clock)), work_(1) {}

void CiiEncoder::EncodeFile(const std::string& localPath, const std::string& outputPath) {
  std::ifstream in(localPath, std::ios::binary);
  if (!in.is_open()) throw std::runtime_error("cannot open the local file " + localPath);
  std::ofstream out(outputPath, std::ios::binary | std::ios::app);
  if (!out.is_open()) throw std::runtime_error("cannot open the output file " + outputPath);
  EncodeStream(in, out);
  out.flush();
  if (!out) throw std::runtime_error("cannot write the output file " + outputPath);
}

// Collects the output and hands it to the stream in large writes, each done in the background
// while the next buffer fills; what was collected is written also when a failure ends the
// conversion. Only the background write touches the stream while it runs. The buffers are used
// up to a count of their own, so that room is made without filling it first.
class OutputBuffer {
 public:
  OutputBuffer(std::string& bytes, std::string& spare, std::ostream& out) : bytes_(bytes), spare_(spare), out_(out) {}
  ~OutputBuffer() {
    try {
      Finish();
    } catch (...) {
    }
  }
  char* Room(std::size_t n) {
    if (used_ + n > bytes_.size()) bytes_.resize(std::max(used_ + n, kReadChunk + kReadChunk / 4));
    return bytes_.data() + used_;
  }
  void Commit(std::size_t n) { used_ += n; }
  void Append(std::string_view b) {
    std::memcpy(Room(b.size()), b.data(), b.size());
    Commit(b.size());
  }
  void WriteWhenFull() {
    if (used_ < kReadChunk) return;
    Wait();
    std::swap(bytes_, spare_);
    std::size_t n = std::exchange(used_, 0);
    writing_ = std::async(std::launch::async, [this, n] { out_.write(spare_.data(), static_cast<std::streamsize>(n)); });
  }
  // Writes what is left and waits for it; throws when the stream has failed.
  void Finish() {
    Wait();
    out_.write(bytes_.data(), static_cast<std::streamsize>(used_));
    used_ = 0;
    if (!out_) throw std::runtime_error("cannot write the output file");
  }

 private:
  void Wait() {
    if (writing_.valid()) writing_.get();
    if (!out_) throw std::runtime_error("cannot write the output file");
  }

  std::string& bytes_;
  std::string& spare_;
  std::ostream& out_;
  std::size_t used_ = 0;
  std::future<void> writing_;
};

bool CiiEncoder::EncodeStream(std::istream& in, std::ostream& out) {
  LineReader reader(in);
  OutputBuffer buffer(output_, outputSpare_, out);
  batch_.clear();
  std::string previousKey;
  bool groupOpen = false;
  bool stopped = false;  // by a logged error while the waiting records were encoded
  std::string_view line;
  // The waiting records are views of the reader's buffer: they are encoded before it moves.
  auto beforeRefill = [&] { stopped = stopped || !EncodeBatch(buffer); };
  while (reader.Next(line, beforeRefill)) {
    if (stopped) return false;
    if (IsBlankLine(line)) continue;
    LocalRecord record = SplitRecord(line);
    if (record.key != previousKey) {
      if (!EncodeBatch(buffer)) return false;
      if (groupOpen) {
        buffer.Append(MessageGroupTrailer(messageCount_).View());
      } else {
        groupOpen = true;
      }
      previousKey.assign(record.key);
      if (!BeginGroup(record.key, buffer)) return false;
    }
    ++messageCount_;
    batch_.push_back(record.data);
    if (batch_.size() >= kBatchRecords && !EncodeBatch(buffer)) return false;
    buffer.WriteWhenFull();
  }
  if (stopped || !EncodeBatch(buffer)) return false;
  if (groupOpen) buffer.Append(MessageGroupTrailer(messageCount_).View());
  buffer.Finish();
  return true;
}

bool CiiEncoder::BeginGroup(std::string_view key, OutputBuffer& out) {
  std::string infoKind = FromSjis(Characters(key, 6, 9));
  std::string ownCode = FromSjis(Characters(key, 16, 27));
  std::string partnerCode = FromSjis(Characters(key, 28, 39));
  last_ = GroupSummary{};
  last_.infoKind = infoKind;

  std::optional<MessageGroupInfo> info = definitions_.GroupInfo(partnerCode, ownCode, infoKind);
  if (!info) {
    log_.Write(kNoGroupInfo, "", 0);
    return false;
  }
  last_.bpid = info->BPID.value_or("");
  MessageGroupHeader& header = SharedHeader();
  header.Fill(*info, clock_());
  const std::string& bpid = *info->BPID;  // Fill has failed on a null BPID

  std::optional<FormatInfo> format = definitions_.Format(infoKind, bpid);
  if (!format) {
    log_.Write(kNoFormatInfo, "", 0);
    return false;
  }
  last_.storageMode = format->StorageMode;
  std::optional<RecordLayout> edi = definitions_.Layout('E', infoKind, bpid);
  if (!edi) {
    log_.Write(kNoEdiLayout, "", 0);
    return false;
  }
  std::optional<RecordLayout> local = definitions_.Layout('L', infoKind, bpid);
  if (!local) {
    log_.Write(kNoLocalLayout, "", 0);
    return false;
  }
  out.Append(header.View());
  messageCount_ = 0;
  UseDefinitions(FormatDefinition{std::move(*format), std::move(*edi), std::move(*local)}, header);
  return true;
}

void CiiEncoder::UseDefinitions(FormatDefinition definition, const MessageGroupHeader& header) {
  definition_ = std::move(definition);
  modes_ = MakeFieldModes(definition_.Format.SingleByteSet, header.Code8(), header.Code16());
  storageMode_ = header.StorageMode();
  Prepare();
}

void CiiEncoder::Prepare() {
  const RecordLayout& e = definition_.EdiLayout;
  const RecordLayout& l = definition_.LocalLayout;
  plan_.assign(e.size(), ItemPlan{});
  for (std::size_t h = 0; h < e.size(); ++h) {
    ItemPlan& p = plan_[h];
    if (h < l.size()) {
      p.stride = l[h].Length;
      p.strideKnown = true;
    }
    p.level = e[h].Level;
    p.itemNo = e[h].ItemNo;
    p.repeat = e[h].RepeatCount;
    p.group = IsGroupRow(e[h]);
    p.kind = KindOf(e[h].Attribute);
    if (p.group) {
      // The multi-detail number and the extended group start; a number that does not read is
      // reported when its row is reached.
      if (std::optional<double> number = StrictNumber(e[h].MultiDetailNo)) {
        p.multiDetailKnown = true;
        p.multiDetailNonZero = *number != 0;
      }
      std::string start;
      p.extendedStartValid = AppendGroupStart(start, e[h].MultiDetailNo, true);
      p.extendedStartSize = static_cast<std::uint8_t>(start.size());
      std::copy(start.begin(), start.end(), p.extendedStart);
      continue;
    }
    for (std::size_t j = 0; j < l.size(); ++j) {
      if (l[j].LinkedItemSeq == e[h].ItemSeq) {
        p.localRow = static_cast<int>(j);
        double pos = std::nearbyint(NumericValue(l[j].Position));
        if (pos < -1e15 || pos > 1e15) throw std::runtime_error("項目位置 of the local layout is out of range");
        p.position = static_cast<std::int64_t>(pos);
        break;
      }
    }
  }
}

namespace {
[[noreturn, gnu::cold]] void ThrowBadLevel(std::size_t row, std::int32_t level) {
  throw std::runtime_error("EDI-layout row " + std::to_string(row + 1) + " has level " + std::to_string(level) +
                           " outside the groups open before it");
}

[[noreturn, gnu::cold]] void ThrowNoStride(std::size_t groupRow) {
  throw std::runtime_error("the local layout has no row at the position of EDI-layout group row " +
                           std::to_string(groupRow + 1));
}
}  // namespace

inline std::int64_t CiiEncoder::Stride(std::size_t groupRow) const {
  if (!plan_[groupRow].strideKnown) ThrowNoStride(groupRow);
  return plan_[groupRow].stride;
}

bool CiiEncoder::EncodeBatch(OutputBuffer& out) {
  const std::size_t n = batch_.size();
  if (n == 0) return true;
  const std::int32_t firstNumber = messageCount_ - static_cast<std::int32_t>(n) + 1;
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxSlices);
  const std::size_t slices = std::clamp<std::size_t>(n / kMinSliceRecords, 1, cores);
  if (work_.size() < slices) work_.resize(slices);

  // Each slice stops at its first failure, a logged code or an exception, kept for the order.
  struct Outcome {
    std::size_t failed = SIZE_MAX;  // index in the batch
    std::int32_t code = 0;
    std::exception_ptr error;
  };
  std::array<Outcome, kMaxSlices> outcome{};
  auto encodeSlice = [&](std::size_t k) {
    BodyWork& w = work_[k];
    w.messagesSize = 0;
    for (std::size_t i = n * k / slices, to = n * (k + 1) / slices; i < to; ++i) {
      try {
        std::int32_t code = BuildBody(w, batch_[i]);
        if (code != 0) {
          outcome[k] = Outcome{i, code, nullptr};
          return;
        }
        if (std::size_t size = MessageSize(w.size, storageMode_)) {
          if (w.messagesSize + size > w.messages.size())
            w.messages.resize(std::max(w.messagesSize + size, 2 * w.messages.size()));
          PutMessage(w.messages.data() + w.messagesSize, firstNumber + static_cast<std::int32_t>(i), w.Body(),
                     storageMode_);
          w.messagesSize += size;
        }
      } catch (...) {
        outcome[k] = Outcome{i, 0, std::current_exception()};
        return;
      }
    }
  };
  std::array<std::future<void>, kMaxSlices> others;
  for (std::size_t k = 1; k < slices; ++k) others[k] = std::async(std::launch::async, encodeSlice, k);
  encodeSlice(0);
  for (std::size_t k = 1; k < slices; ++k) others[k].get();
  batch_.clear();

  // In record order: the messages of each slice, up to the first failure.
  for (std::size_t k = 0; k < slices; ++k) {
    out.Append(std::string_view(work_[k].messages.data(), work_[k].messagesSize));
    const Outcome& o = outcome[k];
    if (o.failed == SIZE_MAX) continue;
    messageCount_ = firstNumber + static_cast<std::int32_t>(o.failed);
    if (o.error) std::rethrow_exception(o.error);
    log_.Write(o.code, "", 0);
    return false;
  }
  return true;
}

[[gnu::always_inline]] inline char* CiiEncoder::BodyWork::Room(std::size_t n) {
  if (size + n > body.size()) body.resize(std::max(2 * body.size(), size + n + 1024));
  return body.data() + size;
}

[[gnu::always_inline]] inline void CiiEncoder::BodyWork::Put(unsigned char byte) {
  *Room(1) = static_cast<char>(byte);
  ++size;
}

inline void CiiEncoder::BodyWork::MarkWritten(std::size_t depth) {
  written[depth] = 1;
  if (pending[depth] != 0) {
    auto count = static_cast<std::size_t>(pending[depth]);
    std::memset(Room(count), kRepetitionSeparator, count);
    size += count;
    pending[depth] = 0;
  }
  anyWritten[depth] = 1;
}

std::int32_t CiiEncoder::EncodeBody(SjisView data, std::string& body) {
  BodyWork& w = work_[0];
  std::int32_t code = BuildBody(w, data);
  body.assign(w.Body());
  return code;
}

std::int32_t CiiEncoder::BuildBody(BodyWork& w, SjisView data) const {
  const RecordLayout& e = definition_.EdiLayout;
  const RecordLayout& l = definition_.LocalLayout;
  w.size = 0;
  bool extended = false;
  std::size_t depth = 0;
  std::size_t h = 0;
  const std::size_t count = e.size();
  auto grow = [&](std::size_t n) {
    if (w.groupRow.size() <= n) {
      w.groupRow.resize(n + 1);
      w.rep.resize(n + 1);
      w.written.resize(n + 1);
      w.anyWritten.resize(n + 1);
      w.pending.resize(n + 1);
    }
  };
  auto exhausted = [&](std::size_t n) { return plan_[w.groupRow[n]].repeat < w.rep[n]; };
  // Closes group n: 0xFC after its last separator, or in place of it when the group ended inside a
  // repetition that wrote nothing since.
  auto closeGroup = [&](std::size_t n, bool keepSeparator) {
    if (keepSeparator || w.written[n] || !w.anyWritten[n]) {
      w.Put(kGroupEnd);
    } else {
      w.body[w.size - 1] = static_cast<char>(kGroupEnd);
    }
  };

  for (;;) {
    if (w.size > kMaxBody) throw FormatError("the message body grows beyond what a message can hold");
    if (h >= count) {
      // End of the layout inside open groups: a separator after every repetition.
      if (depth == 0) break;
      std::size_t n = depth;
      w.rep[n] += 1;
      w.Put(kRepetitionSeparator);
      if (!exhausted(n)) {
        h = w.groupRow[n] + 1;  // the group's rows again; a nested group reopens through its row
        continue;
      }
      closeGroup(n, false);
      depth = n - 1;
      continue;
    }

    const ItemPlan& plan = plan_[h];
    const bool isGroup = plan.group;
    if (plan.level < 0 || static_cast<std::size_t>(plan.level) > depth) ThrowBadLevel(h, plan.level);
    bool again = false;
    while (depth > static_cast<std::size_t>(plan.level)) {
      std::size_t n = depth;
      w.rep[n] += 1;
      if (!exhausted(n)) {
        if (w.written[n]) {
          w.Put(kRepetitionSeparator);
          if (n > 1) w.written[n - 1] = 1;
        } else {
          w.pending[n] += 1;
        }
        h = w.groupRow[n] + 1;
        w.written[n] = 0;
        again = true;
        break;
      }
      closeGroup(n, isGroup);
      depth = n - 1;
    }
    if (again) continue;

    if (isGroup) {
      // A nested group's bytes belong to the enclosing repetition: they count as written there,
      // so the separators held back for it come first and the result reads back group by group.
      if (depth > 0) w.MarkWritten(depth);
      std::size_t n = depth + 1;
      grow(n);
      depth = n;
      w.groupRow[n] = h;
      w.rep[n] = 1;
      bool numbered = plan.multiDetailKnown ? plan.multiDetailNonZero : MultiDetailValue(e[h].MultiDetailNo) != 0;
      if (numbered && !extended) {
        w.Put(kExtendedSwitch);
        extended = true;
      }
      if (!extended) {
        w.Put(kGroupStart);
      } else {
        if (!plan.extendedStartValid) return kBadMultiDetailNo;
        std::memcpy(w.Room(plan.extendedStartSize), plan.extendedStart, plan.extendedStartSize);
        w.size += plan.extendedStartSize;
      }
      w.written[n] = 0;
      w.pending[n] = 0;
      w.anyWritten[n] = 0;
      ++h;
      continue;
    }

    if (plan.itemNo >= kFirstExtendedItemNo && !extended) {
      w.Put(kExtendedSwitch);
      extended = true;
    }
    if (plan.localRow >= 0) {
      std::int64_t p = plan.position;
      for (std::size_t k = 1; k <= depth; ++k) p += static_cast<std::int64_t>(w.rep[k] - 1) * Stride(w.groupRow[k]);
      std::string_view value =
          FieldValueView(w.value, plan.kind, e[h], l[static_cast<std::size_t>(plan.localRow)], data, p, modes_);
      if (!value.empty()) {
        if (depth > 0) w.MarkWritten(depth);
        char* start = w.Room(6 + value.size());
        char* end = PutTag(start, plan.itemNo, extended);
        if (!end) return kBadItemNo;
        end = PutLength(end, value.size());
        std::memcpy(end, value.data(), value.size());
        w.size += static_cast<std::size_t>(end - start) + value.size();
      }
    }
    ++h;
  }
  return 0;
}

}  // namespace edi::cii
