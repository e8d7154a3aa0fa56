// The dump of a CII file for a person: header fields, messages, elements, groups, repetitions.
#include "cii/CiiDump.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/Text.h"
#include "cii/LayoutCursor.h"
#include "cii/SjisText.h"
#include "platform/Cp932.h"

namespace edi::cii {
namespace {

// Gives two digits for each byte, high half first: the bytes 0xFB 0xFC become "0xFBFC", and empty
// input gives just "0x".
std::string Hex(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (char c : bytes) {
    // Where char is signed, a byte from 0x80 up is negative; without the cast, b >> 4 would index
    // before the start of kHex.
    auto b = static_cast<unsigned char>(c);
    s += kHex[b >> 4];
    s += kHex[b & 0x0F];
  }
  return s;
}

// The bytes as text (UTF-8) when they are printable code page 932 text.
std::optional<std::string> AsText(std::string_view bytes) {
  // Looking at single bytes does not split double-byte characters: a Shift-JIS trail byte is never
  // below 0x20 nor equal to 0x7F.
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  }
  try {
    return FromSjis(bytes);
  } catch (const EncodingError&) {
    return std::nullopt;
  }
}

// Depth 0 gives two spaces, depth 1 six. Repetition and GroupEnd entries carry the level inside
// the group, so PrintEntry passes their depth less one to line them up with the group's own line.
std::string Indent(int depth) { return std::string(static_cast<std::size_t>(2 + 4 * depth), ' '); }

// Collects a message's entries as the reader reads them; elements come from the observer.
class EntryCollector final : public cii::NullMessageSink, public ElementObserver {
 public:
  EntryCollector(DumpItem& item, const CiiReader& reader) : item_(item), reader_(reader) {}
  // Set by EndMessage alone; Next() tells a message read to its end from one the file cuts short
  // by it.
  bool ended = false;

  // The bytes are copied into the entry, so that it does not depend on the memory behind the view
  // once the reader moves on.
  void Element(int depth, std::int32_t tag, cii::SjisView data, std::uint64_t offset) override {
    DumpEntry& e = item_.entries.emplace_back();
    e.kind = DumpEntry::Kind::Element;
    e.depth = depth;
    e.offset = offset;
    e.tag = tag;
    e.data = std::string(data.bytes);
    e.shown = DumpText(data.bytes);
  }
  void BeginGroup(int depth, bool extended, std::int32_t number, const std::string&) override {
    DumpEntry& e = item_.entries.emplace_back();
    e.kind = DumpEntry::Kind::Group;
    e.depth = depth;
    e.extended = extended;
    e.number = number;
    // The resize also drops the counts of deeper levels left by an earlier group: a new group at
    // depth 0 leaves one count, which starts again at 1.
    repetitions_.resize(static_cast<std::size_t>(depth) + 1);
    repetitions_[static_cast<std::size_t>(depth)] = 1;
  }
  void NextRepetition(int depth, bool, const std::string&) override {
    // The depth given here is the level inside the group, one more than the index BeginGroup used:
    // depth 1 counts in repetitions_[0], and the first separator makes that 2.
    const std::size_t d = static_cast<std::size_t>(depth - 1);
    if (d < repetitions_.size()) ++repetitions_[d];
    DumpEntry& e = item_.entries.emplace_back();
    e.kind = DumpEntry::Kind::Repetition;
    e.depth = depth;
    // The separator is one byte and has just been consumed, so it stands one before the reader's
    // offset.
    e.offset = reader_.Offset() - 1;
    e.number = d < repetitions_.size() ? repetitions_[d] : 0;
  }
  void EndGroup(int depth) override {
    DumpEntry& e = item_.entries.emplace_back();
    e.kind = DumpEntry::Kind::GroupEnd;
    e.depth = depth;
  }
  void EndMessage() override { ended = true; }

 private:
  DumpItem& item_;
  const CiiReader& reader_;
  std::vector<int> repetitions_;  // of the open group levels, by level
};

// The header fields as the dump shows them, in block order: the three BPID fields as one.
const std::vector<NamedHeaderField>& ShownHeaderFields() {
  // Built once, at the first call, and shared by later calls; callers that need to change the list
  // must copy it, as CheckedHeaderFields does.
  static const std::vector<NamedHeaderField> fields = [] {
    std::vector<NamedHeaderField> f;
    for (const NamedHeaderField& named : kNamedHeaderFields) {
      if (named.field.offset == header::Bpid2.offset || named.field.offset == header::Bpid3.offset) continue;
      f.push_back(named);
      // The entry of the first BPID field keeps its name and place in the list but now covers the
      // whole of header::Bpid; the other two are left out above, so their bytes are not shown
      // twice.
      if (named.field.offset == header::Bpid1.offset) f.back().field = header::Bpid;
    }
    return f;
  }();
  return fields;
}

}  // namespace

// The form is chosen for the value as a whole: one control byte among letters turns all of it to
// hexadecimal, so "AB" followed by 0x01 is shown as 0x414201.
std::string DumpText(std::string_view bytes) {
  std::optional<std::string> text = AsText(bytes);
  return text ? "\"" + *text + "\"" : Hex(bytes);
}

DumpReader::DumpReader(CiiInput& input, LayoutLookup layouts) : reader_(input, nullptr), layouts_(std::move(layouts)) {
  // The reader then stops at the first fault in a message, and Next() reports its place and text
  // instead of showing what would follow.
  reader_.SetStopAtFault(true);
}

DumpReader::DumpReader(CiiInput& input, const DumpPosition& position, LayoutLookup layouts)
    : DumpReader(input, std::move(layouts)) {
  // A position taken before the first header has none; headerSeen_ then stays false and a message
  // is refused just as at the start of a file. With a header but groupOpen false, the position
  // lies after a trailer, and a message is refused for that reason.
  if (position.header) {
    reader_.ResumeInGroup(*position.header);
    // This looks up through the member layouts_, because the parameter was moved from in the
    // delegated constructor.
    UseLayoutOfHeader();
  }
  headerSeen_ = position.header.has_value();
  groupOpen_ = position.groupOpen;
}

// Meant for the time between two calls of Next(). The header goes along even after its trailer was
// read; groupOpen tells the two cases apart.
DumpPosition DumpReader::Position() const {
  DumpPosition p;
  p.offset = reader_.Offset();
  if (headerSeen_) p.header = reader_.Header();
  p.groupOpen = groupOpen_;
  return p;
}

// Recording the failure is what ends the reading: from then on Next() returns nullopt. An item
// handed in is returned marked incomplete, so the caller still gets what was read of it; without
// one the result is nullopt at once.
std::optional<DumpItem> DumpReader::Fail(std::uint64_t at, std::string reason, std::optional<DumpItem> item) {
  failure_ = DumpResult{};
  failure_->ok = false;
  failure_->offset = at;
  failure_->reason = std::move(reason);
  if (item) item->complete = false;
  return item;
}

// The layout of the reader's current header.
void DumpReader::UseLayoutOfHeader() { layout_ = layouts_ ? layouts_(reader_.InfoKind(), reader_.Bpid()) : nullptr; }

// The layout's names and values for what a message holds, found as the reader finds them.
void DumpReader::Name(DumpItem& message) {
  if (!layout_) return;
  const RecordLayout& layout = *layout_;
  LayoutCursor cursor;
  // The entries are replayed in file order from a fresh cursor, because where a search starts in
  // the layout depends on the elements, groups and repetitions before it.
  cursor.Start();
  for (DumpEntry& e : message.entries) {
    if (e.depth > kMaxGroupDepth) continue;
    switch (e.kind) {
      case DumpEntry::Kind::Element: {
        // An element without data has no value to convert; it is left unnamed and does not move
        // the cursor.
        if (e.data.empty()) break;
        const RecordFormatRow* row = cursor.Element(layout, e.depth, e.tag);
        if (!row) break;
        e.name = row->itemName;
        try {
          e.value = reader_.ConvertElementValue(SjisView(e.data), *row);
        } catch (const std::exception&) {
          // Bytes the attribute gives no text for: the dump's own form stands.
        }
        break;
      }
      case DumpEntry::Kind::Group:
        try {
          if (cursor.FindGroup(layout, e.depth, e.extended, e.number)) {
            // The cursor's positions count from 1, the layout's rows from 0.
            e.name = layout[static_cast<std::size_t>(cursor.Position(e.depth) - 1)].itemName;
          }
        } catch (const CiiReadError&) {
          return;  // the layout's multi-detail numbers are no numbers: nothing more is known
        }
        // Done even when the layout has no such group, because the entries that follow stand one
        // level deeper either way.
        cursor.Enter(e.depth + 1);
        break;
      case DumpEntry::Kind::Repetition: cursor.Repetition(e.depth); break;
      // Nothing to undo here: the entries after the group carry their own depth, and the cursor is
      // given it with each call.
      case DumpEntry::Kind::GroupEnd: break;
    }
  }
}

std::optional<DumpItem> DumpReader::Next() {
  // After a failure the input stands somewhere inside a broken block, so no further read is tried.
  if (failure_) return std::nullopt;
  const std::uint64_t at = reader_.Offset();
  DumpItem item;
  item.offset = at;
  switch (reader_.ReadBlockStart()) {
    case BlockStart::EndOfInput:
      // The end of the input is a proper end only when no byte was consumed looking for a block
      // start. If the offset moved, the file stops part way through one.
      if (reader_.Offset() != at) return Fail(at, "the file ends inside a block start");
      if (groupOpen_) return Fail(at, "the file ends inside a message group (no trailer)");
      return std::nullopt;
    case BlockStart::Header: {
      if (groupOpen_) return Fail(at, "a message group header inside a message group (no trailer before it)");
      if (!reader_.ReadHeaderBody()) return Fail(reader_.Offset(), "the file ends inside a header block");
      item.kind = DumpItem::Kind::Header;
      for (const NamedHeaderField& f : ShownHeaderFields()) {
        item.fields.emplace_back(f.name, cii::BytesToText(cii::SjisView(reader_.Header().Field(f.field))));
      }
      item.header = reader_.Header();
      // Checked after the fields are filled in, so that the item returned with the failure still
      // shows the header whose storage mode was refused.
      if (!reader_.Blocks().SetStorageMode(reader_.Header().StorageMode())) {
        return Fail(at + cii::header::StorageMode.offset, "the storage mode is not \"S\", \"M\" or a space",
                    std::move(item));
      }
      headerSeen_ = groupOpen_ = true;
      UseLayoutOfHeader();
      return item;
    }
    case BlockStart::Trailer: {
      if (!groupOpen_) return Fail(at, "a trailer outside a message group");
      groupOpen_ = false;
      // A trailer block has 251 bytes, of which the block start has taken two. ReadRawBytes counts
      // down from 249 and returns true when the input ended first.
      std::string body(249, ' ');
      std::int32_t count = 249;
      if (reader_.Blocks().ReadRawBytes(reinterpret_cast<std::uint8_t*>(body.data()), count)) {
        return Fail(reader_.Offset(), "the file ends inside a trailer block");
      }
      item.kind = DumpItem::Kind::Trailer;
      // Must come before the move below, which empties body.
      item.messageCount = body.substr(0, 5);
      item.trailer = std::move(body);
      return item;
    }
    case BlockStart::MessageStart: {
      if (!headerSeen_) return Fail(at, "a message before the first header");
      if (!groupOpen_) return Fail(at, "a message outside a message group (after its trailer)");
      int headLength = 0;
      const MessageHead head = reader_.ReadMessageHead(item.number, headLength);
      if (head == MessageHead::EndOfInput) return Fail(reader_.Offset(), "the file ends inside a message head");
      if (head == MessageHead::Skipped) {
        item.kind = DumpItem::Kind::SkippedMessage;
        // A skipped block counts as no numbered message, so nothing the head reading may have put
        // there is kept.
        item.number.clear();
        return item;
      }
      item.kind = DumpItem::Kind::Message;
      item.longForm = headLength == 17;
      EntryCollector collector(item, reader_);
      // One object serves as both sink and observer: elements arrive through the observer, groups
      // and the message end through the sink, and all land in item.entries in the order read. The
      // collector lives on this scope's stack, so the observer is taken off again after the body.
      reader_.SetElementObserver(&collector);
      // The body is read against an empty layout, so what is shown does not depend on definitions;
      // Name() adds names and values afterwards.
      const cii::RecordLayout noLayout;
      reader_.ReadMessageBody(headLength, noLayout, collector);
      reader_.SetElementObserver(nullptr);
      item.extendedTags = reader_.Extended();
      // Runs before the two failure checks, so that a message broken part way still has names on
      // the entries read.
      Name(item);
      // Asked before collector.ended, since a fault stops the reading before the message end and
      // would otherwise be reported as a file that ends too early.
      if (reader_.Fault()) return Fail(reader_.FaultOffset(), reader_.FaultText(), std::move(item));
      if (!collector.ended) return Fail(reader_.Offset(), "the file ends inside a message", std::move(item));
      return item;
    }
    // Accepted inside and outside a message group; it changes neither headerSeen_ nor groupOpen_.
    case BlockStart::Ignored: item.kind = DumpItem::Kind::IgnoredBlock; return item;
    case BlockStart::Unrecognised: return Fail(at, "a block start that names no block kind");
  }
  // Each case above returns, so this is reached only for a value that no case names.
  return std::nullopt;
}

namespace {

// The warnings of one dump: at most kShownWarnings of each kind kept, the rest counted. A text is
// made only when it is kept.
class Warnings {
 public:
  explicit Warnings(DumpResult& result) : result_(result) {}

  // Kinds are told apart by their wording, so calls that should share one limit must pass the same
  // text. The text callable runs before Add returns, if at all, which is why callers may capture
  // locals by reference.
  template <typename Text>
  void Add(const char* kind, std::uint64_t offset, Text text) {
    auto it = std::find_if(counts_.begin(), counts_.end(), [&](const auto& c) { return c.first == kind; });
    if (it == counts_.end()) it = counts_.insert(counts_.end(), {kind, 0});
    // Counts first, then compares: the 20th warning of a kind is kept, the 21st only counted. With
    // 23 of one kind, Finish() reports 3 more.
    if (++it->second <= kShownWarnings) result_.warnings.push_back({offset, text()});
  }
  // To be called once, after the last Add(): the remainders are appended to the result, so a
  // second call would list them twice.
  void Finish() {
    for (const auto& [kind, count] : counts_) {
      if (count > kShownWarnings) result_.moreWarnings.emplace_back(kind, count - kShownWarnings);
    }
  }

 private:
  DumpResult& result_;
  // A vector rather than a map, so that the remaining counts come out in the order the kinds first
  // occurred.
  std::vector<std::pair<std::string, std::uint64_t>> counts_;
};

// Every field of a header block after its two leading bytes, named as the dump shows them; the
// blank fields are "reserved".
const std::vector<NamedHeaderField>& CheckedHeaderFields() {
  static const std::vector<NamedHeaderField> fields = [] {
    std::vector<NamedHeaderField> f = ShownHeaderFields();
    for (HeaderField blank : {header::Blank83, header::Blank99, header::Blank102, header::Blank129, header::Blank151,
                              header::Blank152, header::Blank157, header::Blank181}) {
      f.push_back({"", "reserved", blank});
    }
    f.push_back({"", "E", header::SyntaxE});
    // The blank fields were appended at the end; sorting by offset makes the warnings for one
    // header follow the order of its bytes.
    std::sort(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.field.offset < b.field.offset; });
    return f;
  }();
  return fields;
}

// The last byte is included, and offsets count from 0 at the block's start: offset 2 and size 5
// give "bytes 2-6".
std::string Bytes(HeaderField f) {
  return "bytes " + std::to_string(f.offset) + "-" + std::to_string(f.offset + f.size - 1);
}

// A header's fields that are no text: translators reject characters they cannot use there.
void CheckHeader(const MessageGroupHeader& h, std::uint64_t at, Warnings& warnings) {
  for (const NamedHeaderField& f : CheckedHeaderFields()) {
    std::string_view bytes = h.Field(f.field);
    if (AsText(bytes)) continue;
    warnings.Add("header fields that are no text", at + f.field.offset, [&] {
      return "the header at byte " + std::to_string(at) + ": " + f.name + " (" + Bytes(f.field) + ") holds " +
             Hex(bytes) + ", which is no text";
    });
  }
}

// What the dump keeps of the open message group for its warnings.
struct OpenGroup {
  // CheckTrailer measures the bytes of the group's messages from here.
  std::uint64_t at = 0;  // its header
  char storageMode = ' ';
  std::int64_t messages = 0;
  bool skipped = false;  // blocks of format code "20", whose messages are not counted
};

// The body starts after the block's two leading bytes, so body[i] is the byte at + 2 + i of the
// file. The group must still be the one this trailer closes, with all its messages counted.
void CheckTrailer(const std::string& body, std::uint64_t at, const OpenGroup& group, Warnings& warnings) {
  const std::string count = body.substr(0, 5);
  const bool digits = std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) {
    warnings.Add("trailers whose count is not five digits", at + 2, [&] {
      return "the trailer at byte " + std::to_string(at) + ": its message count " + DumpText(count) +
             " is not five digits";
    });
  } else if (!group.skipped && group.messages <= kMaxGroupMessages && count != FiveDigits(group.messages)) {
    // Compared as text, with leading zeros: 12 messages need "00012". The comparison is left out
    // when skipped blocks make the number unknown, or when the group holds more messages than five
    // digits can say; the latter has its own warning below.
    warnings.Add("trailers that count another number of messages", at + 2, [&] {
      return "the trailer at byte " + std::to_string(at) + " counts " + count + " messages, its group holds " +
             std::to_string(group.messages);
    });
  }
  // Index 5 of the body is byte 7 of the block, the first after the count, hence at + 7 in the
  // warning.
  if (!AsText(std::string_view(body).substr(5))) {
    warnings.Add("trailer fields that are no text", at + 7, [&] {
      return "the trailer at byte " + std::to_string(at) + ": bytes 7-250 hold bytes that are no text";
    });
  }
  if (group.messages > kMaxGroupMessages) {
    warnings.Add("groups of more messages than five digits count", group.at, [&] {
      return "the message group at byte " + std::to_string(group.at) + " holds " + std::to_string(group.messages) +
             " messages: its trailer's count and the message numbers have five digits, for at most " +
             std::to_string(kMaxGroupMessages);
    });
  }
  // What lies between the end of the header block and the trailer, skipped and ignored blocks
  // included. With the header at byte 0 and the trailer at 753 this is 502, two whole records;
  // with the trailer at 700 it is 449, and the warning is given. It cannot go below zero, because
  // a trailer is reached only after a whole header block.
  const std::uint64_t messageBytes = at - group.at - kBlockSize;
  if (group.storageMode == 'S' && messageBytes % kBlockSize != 0) {
    warnings.Add("groups of storage mode S off the 251-byte records", group.at, [&] {
      return "the message group at byte " + std::to_string(group.at) + " (storage mode \"S\"): its messages take " +
             std::to_string(messageBytes) + " bytes, not a whole number of 251-byte records, so its trailer at byte " +
             std::to_string(at) + " and all that follows are off the 251-byte records of the public rules";
    });
  }
}

// The warnings of a dump, item by item: where the file departs from the public rules.
class DumpChecks {
 public:
  explicit DumpChecks(DumpResult& result) : warnings_(result) {}

  // Items must come in file order from the file's first one on, because message numbers, counts
  // and sizes are judged against the group state gathered so far.
  void Check(const DumpItem& item) {
    switch (item.kind) {
      case DumpItem::Kind::Header:
        CheckHeader(item.header, item.offset, warnings_);
        // Replaces the whole state, so the message count restarts at 0 and skipped is false again
        // for the new group.
        group_ = OpenGroup{item.offset, item.header.StorageMode()};
        break;
      // The reader refuses a trailer without an open group, so group_ describes the header this
      // trailer belongs to.
      case DumpItem::Kind::Trailer: CheckTrailer(item.trailer, item.offset, group_, warnings_); break;
      // Turns off the number and count comparisons for the rest of this group, since the messages
      // in such a block are not counted.
      case DumpItem::Kind::SkippedMessage: group_.skipped = true; break;
      case DumpItem::Kind::Message: CheckMessage(item); break;
      case DumpItem::Kind::IgnoredBlock: break;
    }
  }
  void Finish() { warnings_.Finish(); }

 private:
  // The elements and group ends the public rules read otherwise, and the message's number.
  void CheckMessage(const DumpItem& item) {
    // A number that is not printable text is given in hexadecimal, so that the warning lines stay
    // readable.
    const std::string message =
        "message " + (AsText(item.number) ? item.number : Hex(item.number)) + " at byte " + std::to_string(item.offset);
    // Counted before the comparison, so the first message of a group is held against number 1. A
    // message with a wrong number still counts, so one odd number does not make the following ones
    // look wrong.
    ++group_.messages;
    if (!group_.skipped && group_.messages <= kMaxGroupMessages && item.number != FiveDigits(group_.messages)) {
      // The number follows the two bytes of the block start, hence the offset plus 2.
      warnings_.Add("messages numbered out of sequence", item.offset + 2, [&] {
        return message + ": message " + std::to_string(group_.messages) + " of its group, numbered " +
               FiveDigits(group_.messages) + " by the rules";
      });
    }
    for (std::size_t i = 0; i < item.entries.size(); ++i) {
      const DumpEntry& e = item.entries[i];
      if (e.kind == DumpEntry::Kind::Element && e.tag == 0) {
        warnings_.Add("elements of tag 0", e.offset, [&] {
          return message + ": an element of tag 0, which names no item (its data " + e.shown + ")";
        });
      } else if (e.kind == DumpEntry::Kind::Element && e.tag > 0xFFFF) {
        // The tag's bytes are put together again for the text: the part above 16 bits is added to
        // 0xF0, and the lower two bytes follow. Tag 65541 (0x10005) gives 0xF10005.
        warnings_.Add("elements of three-byte tags", e.offset, [&] {
          return message + ": an element of the three-byte tag " + std::to_string(e.tag) + " (" +
                 Hex(std::string{static_cast<char>(0xF0 + (e.tag >> 16)), static_cast<char>((e.tag >> 8) & 0xFF),
                                 static_cast<char>(e.tag & 0xFF)}) +
                 "), which the public rules do not have (0xF2 and 0xF7 are length codes there)";
        });
      } else if (e.kind == DumpEntry::Kind::GroupEnd && i > 0 &&
                 item.entries[i - 1].kind == DumpEntry::Kind::Repetition) {
        // A repetition entry directly before the group end means that nothing stood between
        // separator and end. It belongs to the same group, since an inner group would have left
        // its own GroupEnd in between. The separator's offset is used because GroupEnd entries
        // carry none.
        warnings_.Add("groups that end with an empty repetition", item.entries[i - 1].offset, [&] {
          return message + ": a group ends with a separator before its end (0xFB 0xFC): the public rules read " +
                 "one more, empty repetition there, which can be more repetitions than the group's layout has";
        });
      }
    }
  }

  Warnings warnings_;
  OpenGroup group_;
};

void PrintEntry(const DumpEntry& e, std::ostream& out) {
  switch (e.kind) {
    case DumpEntry::Kind::Element:
      out << Indent(e.depth) << "tag " << e.tag << " length " << e.data.size() << ": " << e.shown << "\n";
      break;
    case DumpEntry::Kind::Group:
      // The first repetition has no separator and so no entry of its own; its line is printed
      // here, and Repetition entries go on from 2. For a group at depth 0, the group line is
      // indented by two spaces, the repetition lines by four and its elements by six.
      out << Indent(e.depth) << "group " << (e.extended ? std::to_string(e.number) : std::string("(normal mode)"))
          << "\n"
          << Indent(e.depth) << "  repetition 1\n";
      break;
    case DumpEntry::Kind::Repetition: out << Indent(e.depth - 1) << "  repetition " << e.number << "\n"; break;
    case DumpEntry::Kind::GroupEnd: out << Indent(e.depth - 1) << "end of group\n"; break;
  }
}

void PrintItem(const DumpItem& item, std::ostream& out) {
  switch (item.kind) {
    case DumpItem::Kind::Header:
      out << "header at byte " << item.offset << "\n";
      for (const auto& [name, value] : item.fields) out << "  " << name << ": \"" << value << "\"\n";
      break;
    case DumpItem::Kind::Trailer:
      out << "trailer at byte " << item.offset << ": " << item.messageCount << " message(s)\n";
      break;
    case DumpItem::Kind::SkippedMessage:
      out << "message block skipped at byte " << item.offset << " (format code 20)\n";
      break;
    case DumpItem::Kind::Message:
      out << "message " << item.number << " at byte " << item.offset << (item.longForm ? " (long form)" : "") << "\n";
      for (const DumpEntry& e : item.entries) PrintEntry(e, out);
      // A message broken off gets no end line; the "malformed" line from DumpCii follows its last
      // entry instead.
      if (!item.complete) break;
      if (item.extendedTags) out << "  (extended tags)\n";
      out << "  end of message\n";
      break;
    case DumpItem::Kind::IgnoredBlock: out << "block of kind \"0\" ignored at byte " << item.offset << "\n"; break;
  }
}

}  // namespace

DumpResult DumpCii(cii::CiiInput& input, std::ostream& out) {
  DumpResult result;
  // Writes its warnings straight into result, which must therefore be declared first and outlive
  // it.
  DumpChecks checks(result);
  DumpReader reader(input);
  // Ends both at the end of the file and after a failure. An item broken part way is still
  // returned once, so it is printed and checked before the next call gives nullopt.
  while (std::optional<DumpItem> item = reader.Next()) {
    PrintItem(*item, out);
    checks.Check(*item);
  }
  checks.Finish();
  // The three fields are copied singly: assigning the whole failure would wipe the warnings
  // already gathered in result.
  if (const std::optional<DumpResult>& failure = reader.Failure()) {
    out << "malformed at byte " << failure->offset << ": " << failure->reason << "\n";
    result.ok = false;
    result.offset = failure->offset;
    result.reason = failure->reason;
  }
  return result;
}

void WriteDumpWarnings(const DumpResult& result, std::ostream& out) {
  // Enough to test this list alone: a kind gets into moreWarnings only after kShownWarnings of it
  // were kept here.
  if (result.warnings.empty()) return;
  out << "warnings: where the file departs from the public CII rules (this system reads it all the same; a "
         "partner's translator may reject or misread it)\n";
  for (const DumpWarning& w : result.warnings) out << "  byte " << w.offset << ": " << w.text << "\n";
  for (const auto& [kind, count] : result.moreWarnings) out << "  and " << count << " more " << kind << "\n";
}

}  // namespace edi::cii
