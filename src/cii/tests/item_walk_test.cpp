// The compiled form of the item walk against the walk itself, on random layouts and records:
// the same bytes, codes and failures; and what the compiled form leaves to the walk.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <typeinfo>

#include "LayoutBuilder.h"
#include "cii/ItemWalk.h"
#include "platform/Cp932.h"

namespace edi::cii {
namespace {

using test::Local;
using test::Row;

// What one encoding gave: the body and code, or the failure's type and text.
std::string Outcome(const std::function<ResultCode(BodyWork&)>& encode) {
  BodyWork w;
  try {
    const ResultCode code = encode(w);
    return "code " + code.Text() + ": " + std::string(w.Body());
  } catch (const std::exception& e) {
    return std::string("throws ") + typeid(e).name() + ": " + e.what();
  }
}

class RandomLayouts {
 public:
  explicit RandomLayouts(std::uint32_t seed) : rng_(seed) {}

  int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  // Rows nested up to three groups deep (now and then a level that does not fit), items of every
  // attribute with local rows at random places (some missing, some before byte 1), item numbers
  // and multi-detail numbers of every form.
  FormatDefinition Layout() {
    static const char* const attributes[] = {"X", "N", "9", "Y", "K", "B", "Q"};
    static const std::int32_t itemNos[] = {1, 20, 239, 240, 0xEFFF, 0xF000, 0x10000, 0x80000};
    static const char* const multi[] = {"0", "0", "0", "5", "300", "70000", "05", "A1"};
    RecordLayout e, l;
    int depth = 0;
    int rows = 2 + Pick(12);
    for (int seq = 1; seq <= rows; ++seq) {
      if (depth > 0 && Pick(4) == 0) --depth;
      int level = Pick(40) == 0 ? depth + 1 : depth;  // mostly a level that fits
      if (Pick(5) == 0 && depth < 3) {
        int repeat = Pick(4);
        std::string m = multi[Pick(8)];
        e.push_back(Row(seq, level, "M", 0, 0, repeat, m));
        l.push_back(Local(seq, 0, level, "M", 0, 0, repeat));
        depth = level + 1;
        continue;
      }
      std::string attribute = attributes[Pick(7)];
      int length = 1 + Pick(8);
      int decimals = attribute == "N" && Pick(3) == 0 ? 1 + Pick(2) : 0;
      e.push_back(Row(seq, level, attribute, length + Pick(3), itemNos[Pick(20) == 0 ? Pick(8) : Pick(3)], 0, "0",
                      attribute == "N" ? Pick(3) : 0));
      int linked = Pick(8) == 0 ? 0 : seq;
      l.push_back(Local(seq, linked, level, attribute, Pick(30) == 0 ? 0 : 1 + Pick(40), length, 0, decimals));
    }
    if (Pick(20) == 0 && !l.empty()) l.pop_back();  // a group row may lack its local row
    return test::Definition(e, l);
  }

  std::string Data() {
    static const char* const parts[] = {" ",  "  ",   "12", "-3",     ".5",     "AB", "ｱ",
                                        "ﾌﾞ", "部品", "　", "000000", "991231", "x"};
    std::string s;
    int n = Pick(60);
    while (static_cast<int>(s.size()) < n) s += ToSjis(parts[Pick(13)]).bytes;
    if (Pick(15) == 0) s += '\x82';  // a lone lead byte
    return s;
  }

 private:
  std::mt19937 rng_;
};

TEST(ItemWalkTest, CompiledFormGivesWhatTheWalkGives) {
  RandomLayouts random(20240102);
  const FieldModes modes[] = {MakeFieldModes("M", 'S', 'M'), MakeFieldModes("M", 'S', 'S'),
                              MakeFieldModes("M", 'S', 'U')};
  int compiled = 0, differentOutcomes = 0;
  for (int layout = 0; layout < 400; ++layout) {
    FormatDefinition d = random.Layout();
    ItemWalk walk;
    try {
      walk.Prepare(d);
    } catch (const std::exception&) {
      continue;
    }
    const FieldModes& m = modes[layout % 3];
    std::optional<FieldProgram> program = walk.Compile(m);
    ASSERT_TRUE(program) << "layout " << layout;
    ++compiled;
    for (int record = 0; record < 25; ++record) {
      std::string data = random.Data();
      SjisView view{std::string_view(data)};
      std::string byWalk = Outcome([&](BodyWork& w) { return walk.BuildBody(w, view, m); });
      std::string byProgram = Outcome([&](BodyWork& w) { return program->Run(w, view); });
      ASSERT_EQ(byProgram, byWalk) << "layout " << layout << ", data '" << data << "'";
      if (record == 0 && byWalk.rfind("code 0", 0) != 0) ++differentOutcomes;
    }
  }
  EXPECT_GT(compiled, 300);
  EXPECT_GT(differentOutcomes, 20);  // the layouts reach codes and failures, not just bodies
}

TEST(ItemWalkTest, QuickPathsOfCommonFieldsGiveWhatTheWalkGives) {
  // Whole numbers up to 16 bytes, dates of 6 and 8 bytes and alphanumeric fields up to 17 bytes,
  // at the end of the record or beyond it, with contents made to reach every quick path and every
  // way out of it: leading zeros, digits cut by E.length, blanks, signs and points, double-byte
  // characters and ideographic blanks.
  std::mt19937 rng(20250611);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  static const char* const parts[] = {"0",  "00", "7", "19", "000000", "991231", "500101", "510101", "20000000", " ",
                                      "  ", "AB", "-", ".",  "ｱ",      "部品",   "　",     "x1",     "9"};
  const FieldModes modes = MakeFieldModes("M", 'S', 'M');
  for (int layout = 0; layout < 300; ++layout) {
    RecordLayout e, l;
    int at = 1;
    for (int seq = 1; seq <= 6; ++seq) {
      static const char* const attributes[] = {"N", "9", "Y", "X"};
      std::string attribute = attributes[pick(4)];
      int length = attribute == "Y" ? (pick(2) ? 6 : 8) : 1 + pick(attribute == "X" ? 17 : 16);
      int ediLength = attribute == "Y" ? 6 + pick(5) : pick(length + 3);
      e.push_back(Row(seq, 0, attribute, ediLength, seq, 0, "0", pick(6) == 0 ? 1 : 0));
      l.push_back(Local(seq, seq, 0, attribute, at, length, 0, pick(6) == 0 ? 1 : 0));
      at += length + (pick(4) == 0 ? 1 : 0);
    }
    FormatDefinition d = test::Definition(e, l);
    ItemWalk walk;
    walk.Prepare(d);
    std::optional<FieldProgram> program = walk.Compile(modes);
    ASSERT_TRUE(program);
    for (int record = 0; record < 30; ++record) {
      std::string data;
      int n = pick(at + 8);
      while (static_cast<int>(data.size()) < n) data += ToSjis(parts[pick(19)]).bytes;
      SjisView view{std::string_view(data)};
      std::string byWalk = Outcome([&](BodyWork& w) { return walk.BuildBody(w, view, modes); });
      std::string byProgram = Outcome([&](BodyWork& w) { return program->Run(w, view); });
      ASSERT_EQ(byProgram, byWalk) << "layout " << layout << ", data '" << data << "'";
    }
  }
}

TEST(ItemWalkTest, WhatTheCompiledFormLeavesToTheWalk) {
  // A group repeated more often than the compiled form holds steps, and the single-byte mode that
  // alters values.
  RecordLayout e = {Row(1, 0, "M", 0, 0, 100000), Row(2, 1, "X", 1, 10)};
  RecordLayout l = {Local(1, 0, 0, "M", 0, 0, 100000), Local(2, 2, 1, "X", 1, 1)};
  FormatDefinition d = test::Definition(e, l);
  ItemWalk walk;
  walk.Prepare(d);
  EXPECT_FALSE(walk.Compile(MakeFieldModes("M", 'S', 'M')));
  EXPECT_TRUE(walk.Compile(MakeFieldModes("M", 'S', 'M'), 1 << 20));
  FieldModes ms = MakeFieldModes("M", 'S', 'M');
  ms.singleByte = "MS";
  EXPECT_FALSE(walk.Compile(ms, 1 << 20));
}

}  // namespace
}  // namespace edi::cii
