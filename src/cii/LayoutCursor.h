#pragma once
// Where the reading of a message stands in its EDI layout: the search position of every open group
// level, moved on as elements, group starts, repetitions and group ends are read, so that each
// element and group finds its layout row (FindItemByTag, FindGroup).
#include <cstdint>
#include <vector>

#include "cii/BlockReader.h"
#include "cii/Definitions.h"

namespace edi::cii {

class LayoutCursor {
 public:
  // A message begins: every level's position back at the layout's start.
  void Start() { position_.assign(1, 0); }

  // The row of the element of the tag at the depth, null when the layout has none from where the
  // level stands (the level then stays there).
  const RecordFormatRow* Element(const RecordLayout& layout, int depth, std::int32_t tag) {
    std::int32_t& position = position_[Level(depth)];
    if (!FindItemByTag(layout, position, tag, depth)) return nullptr;
    return &layout[static_cast<std::size_t>(position - 1)];
  }
  // A group starts at the depth: its row is looked for from where the level stands; true when
  // found (the level then stands on it). A multi-detail number that is no number throws
  // CiiReadError (code 16).
  bool FindGroup(const RecordLayout& layout, int depth, bool extended, std::int32_t number) {
    return cii::FindGroup(layout, position_[Level(depth)], depth, extended, number);
  }
  // The first repetition of the group started at depth - 1 begins at depth, at the row after the
  // group's (also after a group whose row was not found).
  void Enter(int depth) {
    if (position_.size() <= Level(depth)) position_.push_back(0);
    Repetition(depth);
  }
  // The next repetition of the group open at depth - 1 begins at depth.
  void Repetition(int depth) { position_[Level(depth)] = position_[Level(depth - 1)] + 1; }

  // The position (1-based row; 0 before the first) of a level.
  std::int32_t Position(int depth) const { return position_[Level(depth)]; }
  const std::vector<std::int32_t>& Positions() const { return position_; }

 private:
  static std::size_t Level(int depth) { return static_cast<std::size_t>(depth); }

  std::vector<std::int32_t> position_{0};
};

}  // namespace edi::cii
