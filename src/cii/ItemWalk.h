#pragma once
// The item walk of one message: the EDI layout's rows in message order, groups opened, repeated
// and closed, every item's value taken from the data part through the local-layout row feeding it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cii/CiiFormat.h"
#include "cii/Definitions.h"
#include "cii/FieldConversion.h"
#include "cii/FieldProgram.h"
#include "cii/SjisText.h"

namespace edi::cii {

// The working state of one message body, kept to reuse its storage. body is used up to size.
//
// The walk's state per open group, for depth n = 1 .. depth (n - 1 is the depth of the group
// enclosing it):
// - groupRow[n]: the EDI-layout row of the group; rep[n]: its current repetition, from 1.
// - written[n]: something belongs to the current repetition: an element of level n, the start
//   of a nested group, or a nested group's repetition that wrote something. Cleared when the
//   repetition ends and another follows.
// - pending[n]: separators (0xFB) owed for repetitions of the group that ended with nothing
//   written. They are put just before the next thing written in the group, so that empty
//   repetitions at the end of a group cost no bytes; 0 whenever written[n] is set.
// - anyWritten[n]: something was written in the group since it opened.
// A group ending before an item row or at the end of the layout with written[n] clear and
// anyWritten[n] set has a separator of its own as the last byte of the body (the one after the
// last repetition that wrote something, or the one the end of the layout put); the group end
// 0xFC takes its place. Otherwise 0xFC is appended.
// groupRow and rep follow the layout alone, whatever the data; the compiled form of the walk
// (FieldProgram) therefore keeps only written, pending and anyWritten.
struct BodyWork {
  std::string body;
  std::size_t size = 0;
  std::string value;
  std::vector<std::size_t> groupRow;
  std::vector<std::int64_t> rep;
  std::vector<char> written, anyWritten;
  std::vector<std::int64_t> pending;

  char* Room(std::size_t n) {  // room for n more body bytes at the end
    if (size + n > body.size()) Grow(n);
    return body.data() + size;
  }
  void Put(unsigned char byte) {
    *Room(1) = static_cast<char>(byte);
    ++size;
  }
  // The state arrays hold depths 0 .. n.
  void GrowDepth(std::size_t n) {
    if (written.size() <= n) {
      groupRow.resize(n + 1);
      rep.resize(n + 1);
      written.resize(n + 1);
      anyWritten.resize(n + 1);
      pending.resize(n + 1);
    }
  }
  // Something is written in the current repetition at depth: the separators owed come first.
  void MarkWritten(std::size_t depth) {
    written[depth] = 1;
    if (pending[depth] != 0) {
      auto count = static_cast<std::size_t>(pending[depth]);
      std::memset(Room(count), kRepetitionSeparator, count);
      size += count;
      pending[depth] = 0;
    }
    anyWritten[depth] = 1;
  }
  // The current repetition at depth n ends and another follows.
  void EndRepetition(std::size_t n) {
    if (written[n]) {
      Put(kRepetitionSeparator);
      if (n > 1) written[n - 1] = 1;
    } else {
      pending[n] += 1;
    }
    written[n] = 0;
  }
  // The group at depth n ends before an item row or at the end of the layout.
  void CloseGroup(std::size_t n) {
    if (written[n] || !anyWritten[n]) {
      Put(kGroupEnd);
    } else {
      body[size - 1] = static_cast<char>(kGroupEnd);
    }
  }
  std::string_view Body() const { return {body.data(), size}; }

 private:
  void Grow(std::size_t n) { body.resize(std::max(2 * body.size(), size + n + 1024)); }
};

// A group's definitions prepared for the walk: for every EDI-layout row, the local-layout row
// that feeds it and its start byte.
class ItemWalk {
 public:
  // Walks that take more steps than this are not compiled.
  static constexpr std::size_t kMaxProgramSteps = 1 << 16;

  // Prepares the walk over the definitions, which must stay in place while it is used. Throws
  // for a 項目位置 that is out of range.
  void Prepare(const FormatDefinition& definition);

  // The body of one data part into w; kResultOk or the error code (0005 or 0006). Reads only
  // the prepared definitions, so several can run at once.
  ResultCode BuildBody(BodyWork& w, SjisView data, const FieldModes& modes) const;

  // The walk written out as a flat program for these modes, giving the same bytes, codes and
  // exceptions as BuildBody; nullopt when the walk takes more than maxSteps steps, its bodies
  // could grow very large, or the single-byte mode alters values ("MS").
  std::optional<FieldProgram> Compile(const FieldModes& modes, std::size_t maxSteps = kMaxProgramSteps) const;

 private:
  struct ItemPlan {
    std::int32_t level = 0;  // the row's レベル番号, 項目№ and 繰返し数
    std::int32_t itemNo = 0;
    std::int32_t repeat = 0;
    int localRow = -1;  // index into the local layout, -1: none
    FieldKind kind = FieldKind::None;
    bool group = false;
    std::int64_t position = 0;  // nearest integer of the local row's Position
    std::int64_t stride = 0;    // for group rows: Length of the local row at the same position
    bool strideKnown = false;
    // Group rows: whether the multi-detail number reads as a number and is not 0, and the group
    // start of extended mode (valid: it can be encoded).
    bool multiDetailKnown = false;
    bool multiDetailNonZero = false;
    bool extendedStartValid = false;
    std::uint8_t extendedStartSize = 0;
    char extendedStart[3] = {0, 0, 0};
  };
  class Executor;
  class Compiler;

  template <typename Out>
  ResultCode Walk(Out& out, std::vector<std::size_t>& groupRow, std::vector<std::int64_t>& rep) const;
  std::int64_t Stride(std::size_t groupRow) const;

  const FormatDefinition* definition_ = nullptr;
  std::vector<ItemPlan> plan_;
};

}  // namespace edi::cii
