// The item walk: groups, repetitions and items of one message body, from the prepared layouts.
#include "cii/ItemWalk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "base/ResultCode.h"
#include "cii/CiiFormat.h"

namespace edi::cii {
namespace {

constexpr std::int32_t kFirstExtendedItemNo = 240;

bool IsGroupRow(const RecordFormatRow& row) { return row.attribute == "M"; }

}  // namespace

void ItemWalk::Prepare(const FormatDefinition& definition) {
  definition_ = &definition;
  const RecordLayout& e = definition.ediLayout;
  const RecordLayout& l = definition.localLayout;
  plan_.assign(e.size(), ItemPlan{});
  for (std::size_t h = 0; h < e.size(); ++h) {
    ItemPlan& p = plan_[h];
    if (h < l.size()) {
      p.stride = l[h].length;
      p.strideKnown = true;
    }
    p.level = e[h].level;
    p.itemNo = e[h].itemNo;
    p.repeat = e[h].repeatCount;
    p.group = IsGroupRow(e[h]);
    p.kind = KindOf(e[h].attribute);
    if (p.group) {
      // The multi-detail number and the extended group start; a number that does not read is
      // reported when its row is reached.
      if (std::optional<double> number = StrictNumber(e[h].multiDetailNo)) {
        p.multiDetailKnown = true;
        p.multiDetailNonZero = *number != 0;
      }
      std::string start;
      p.extendedStartValid = AppendGroupStart(start, e[h].multiDetailNo, true);
      p.extendedStartSize = static_cast<std::uint8_t>(start.size());
      std::copy(start.begin(), start.end(), p.extendedStart);
      continue;
    }
    for (std::size_t j = 0; j < l.size(); ++j) {
      if (l[j].linkedItemSeq == e[h].itemSeq) {
        p.localRow = static_cast<int>(j);
        double pos = std::nearbyint(NumericValue(l[j].position));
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

inline std::int64_t ItemWalk::Stride(std::size_t groupRow) const {
  if (!plan_[groupRow].strideKnown) ThrowNoStride(groupRow);
  return plan_[groupRow].stride;
}

// The walk itself, once for both of its uses: Out is told every byte, separator and field in
// order, and either writes them (Executor, the general walk) or records them (Compiler). The
// walk's own state, groupRow and rep, follows the layout alone.
template <typename Out>
ResultCode ItemWalk::Walk(Out& out, std::vector<std::size_t>& groupRow, std::vector<std::int64_t>& rep) const {
  const RecordLayout& e = definition_->ediLayout;
  bool extended = false;
  std::size_t depth = 0;
  std::size_t h = 0;
  const std::size_t count = e.size();
  auto grow = [&](std::size_t n) {
    if (groupRow.size() <= n) {
      groupRow.resize(n + 1);
      rep.resize(n + 1);
    }
    out.GrowDepth(n);
  };
  auto exhausted = [&](std::size_t n) { return plan_[groupRow[n]].repeat < rep[n]; };

  for (;;) {
    out.CheckSize();
    if (h >= count) {
      // End of the layout inside open groups: a separator after every repetition.
      if (depth == 0) break;
      std::size_t n = depth;
      rep[n] += 1;
      out.Put(kRepetitionSeparator);
      if (!exhausted(n)) {
        h = groupRow[n] + 1;  // the group's rows again; a nested group reopens through its row
        continue;
      }
      out.CloseGroup(n);
      depth = n - 1;
      continue;
    }

    const ItemPlan& plan = plan_[h];
    const bool isGroup = plan.group;
    if (plan.level < 0 || static_cast<std::size_t>(plan.level) > depth) ThrowBadLevel(h, plan.level);
    bool again = false;
    while (depth > static_cast<std::size_t>(plan.level)) {
      std::size_t n = depth;
      rep[n] += 1;
      if (!exhausted(n)) {
        out.EndRepetition(n);
        h = groupRow[n] + 1;
        again = true;
        break;
      }
      // Before a group row the end is always appended.
      if (isGroup) {
        out.Put(kGroupEnd);
      } else {
        out.CloseGroup(n);
      }
      depth = n - 1;
    }
    if (again) continue;

    if (isGroup) {
      // A nested group's bytes belong to the enclosing repetition: they count as written there,
      // so the separators held back for it come first and the result reads back group by group.
      if (depth > 0) out.MarkWritten(depth);
      std::size_t n = depth + 1;
      grow(n);
      depth = n;
      groupRow[n] = h;
      rep[n] = 1;
      bool numbered = plan.multiDetailKnown ? plan.multiDetailNonZero : MultiDetailValue(e[h].multiDetailNo) != 0;
      if (numbered && !extended) {
        out.Put(kExtendedSwitch);
        extended = true;
      }
      if (!extended) {
        out.Put(kGroupStart);
      } else {
        if (!plan.extendedStartValid) return out.Return(kCiiBadMultiDetailNo);
        out.PutBytes(plan.extendedStart, plan.extendedStartSize);
      }
      out.OpenGroup(n);
      ++h;
      continue;
    }

    if (plan.itemNo >= kFirstExtendedItemNo && !extended) {
      out.Put(kExtendedSwitch);
      extended = true;
    }
    if (plan.localRow >= 0) {
      std::int64_t p = plan.position;
      for (std::size_t k = 1; k <= depth; ++k) p += static_cast<std::int64_t>(rep[k] - 1) * Stride(groupRow[k]);
      if (ResultCode code = out.Field(h, p, depth, extended); code != kResultOk) return code;
    }
    ++h;
  }
  return kResultOk;
}

// The general walk: writes the body as it goes.
class ItemWalk::Executor {
 public:
  Executor(const ItemWalk& walk, BodyWork& w, SjisView data, const FieldModes& modes)
      : walk_(walk), w_(w), data_(data), modes_(modes) {}

  // Besides the body's size, the rows walked: a layout whose groups repeat a great many times
  // over rows that write nothing (or only separators held back) would otherwise walk for hours.
  // No layout that fits a message comes near the bound.
  void CheckSize() {
    if (w_.size > kMaxBody) throw FormatError("the message body grows beyond what a message can hold");
    if (++steps_ > kMaxSteps) throw FormatError("the layout's groups repeat beyond what a message can hold");
  }
  void Put(unsigned char byte) { w_.Put(byte); }
  void PutBytes(const char* bytes, std::size_t n) {
    std::memcpy(w_.Room(n), bytes, n);
    w_.size += n;
  }
  void GrowDepth(std::size_t n) { w_.GrowDepth(n); }
  void MarkWritten(std::size_t depth) { w_.MarkWritten(depth); }
  void OpenGroup(std::size_t n) {
    w_.written[n] = 0;
    w_.pending[n] = 0;
    w_.anyWritten[n] = 0;
  }
  void EndRepetition(std::size_t n) { w_.EndRepetition(n); }
  void CloseGroup(std::size_t n) { w_.CloseGroup(n); }
  ResultCode Return(ResultCode code) { return code; }

  ResultCode Field(std::size_t h, std::int64_t p, std::size_t depth, bool extended) {
    const ItemPlan& plan = walk_.plan_[h];
    const RecordFormatRow& e = walk_.definition_->ediLayout[h];
    const RecordFormatRow& l = walk_.definition_->localLayout[static_cast<std::size_t>(plan.localRow)];
    std::string_view value = FieldValueView(w_.value, plan.kind, e, l, data_, p, modes_);
    if (value.empty()) return kResultOk;
    if (depth > 0) w_.MarkWritten(depth);
    char* start = w_.Room(6 + value.size());
    char* end = PutTag(start, plan.itemNo, extended);
    if (!end) return kCiiBadItemNo;
    end = PutLength(end, value.size());
    std::memcpy(end, value.data(), value.size());
    w_.size += static_cast<std::size_t>(end - start) + value.size();
    return kResultOk;
  }

 private:
  static constexpr std::uint64_t kMaxSteps = std::uint64_t{1} << 26;

  const ItemWalk& walk_;
  BodyWork& w_;
  SjisView data_;
  const FieldModes& modes_;
  std::uint64_t steps_ = 0;
};

ResultCode ItemWalk::BuildBody(BodyWork& w, SjisView data, const FieldModes& modes) const {
  w.size = 0;
  Executor out(*this, w, data, modes);
  return Walk(out, w.groupRow, w.rep);
}

// Records the walk as a program: bytes that do not depend on the data as they are, everything
// else as a step.
class ItemWalk::Compiler {
 public:
  struct TooLong {};

  Compiler(const ItemWalk& walk, FieldProgram& program, std::size_t maxSteps)
      : walk_(walk), program_(program), maxSteps_(maxSteps) {}

  void CheckSize() {
    if (++steps_ > maxSteps_) throw TooLong{};
    program_.LoopTop();
  }
  void Put(unsigned char byte) {
    char c = static_cast<char>(byte);
    program_.AddBytes(&c, 1);
  }
  void PutBytes(const char* bytes, std::size_t n) { program_.AddBytes(bytes, n); }
  void GrowDepth(std::size_t) {}
  void MarkWritten(std::size_t depth) { program_.AddMarkWritten(depth); }
  void OpenGroup(std::size_t n) { program_.AddOpenGroup(n); }
  void EndRepetition(std::size_t n) { program_.AddEndRepetition(n); }
  void CloseGroup(std::size_t n) { program_.AddCloseGroup(n); }
  ResultCode Return(ResultCode code) {
    program_.AddReturn(code);
    return code;
  }
  ResultCode Field(std::size_t h, std::int64_t p, std::size_t depth, bool extended) {
    const ItemPlan& plan = walk_.plan_[h];
    const RecordFormatRow& e = walk_.definition_->ediLayout[h];
    const RecordFormatRow& l = walk_.definition_->localLayout[static_cast<std::size_t>(plan.localRow)];
    char tag[3] = {0, 0, 0};
    char* end = PutTag(tag, plan.itemNo, extended);
    program_.AddField(plan.kind, ShapeOf(e, l), p, depth, tag, end ? static_cast<std::size_t>(end - tag) : 0);
    return kResultOk;
  }

 private:
  const ItemWalk& walk_;
  FieldProgram& program_;
  std::size_t maxSteps_;
  std::size_t steps_ = 0;
};

std::optional<FieldProgram> ItemWalk::Compile(const FieldModes& modes, std::size_t maxSteps) const {
  if (modes.singleByte == "MS") return std::nullopt;
  FieldProgram program(modes);
  Compiler out(*this, program, maxSteps);
  std::vector<std::size_t> groupRow;
  std::vector<std::int64_t> rep;
  try {
    Walk(out, groupRow, rep);
  } catch (const Compiler::TooLong&) {
    return std::nullopt;
  } catch (...) {
    // What the layout alone makes the walk throw, it throws at the same place of every message.
    program.AddRaise(std::current_exception());
  }
  if (!program.Finish()) return std::nullopt;
  return program;
}

}  // namespace edi::cii
