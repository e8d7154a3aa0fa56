// The item walk: groups, repetitions and items of one message body, from the prepared layouts.
#include "cii/ItemWalk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "cii/CiiFormat.h"
#include "cii/EncoderCodes.h"

namespace edi::cii {
namespace {

constexpr std::int32_t kFirstExtendedItemNo = 240;

bool IsGroupRow(const RecordFormatRow& row) { return row.Attribute == "M"; }

}  // namespace

[[gnu::always_inline]] inline char* BodyWork::Room(std::size_t n) {
  if (size + n > body.size()) body.resize(std::max(2 * body.size(), size + n + 1024));
  return body.data() + size;
}

[[gnu::always_inline]] inline void BodyWork::Put(unsigned char byte) {
  *Room(1) = static_cast<char>(byte);
  ++size;
}

inline void BodyWork::MarkWritten(std::size_t depth) {
  written[depth] = 1;
  if (pending[depth] != 0) {
    auto count = static_cast<std::size_t>(pending[depth]);
    std::memset(Room(count), kRepetitionSeparator, count);
    size += count;
    pending[depth] = 0;
  }
  anyWritten[depth] = 1;
}

void ItemWalk::Prepare(const FormatDefinition& definition) {
  definition_ = &definition;
  const RecordLayout& e = definition.EdiLayout;
  const RecordLayout& l = definition.LocalLayout;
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

inline std::int64_t ItemWalk::Stride(std::size_t groupRow) const {
  if (!plan_[groupRow].strideKnown) ThrowNoStride(groupRow);
  return plan_[groupRow].stride;
}

std::int32_t ItemWalk::BuildBody(BodyWork& w, SjisView data, const FieldModes& modes) const {
  const RecordLayout& e = definition_->EdiLayout;
  const RecordLayout& l = definition_->LocalLayout;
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
          FieldValueView(w.value, plan.kind, e[h], l[static_cast<std::size_t>(plan.localRow)], data, p, modes);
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
