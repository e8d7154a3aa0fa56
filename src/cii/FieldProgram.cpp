// The flat form of a layout: its steps built once per group format, and run for every record.
#include "cii/FieldProgram.h"

#include <cstring>

#include "cii/CiiFormat.h"
#include "cii/EncoderCodes.h"
#include "cii/ItemWalk.h"

namespace edi::cii {
namespace {

[[noreturn, gnu::cold]] void ThrowBodyTooLarge() {
  throw FormatError("the message body grows beyond what a message can hold");
}

}  // namespace

void FieldProgram::Add(const Step& step) {
  if (step.depth > depth_) depth_ = step.depth;
  steps_.push_back(step);
}

void FieldProgram::LoopTop() {
  turnStart_ = steps_.size();
  turnChecked_ = false;
}

void FieldProgram::CheckThisTurn() {
  if (turnChecked_) return;
  Step s;
  s.kind = StepKind::Check;
  steps_.insert(steps_.begin() + static_cast<std::ptrdiff_t>(turnStart_), s);
  turnChecked_ = true;
}

void FieldProgram::AddBytes(const char* bytes, std::size_t n) {
  if (n == 0) return;
  Step s;
  s.kind = StepKind::Bytes;
  s.offset = static_cast<std::uint32_t>(bytes_.size());
  s.size = static_cast<std::uint32_t>(n);
  Add(s);
  bytes_.append(bytes, n);
}

void FieldProgram::Finish() {
  CheckThisTurn();
  // Bytes one after the other in the pool, with no check between them, are one step.
  std::vector<Step> joined;
  joined.reserve(steps_.size());
  for (const Step& s : steps_) {
    if (s.kind == StepKind::Bytes && !joined.empty() && joined.back().kind == StepKind::Bytes &&
        joined.back().offset + joined.back().size == s.offset) {
      joined.back().size += s.size;
    } else {
      joined.push_back(s);
    }
  }
  steps_ = std::move(joined);
}

void FieldProgram::AddField(FieldKind kind, const FieldShape& shape, std::int64_t start, std::size_t depth,
                            const char* tag, std::size_t tagSize) {
  Step s;
  switch (kind) {
    case FieldKind::Numeric: s.kind = StepKind::Numeric; break;
    case FieldKind::RawBytes: s.kind = StepKind::RawBytes; break;
    case FieldKind::Alphanumeric: s.kind = StepKind::Alphanumeric; break;
    case FieldKind::Date: s.kind = StepKind::Date; break;
    case FieldKind::DoubleByte: s.kind = StepKind::DoubleByte; break;
    case FieldKind::None: return;  // never a value
  }
  CheckThisTurn();
  s.shape = shape;
  s.start = start;
  s.depth = static_cast<std::uint32_t>(depth);
  s.tagSize = static_cast<std::uint8_t>(tagSize);
  std::memcpy(s.tag, tag, tagSize);
  Add(s);
}

void FieldProgram::AddMarkWritten(std::size_t depth) {
  Step s;
  s.kind = StepKind::MarkWritten;
  s.depth = static_cast<std::uint32_t>(depth);
  Add(s);
}

void FieldProgram::AddOpenGroup(std::size_t depth) {
  Step s;
  s.kind = StepKind::OpenGroup;
  s.depth = static_cast<std::uint32_t>(depth);
  Add(s);
}

void FieldProgram::AddEndRepetition(std::size_t depth) {
  Step s;
  s.kind = StepKind::EndRepetition;
  s.depth = static_cast<std::uint32_t>(depth);
  Add(s);
}

void FieldProgram::AddCloseGroup(std::size_t depth) {
  Step s;
  s.kind = StepKind::CloseGroup;
  s.depth = static_cast<std::uint32_t>(depth);
  Add(s);
}

void FieldProgram::AddReturn(std::int32_t code) {
  CheckThisTurn();
  Step s;
  s.kind = StepKind::Return;
  s.size = static_cast<std::uint32_t>(code);
  Add(s);
}

void FieldProgram::AddRaise(std::exception_ptr error) {
  CheckThisTurn();
  Step s;
  s.kind = StepKind::Raise;
  s.size = static_cast<std::uint32_t>(errors_.size());
  errors_.push_back(std::move(error));
  Add(s);
}

std::int32_t FieldProgram::Run(BodyWork& w, SjisView data) const {
  w.size = 0;
  w.GrowDepth(depth_);
  for (const Step& s : steps_) {
    std::string_view value;
    switch (s.kind) {
      case StepKind::Bytes:
        std::memcpy(w.Room(s.size), bytes_.data() + s.offset, s.size);
        w.size += s.size;
        continue;
      case StepKind::Numeric:
        value = NumericValueOf(w.value, s.shape, data, s.start, modes_);
        break;
      case StepKind::RawBytes:
        value = RawBytesValueOf(w.value, s.shape, data, s.start, modes_);
        break;
      case StepKind::Alphanumeric:
        value = AlphanumericValueOf(w.value, s.shape, data, s.start, modes_);
        break;
      case StepKind::Date:
        value = DateValueOf(w.value, s.shape, data, s.start, modes_);
        break;
      case StepKind::DoubleByte:
        value = DoubleByteValueOf(w.value, s.shape, data, s.start, modes_);
        break;
      case StepKind::MarkWritten:
        w.MarkWritten(s.depth);
        continue;
      case StepKind::OpenGroup:
        w.written[s.depth] = 0;
        w.pending[s.depth] = 0;
        w.anyWritten[s.depth] = 0;
        continue;
      case StepKind::EndRepetition:
        w.EndRepetition(s.depth);
        continue;
      case StepKind::CloseGroup:
        w.CloseGroup(s.depth);
        continue;
      case StepKind::Return:
        return static_cast<std::int32_t>(s.size);
      case StepKind::Raise:
        std::rethrow_exception(errors_[s.size]);
      case StepKind::Check:
        if (w.size > kMaxBody) ThrowBodyTooLarge();
        continue;
    }
    // A field: its element when it has a value.
    if (value.empty()) continue;
    if (s.depth > 0) w.MarkWritten(s.depth);
    if (s.tagSize == 0) return kBadItemNo;
    char* start = w.Room(6 + value.size());
    std::memcpy(start, s.tag, 3);
    char* end = PutLength(start + s.tagSize, value.size());
    std::memcpy(end, value.data(), value.size());
    w.size += static_cast<std::size_t>(end - start) + value.size();
  }
  return 0;
}

}  // namespace edi::cii
