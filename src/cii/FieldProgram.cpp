// The flat form of a layout: its steps built once per group format, and run for every record.
#include "cii/FieldProgram.h"

#include <cstring>

#include "base/ResultCode.h"
#include "cii/CiiFormat.h"
#include "cii/ItemWalk.h"

namespace edi::cii {
namespace {

// The longest text the numeric and date rules give: the shortest form of a double, sign and
// exponent included, is shorter.
constexpr std::uint64_t kMaxNumberText = 32;
// Programs whose bodies could grow beyond this are left to the walk.
constexpr std::uint64_t kMaxProgramBody = 64 << 20;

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

bool FieldProgram::Finish() {
  CheckThisTurn();
  // Bytes one after the other in the pool, with no check between them, are one step; a check
  // right before a field goes with the field.
  auto isField = [](StepKind k) { return k >= StepKind::Numeric && k <= StepKind::DoubleByte; };
  std::vector<Step> joined;
  joined.reserve(steps_.size());
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const Step& s = steps_[i];
    if (s.kind == StepKind::Check && i + 1 < steps_.size() && isField(steps_[i + 1].kind)) {
      joined.push_back(steps_[++i]);
      joined.back().check = true;
    } else if (s.kind == StepKind::Bytes && !joined.empty() && joined.back().kind == StepKind::Bytes &&
               joined.back().offset + joined.back().size == s.offset) {
      joined.back().size += s.size;
    } else {
      joined.push_back(s);
    }
  }
  steps_ = std::move(joined);

  // Every separator owed (pending) stands for an EndRepetition step, so counting one byte for
  // each of those, and for each group end, bounds the separators.
  std::uint64_t most = 0;
  for (const Step& s : steps_) {
    auto positive = [](std::int32_t n) { return static_cast<std::uint64_t>(n > 0 ? n : 0); };
    switch (s.kind) {
      case StepKind::Bytes: most += s.size; break;
      case StepKind::Numeric:
      case StepKind::Date: most += 6 + kMaxNumberText; break;
      case StepKind::RawBytes:
      case StepKind::Alphanumeric: most += 6 + positive(s.shape.localLength); break;
      case StepKind::DoubleByte: most += 6 + 2 * positive(s.shape.ediLength); break;  // UTF-16 at most
      case StepKind::EndRepetition:
      case StepKind::CloseGroup: most += 1; break;
      default: break;
    }
  }
  if (most > kMaxProgramBody) return false;
  maxBody_ = static_cast<std::size_t>(most);
  return true;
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

void FieldProgram::AddAtDepth(StepKind kind, std::size_t depth) {
  Step s;
  s.kind = kind;
  s.depth = static_cast<std::uint32_t>(depth);
  Add(s);
}

void FieldProgram::AddMarkWritten(std::size_t depth) { AddAtDepth(StepKind::MarkWritten, depth); }
void FieldProgram::AddOpenGroup(std::size_t depth) { AddAtDepth(StepKind::OpenGroup, depth); }
void FieldProgram::AddEndRepetition(std::size_t depth) { AddAtDepth(StepKind::EndRepetition, depth); }
void FieldProgram::AddCloseGroup(std::size_t depth) { AddAtDepth(StepKind::CloseGroup, depth); }

void FieldProgram::AddReturn(ResultCode code) {
  CheckThisTurn();
  Step s;
  s.kind = StepKind::Return;
  s.size = static_cast<std::uint32_t>(codes_.size());
  codes_.push_back(code);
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

ResultCode FieldProgram::Run(BodyWork& w, SjisView data) const {
  w.GrowDepth(depth_);
  if (w.body.size() < maxBody_) w.body.resize(maxBody_);
  char* const base = w.body.data();
  char* p = base;
  char* const written = w.written.data();
  char* const anyWritten = w.anyWritten.data();
  std::int64_t* const pending = w.pending.data();
  // Something is written at depth: the separators owed come first.
  auto markWritten = [&](std::uint32_t depth) {
    written[depth] = 1;
    if (pending[depth] != 0) {
      auto count = static_cast<std::size_t>(pending[depth]);
      std::memset(p, kRepetitionSeparator, count);
      p += count;
      pending[depth] = 0;
    }
    anyWritten[depth] = 1;
  };
  auto end = [&](ResultCode code) {
    w.size = static_cast<std::size_t>(p - base);
    return code;
  };
  auto tooLarge = [&] { return static_cast<std::size_t>(p - base) > kMaxBody; };
  // Each step goes on to the next through a jump of its own (in the order of StepKind), so that
  // the jumps are told apart when they are predicted.
  static const void* const kStep[] = {&&bytes,      &&numeric,     &&rawBytes,  &&alphanumeric,  &&date,
                                      &&doubleByte, &&markWritten, &&openGroup, &&endRepetition, &&closeGroup,
                                      &&returnCode, &&raise,       &&check};
  static_assert(sizeof kStep / sizeof kStep[0] == static_cast<std::size_t>(StepKind::Check) + 1);
  const Step* s = steps_.data();
  const Step* const last = s + steps_.size();
  std::string_view value;
#define EDI_NEXT_STEP                               \
  do {                                              \
    if (++s == last) return end(kResultOk);         \
    goto* kStep[static_cast<std::size_t>(s->kind)]; \
  } while (0)
  // A field: its element when it has a value.
#define EDI_FIELD(valueOf)                                      \
  do {                                                          \
    if (s->check && tooLarge()) {                               \
      end(kResultOk);                                           \
      ThrowBodyTooLarge();                                      \
    }                                                           \
    value = valueOf(w.value, s->shape, data, s->start, modes_); \
    if (!value.empty()) {                                       \
      if (s->depth > 0) markWritten(s->depth);                  \
      if (s->tagSize == 0) return end(kCiiBadItemNo);           \
      std::memcpy(p, s->tag, 3);                                \
      p = PutLength(p + s->tagSize, value.size());              \
      std::memcpy(p, value.data(), value.size());               \
      p += value.size();                                        \
    }                                                           \
    EDI_NEXT_STEP;                                              \
  } while (0)

  if (s == last) return end(kResultOk);
  goto* kStep[static_cast<std::size_t>(s->kind)];
bytes:
  std::memcpy(p, bytes_.data() + s->offset, s->size);
  p += s->size;
  EDI_NEXT_STEP;
numeric:
  EDI_FIELD(NumericValueOf);
rawBytes:
  EDI_FIELD(RawBytesValueOf);
alphanumeric:
  EDI_FIELD(AlphanumericValueOf);
date:
  EDI_FIELD(DateValueOf);
doubleByte:
  EDI_FIELD(DoubleByteValueOf);
markWritten:
  markWritten(s->depth);
  EDI_NEXT_STEP;
openGroup:
  written[s->depth] = 0;
  pending[s->depth] = 0;
  anyWritten[s->depth] = 0;
  EDI_NEXT_STEP;
endRepetition:
  if (written[s->depth]) {
    *p++ = static_cast<char>(kRepetitionSeparator);
    if (s->depth > 1) written[s->depth - 1] = 1;
  } else {
    pending[s->depth] += 1;
  }
  written[s->depth] = 0;
  EDI_NEXT_STEP;
closeGroup:
  if (written[s->depth] || !anyWritten[s->depth]) {
    *p++ = static_cast<char>(kGroupEnd);
  } else {
    p[-1] = static_cast<char>(kGroupEnd);
  }
  EDI_NEXT_STEP;
returnCode:
  return end(codes_[s->size]);
raise:
  end(kResultOk);
  std::rethrow_exception(errors_[s->size]);
check:
  if (tooLarge()) {
    end(kResultOk);
    ThrowBodyTooLarge();
  }
  EDI_NEXT_STEP;
#undef EDI_FIELD
#undef EDI_NEXT_STEP
}

}  // namespace edi::cii
