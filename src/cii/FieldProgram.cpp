// The flat form of a layout: its steps built once per group format, and run for every record.
#include "cii/FieldProgram.h"

#include <algorithm>
#include <bit>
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

using field_detail::Load32;
using field_detail::Load64;

constexpr std::uint64_t kZeros = 0x3030303030303030ull;
constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kSevens = 0x7F7F7F7F7F7F7F7Full;
// The quick paths' fields lie within the first 2^31 bytes of the data part.
constexpr std::int64_t kMaxQuickEnd = std::int64_t{1} << 31;

// The bytes of a word below byte n (n <= 8).
constexpr std::uint64_t Below(std::size_t n) { return n >= 8 ? ~0ull : (1ull << (8 * n)) - 1; }

// The n bytes (1 <= n <= 8) of the data part that end at byte `end` (they lie in it), in a word,
// the first in the lowest byte, the bytes above them 0. Reads no byte outside the data part: the
// eight bytes that end with the field when there are eight, else the eight that begin with it,
// else the field's own.
inline std::uint64_t FieldWord(const char* data, std::size_t dataSize, std::size_t end, std::size_t n) {
  if (end >= 8) return Load64(data + end - 8) >> (8 * (8 - n));
  const char* p = data + end - n;
  if (end - n + 8 <= dataSize) return Load64(p) & Below(n);
  if (n >= 4) return Load32(p) | (static_cast<std::uint64_t>(Load32(p + n - 4)) << (8 * (n - 4)));
  auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i); };
  return byte(0) | byte(n / 2) | byte(n - 1);
}

// The top bit of every byte of a word that is not 0, for words whose bytes are all below 0x80.
inline std::uint64_t NonZeroBytes(std::uint64_t x) { return (x + kSevens) & kHighBits; }
// The top bit of every byte of a word that is 0, for any word.
inline std::uint64_t ZeroBytes(std::uint64_t x) { return ~(((x & kSevens) + kSevens) | x) & kHighBits; }
// Marks of bytes as whole bytes (0xFF), and whether those bytes are the first ones of the word.
inline std::uint64_t MarkedBytes(std::uint64_t marks) { return (marks >> 7) * 0xFF; }
inline bool Leading(std::uint64_t bytes) { return ((bytes + 1) & bytes) == 0; }

// Whole numbers may be written right-aligned after blanks, which read as 0 digits: the word with
// its leading blanks turned into '0', false when a blank follows a byte that is not one (the
// numeric rule reads blanks between digits otherwise).
inline bool LeadingBlanksAsZeros(std::uint64_t& word, std::uint64_t& blanks) {
  std::uint64_t marks = ZeroBytes(word ^ kBlanks);
  blanks = MarkedBytes(marks);
  word |= marks >> 3;  // 0x20 | 0x10: '0'
  return Leading(blanks);
}

// The bit position of the first marked byte of a word of marks (not 0), and of the byte after
// the last one.
inline unsigned FirstMarkBit(std::uint64_t marks) { return static_cast<unsigned>(std::countr_zero(marks)) & ~7u; }
inline unsigned EndMarkBit(std::uint64_t marks) { return (71u - static_cast<unsigned>(std::countl_zero(marks))) & ~7u; }

// A word, or two as one, from bit `bit` on, written at p as 8 or 16 bytes: the bytes past the
// value are room of the body, overwritten by what follows.
inline void PutWord(char* p, std::uint64_t w, unsigned bit) {
  w >>= bit;
  std::memcpy(p, &w, 8);
}
inline void PutWords(char* p, std::uint64_t first, std::uint64_t second, unsigned bit) {
  if (bit >= 64) {
    first = second >> (bit - 64);
    second = 0;
  } else if (bit > 0) {
    first = (first >> bit) | (second << (64 - bit));
    second >>= bit;
  }
  std::memcpy(p, &first, 8);
  std::memcpy(p + 8, &second, 8);
}

// Copies n bytes from s to d (which do not overlap); short copies without a call.
inline void CopyBytes(char* d, const char* s, std::size_t n) {
  if (n > 16) {
    std::memcpy(d, s, n);
  } else if (n >= 8) {
    std::uint64_t a = Load64(s), b = Load64(s + n - 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a = Load32(s), b = Load32(s + n - 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else if (n > 0) {
    char a = s[0], b = s[n / 2], c = s[n - 1];
    d[0] = a;
    d[n / 2] = b;
    d[n - 1] = c;
  }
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
  auto isField = [](StepKind k) { return k >= StepKind::Numeric && k <= StepKind::LongShortAlphanumeric; };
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
      case StepKind::WholeNumber:
      case StepKind::LongWholeNumber:
      case StepKind::Date:
      case StepKind::WholeDate: most += 6 + kMaxNumberText; break;
      case StepKind::RawBytes:
      case StepKind::Alphanumeric: most += 6 + positive(s.shape.localLength); break;
      case StepKind::ShortAlphanumeric:
      case StepKind::LongShortAlphanumeric: most += 6 + 16; break;  // the value is written as 8 or 16 bytes
      case StepKind::DoubleByte: most += 6 + 2 * positive(s.shape.ediLength); break;  // UTF-16 at most
      case StepKind::EndRepetition:
      case StepKind::CloseGroup: most += 1; break;
      default: break;
    }
  }
  if (most > kMaxProgramBody) return false;
  maxBody_ = static_cast<std::size_t>(most);
  // A body that can never grow beyond what a message holds needs no checks.
  if (maxBody_ <= kMaxBody) {
    std::erase_if(steps_, [](const Step& s) { return s.kind == StepKind::Check; });
    for (Step& s : steps_) s.check = false;
  }
  return true;
}

void FieldProgram::AddField(FieldKind kind, const FieldShape& shape, std::int64_t start, std::size_t depth,
                            const char* tag, std::size_t tagSize) {
  Step s;
  const std::int32_t n = shape.localLength;
  // A start below 1 throws in the routine of the kind; a field far into the data part takes it.
  const bool quick = start >= 1 && start - 1 + n <= kMaxQuickEnd;
  switch (kind) {
    case FieldKind::Numeric:
      s.kind = StepKind::Numeric;
      if (quick && shape.localDecimals == 0 && shape.ediDecimals == 0 && n >= 1 && n <= 15)
        s.kind = n <= 8 ? StepKind::WholeNumber : StepKind::LongWholeNumber;
      break;
    case FieldKind::RawBytes: s.kind = StepKind::RawBytes; break;
    case FieldKind::Alphanumeric:
      s.kind = StepKind::Alphanumeric;
      if (quick && n >= 1 && n <= 16) s.kind = n <= 8 ? StepKind::ShortAlphanumeric : StepKind::LongShortAlphanumeric;
      break;
    case FieldKind::Date:
      s.kind = quick && (n == 6 || n == 8) && shape.ediLength >= 8 ? StepKind::WholeDate : StepKind::Date;
      break;
    case FieldKind::DoubleByte: s.kind = StepKind::DoubleByte; break;
    case FieldKind::None: return;  // never a value
  }
  CheckThisTurn();
  s.shape = shape;
  s.start = start;
  s.depth = static_cast<std::uint32_t>(depth);
  s.tagSize = static_cast<std::uint8_t>(tagSize);
  std::memcpy(s.tag, tag, tagSize);
  if (s.kind >= StepKind::WholeNumber && s.kind <= StepKind::LongShortAlphanumeric) {
    auto bytes = static_cast<std::size_t>(n);
    s.fieldEnd = static_cast<std::uint32_t>(start - 1 + n);
    // The bytes beyond the field read as digits 0 or blanks, which the tests of the kind pass and
    // no element takes.
    std::uint64_t fill =
        s.kind == StepKind::ShortAlphanumeric || s.kind == StepKind::LongShortAlphanumeric ? kBlanks : kZeros;
    s.fill[0] = bytes >= 8 ? 0 : fill & ~Below(bytes);
    s.fill[1] = bytes >= 16 ? 0 : fill & ~Below(bytes > 8 ? bytes - 8 : 0);
    // E.length keeps the last digits of a whole number (none when it is 0 or less).
    std::size_t kept = shape.ediLength <= 0 ? 0 : std::min(bytes, static_cast<std::size_t>(shape.ediLength));
    std::size_t from = bytes - kept;
    s.keep[0] = from >= 8 ? 0 : ~Below(from);
    s.keep[1] = from <= 8 ? ~0ull : ~Below(from - 8);
  }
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
  if (w.body.size() < maxBody_) w.body.resize(maxBody_);
  return Run(w, data, w.body.data());
}

ResultCode FieldProgram::Run(BodyWork& w, SjisView data, char* const base) const {
  w.GrowDepth(depth_);
  char* p = base;
  char* const written = w.written.data();
  char* const anyWritten = w.anyWritten.data();
  std::int64_t* const pending = w.pending.data();
  const char* const bytes = data.bytes.data();
  const std::size_t dataSize = data.size();
  // Something is written at depth: the separators owed come first. (p stays a plain local: no
  // lambda takes it by reference, so that it lives in a register.)
#define EDI_MARK_WRITTEN(depth)                          \
  do {                                                   \
    const std::uint32_t d = (depth);                     \
    written[d] = 1;                                      \
    if (pending[d] != 0) {                               \
      auto count = static_cast<std::size_t>(pending[d]); \
      std::memset(p, kRepetitionSeparator, count);       \
      p += count;                                        \
      pending[d] = 0;                                    \
    }                                                    \
    anyWritten[d] = 1;                                   \
  } while (0)
#define EDI_END(code)                            \
  do {                                           \
    w.size = static_cast<std::size_t>(p - base); \
    return (code);                               \
  } while (0)
#define EDI_TOO_LARGE (static_cast<std::size_t>(p - base) > kMaxBody)
  // Each step goes on to the next through a jump of its own (in the order of StepKind), so that
  // the jumps are told apart when they are predicted.
  static const void* const kStep[] = {&&bytes,
                                      &&numeric,
                                      &&rawBytes,
                                      &&alphanumeric,
                                      &&date,
                                      &&doubleByte,
                                      &&wholeNumber,
                                      &&longWholeNumber,
                                      &&wholeDate,
                                      &&shortAlphanumeric,
                                      &&longShortAlphanumeric,
                                      &&markWritten,
                                      &&openGroup,
                                      &&endRepetition,
                                      &&closeGroup,
                                      &&returnCode,
                                      &&raise,
                                      &&check};
  static_assert(sizeof kStep / sizeof kStep[0] == static_cast<std::size_t>(StepKind::Check) + 1);
  const Step* s = steps_.data();
  const Step* const last = s + steps_.size();
  std::string_view value;
#define EDI_NEXT_STEP                               \
  do {                                              \
    if (++s == last) EDI_END(kResultOk);            \
    goto* kStep[static_cast<std::size_t>(s->kind)]; \
  } while (0)
  // The check of the body's size a field may begin with.
#define EDI_FIELD_CHECK                            \
  do {                                             \
    if (s->check && EDI_TOO_LARGE) {               \
      w.size = static_cast<std::size_t>(p - base); \
      ThrowBodyTooLarge();                         \
    }                                              \
  } while (0)
  // The element of the field's value (value), when it has one, then the next step.
#define EDI_ELEMENT                                 \
  do {                                              \
    if (!value.empty()) {                           \
      if (s->depth > 0) EDI_MARK_WRITTEN(s->depth); \
      if (s->tagSize == 0) EDI_END(kCiiBadItemNo);  \
      std::memcpy(p, s->tag, 3);                    \
      p = PutLength(p + s->tagSize, value.size());  \
      CopyBytes(p, value.data(), value.size());     \
      p += value.size();                            \
    }                                               \
    EDI_NEXT_STEP;                                  \
  } while (0)
  // The tag and length of a quick path's value of n <= 16 bytes, which follows.
#define EDI_QUICK_ELEMENT(n)                      \
  do {                                            \
    if (s->depth > 0) EDI_MARK_WRITTEN(s->depth); \
    if (s->tagSize == 0) EDI_END(kCiiBadItemNo);  \
    std::memcpy(p, s->tag, 3);                    \
    p += s->tagSize;                              \
    *p++ = static_cast<char>(n);                  \
  } while (0)
  // A field through the routine of its kind.
#define EDI_FIELD(valueOf)                                      \
  do {                                                          \
    EDI_FIELD_CHECK;                                            \
    value = valueOf(w.value, s->shape, data, s->start, modes_); \
    EDI_ELEMENT;                                                \
  } while (0)

  if (s == last) EDI_END(kResultOk);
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
wholeNumber:
  EDI_FIELD_CHECK;
  if (s->fieldEnd <= dataSize) {
    std::uint64_t word =
        FieldWord(bytes, dataSize, s->fieldEnd, static_cast<std::size_t>(s->shape.localLength)) | s->fill[0];
    std::uint64_t blanks;
    if (LeadingBlanksAsZeros(word, blanks) && field_detail::DigitTest::Words(word)) {
      if (std::uint64_t marks = NonZeroBytes(word ^ kZeros) & s->keep[0]) {
        unsigned bit = FirstMarkBit(marks);
        EDI_QUICK_ELEMENT(static_cast<unsigned>(s->shape.localLength) - bit / 8);
        PutWord(p, word, bit);
        p += static_cast<unsigned>(s->shape.localLength) - bit / 8;
      }
      EDI_NEXT_STEP;
    }
  }
  EDI_FIELD(NumericValueOf);
longWholeNumber:
  EDI_FIELD_CHECK;
  if (s->fieldEnd <= dataSize) {
    const char* f = bytes + (s->fieldEnd - static_cast<unsigned>(s->shape.localLength));
    std::uint64_t first = Load64(f);
    std::uint64_t second = (Load64(bytes + s->fieldEnd - 8) >> (8 * (16 - s->shape.localLength))) | s->fill[1];
    std::uint64_t blanks, moreBlanks;
    bool leading = LeadingBlanksAsZeros(first, blanks) && LeadingBlanksAsZeros(second, moreBlanks) &&
                   (moreBlanks == 0 || blanks == ~0ull);
    if (leading && field_detail::DigitTest::Words(first) && field_detail::DigitTest::Words(second)) {
      std::uint64_t a = NonZeroBytes(first ^ kZeros) & s->keep[0];
      std::uint64_t b = NonZeroBytes(second ^ kZeros) & s->keep[1];
      if (a | b) {
        unsigned bit = a ? FirstMarkBit(a) : 64 + FirstMarkBit(b);
        unsigned n = static_cast<unsigned>(s->shape.localLength) - bit / 8;
        EDI_QUICK_ELEMENT(n);
        PutWords(p, first, second, bit);
        p += n;
      }
      EDI_NEXT_STEP;
    }
  }
  EDI_FIELD(NumericValueOf);
wholeDate:
  EDI_FIELD_CHECK;
  if (s->fieldEnd <= dataSize) {
    std::uint64_t t = FieldWord(bytes, dataSize, s->fieldEnd, static_cast<std::size_t>(s->shape.localLength));
    if (field_detail::DigitTest::Words(t | s->fill[0])) {
      unsigned bit = 64;  // the first character kept; 64: no element
      if (s->shape.localLength == 6) {
        // The century: "20" for the years 00-50, "19" for the others. A six-digit date kept whole
        // begins with it, never with a zero; "000000" gives "20000000", no element.
        bool twenties = (t & 0xFF) * 10 + ((t >> 8) & 0xFF) - '0' * 11 <= 50;
        t = (twenties ? 0x3032ull : 0x3931ull) | (t << 16);
        if (t != 0x3030303030303032ull) bit = 0;
      } else if (t != 0x3030303030303032ull) {  // "20000000" gives no element
        // Leading zeros dropped.
        if (std::uint64_t marks = NonZeroBytes(t ^ kZeros)) bit = FirstMarkBit(marks);
      }
      if (bit < 64) {
        EDI_QUICK_ELEMENT(8 - bit / 8);
        PutWord(p, t, bit);
        p += 8 - bit / 8;
      }
      EDI_NEXT_STEP;
    }
  }
  EDI_FIELD(DateValueOf);
shortAlphanumeric:
  EDI_FIELD_CHECK;
  if (s->fieldEnd <= dataSize) {
    std::uint64_t word =
        FieldWord(bytes, dataSize, s->fieldEnd, static_cast<std::size_t>(s->shape.localLength)) | s->fill[0];
    if ((word & kHighBits) == 0) {
      if (std::uint64_t marks = NonZeroBytes(word ^ kBlanks)) {
        unsigned bit = FirstMarkBit(marks);
        unsigned n = (EndMarkBit(marks) - bit) / 8;
        EDI_QUICK_ELEMENT(n);
        PutWord(p, word, bit);
        p += n;
      }
      EDI_NEXT_STEP;
    }
  }
  EDI_FIELD(AlphanumericValueOf);
longShortAlphanumeric:
  EDI_FIELD_CHECK;
  if (s->fieldEnd <= dataSize) {
    const char* f = bytes + (s->fieldEnd - static_cast<unsigned>(s->shape.localLength));
    std::uint64_t first = Load64(f);
    std::uint64_t second = (Load64(bytes + s->fieldEnd - 8) >> (8 * (16 - s->shape.localLength))) | s->fill[1];
    if (((first | second) & kHighBits) == 0) {
      std::uint64_t a = NonZeroBytes(first ^ kBlanks), b = NonZeroBytes(second ^ kBlanks);
      if (a | b) {
        unsigned bit = a ? FirstMarkBit(a) : 64 + FirstMarkBit(b);
        unsigned n = ((b ? 64 + EndMarkBit(b) : EndMarkBit(a)) - bit) / 8;
        EDI_QUICK_ELEMENT(n);
        PutWords(p, first, second, bit);
        p += n;
      }
      EDI_NEXT_STEP;
    }
  }
  EDI_FIELD(AlphanumericValueOf);
markWritten:
  EDI_MARK_WRITTEN(s->depth);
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
  EDI_END(codes_[s->size]);
raise:
  w.size = static_cast<std::size_t>(p - base);
  std::rethrow_exception(errors_[s->size]);
check:
  if (EDI_TOO_LARGE) {
    w.size = static_cast<std::size_t>(p - base);
    ThrowBodyTooLarge();
  }
  EDI_NEXT_STEP;
#undef EDI_FIELD
#undef EDI_MARK_WRITTEN
#undef EDI_END
#undef EDI_TOO_LARGE
#undef EDI_QUICK_ELEMENT
#undef EDI_ELEMENT
#undef EDI_FIELD_CHECK
#undef EDI_NEXT_STEP
}

}  // namespace edi::cii
