#pragma once
// A group's layouts compiled into a flat list of steps: the item walk of one message written out
// once, every field with its absolute start byte and the routine of its attribute kind, the
// group markers that do not depend on the data as plain bytes. What depends on the data (whether
// a value is empty, and so which separators and group ends are written) stays a step of its own.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "base/ResultCode.h"
#include "cii/FieldConversion.h"
#include "cii/SjisText.h"

namespace edi::cii {

struct BodyWork;

class FieldProgram {
 public:
  explicit FieldProgram(FieldModes modes) : modes_(std::move(modes)) {}

  // The body of one data part into w, as the item walk gives it: kResultOk or the error code
  // (0005 or 0006); throws where the walk throws. Reads only the program, so several can run at
  // once.
  ResultCode Run(BodyWork& w, SjisView data) const;
  // The same written at out, which has room for MaxBody() bytes (the body's size goes to w.size,
  // w.Body() is not set): the encoder writes a message's body in its place in the output.
  ResultCode Run(BodyWork& w, SjisView data, char* out) const;
  // The most bytes a body of this program can take.
  std::size_t MaxBody() const { return maxBody_; }

  // ---- Building (ItemWalk::Compile) ----
  // The walk checks the body's size at the top of every turn of its loop. The program checks it
  // only at the tops of the turns that hold a field, a code or an exception (and at the end):
  // the body only grows and nothing else can be told apart from outside, so the result is the
  // same.
  void LoopTop();
  void AddBytes(const char* bytes, std::size_t n);
  // A field of the kind starting at byte `start`, written with the tag bytes (none: the item
  // number cannot be encoded, code 6 when a value is there) inside the group at `depth`.
  void AddField(FieldKind kind, const FieldShape& shape, std::int64_t start, std::size_t depth, const char* tag,
                std::size_t tagSize);
  void AddMarkWritten(std::size_t depth);
  void AddOpenGroup(std::size_t depth);
  void AddEndRepetition(std::size_t depth);
  void AddCloseGroup(std::size_t depth);
  void AddReturn(ResultCode code);
  void AddRaise(std::exception_ptr error);
  // After the last step: the check at the end, runs of bytes joined, the largest body counted.
  // False when that is more than a program should hold.
  bool Finish();
  std::size_t StepCount() const { return steps_.size(); }

 private:
  // Run jumps through a table of its handlers in this order.
  enum class StepKind : std::uint8_t {
    Bytes,    // static bytes
    Numeric,  // fields, by attribute kind
    RawBytes,
    Alphanumeric,
    Date,
    DoubleByte,
    // Fields of the kinds nearly every record is made of, with a quick path for the common
    // contents that leaves the rest to the routine of their kind: whole numbers without decimals
    // (digits, perhaps after blanks) of at most 8 and of 9 to 15 bytes, dates of 6 or 8 bytes
    // kept whole, alphanumeric fields of single-byte characters of at most 8 and of 9 to 16 bytes.
    WholeNumber,
    LongWholeNumber,
    WholeDate,
    ShortAlphanumeric,
    LongShortAlphanumeric,
    MarkWritten,    // a nested group starts inside the repetition at depth
    OpenGroup,      // the state of depth starts afresh
    EndRepetition,  // a repetition of the group at depth ends, another follows
    CloseGroup,     // the group at depth ends before an item or at the end of the layout
    Return,         // the walk ends with a code
    Raise,          // the walk ends with an exception
    Check,          // the body's size is checked
  };
  struct Step {
    StepKind kind = StepKind::Bytes;
    std::uint8_t tagSize = 0;
    bool check = false;  // fields: the body's size is checked first
    char tag[3] = {0, 0, 0};
    std::uint32_t depth = 0;
    std::int64_t start = 0;  // fields: 1-based start byte in the data part
    FieldShape shape;
    std::uint32_t offset = 0, size = 0;  // Bytes: a piece of bytes_; Return: index of codes_; Raise: index of errors_
    // The quick paths: the field's bytes are [fieldEnd - length, fieldEnd) of the data part; the
    // bytes beyond them in its words read as `fill`; `keep` marks the digits that E.length keeps.
    std::uint32_t fieldEnd = 0;
    std::uint64_t fill[2] = {0, 0};
    std::uint64_t keep[2] = {0, 0};
  };

  void Add(const Step& step);
  void AddAtDepth(StepKind kind, std::size_t depth);
  // A check at the top of the current turn, once.
  void CheckThisTurn();

  std::vector<Step> steps_;
  std::string bytes_;
  std::vector<std::exception_ptr> errors_;
  std::vector<ResultCode> codes_;
  FieldModes modes_;
  std::size_t depth_ = 0;      // deepest group depth
  std::size_t maxBody_ = 0;    // the most bytes a body can take: Run writes without further checks
  std::size_t turnStart_ = 0;  // index of the first step of the current turn
  bool turnChecked_ = false;
};

}  // namespace edi::cii
