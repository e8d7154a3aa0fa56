// The dump of a CII file for a person: header fields, messages, elements, groups, repetitions.
#include "cii/CiiDump.h"

#include <cstdio>

#include "base/Text.h"
#include "cii/LayoutCursor.h"
#include "cii/SjisText.h"
#include "platform/Cp932.h"

namespace edi::cii {
namespace {

std::string Hex(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    s += kHex[b >> 4];
    s += kHex[b & 0x0F];
  }
  return s;
}

std::string Indent(int depth) { return std::string(static_cast<std::size_t>(2 + 4 * depth), ' '); }

// Collects a message's entries as the reader reads them; elements come from the observer.
class EntryCollector final : public cii::NullMessageSink, public ElementObserver {
 public:
  EntryCollector(DumpItem& item, std::vector<int>& repetitions) : item_(item), repetitions_(repetitions) {}
  bool ended = false;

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
    repetitions_.resize(static_cast<std::size_t>(depth) + 1);
    repetitions_[static_cast<std::size_t>(depth)] = 1;
  }
  void NextRepetition(int depth, bool, const std::string&) override {
    const std::size_t d = static_cast<std::size_t>(depth - 1);
    if (d < repetitions_.size()) ++repetitions_[d];
    DumpEntry& e = item_.entries.emplace_back();
    e.kind = DumpEntry::Kind::Repetition;
    e.depth = depth;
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
  std::vector<int>& repetitions_;
};

}  // namespace

std::string DumpText(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Hex(bytes);
  }
  try {
    return "\"" + FromSjis(bytes) + "\"";
  } catch (const EncodingError&) {
    return Hex(bytes);
  }
}

DumpReader::DumpReader(CiiInput& input, LayoutLookup layouts)
    : input_(input), reader_(input, nullptr), layouts_(std::move(layouts)) {
  reader_.SetStopAtFault(true);
}

DumpReader::DumpReader(CiiInput& input, const DumpPosition& position, LayoutLookup layouts)
    : DumpReader(input, std::move(layouts)) {
  if (position.header) {
    reader_.ResumeInGroup(*position.header);
    UseLayoutOf(*position.header);
  }
  headerSeen_ = position.header.has_value();
  groupOpen_ = position.groupOpen;
  repetitions_ = position.repetitions;
}

DumpPosition DumpReader::Position() const {
  DumpPosition p;
  p.offset = reader_.Offset();
  if (headerSeen_) p.header = reader_.Header();
  p.groupOpen = groupOpen_;
  p.repetitions = repetitions_;
  return p;
}

std::optional<DumpItem> DumpReader::Fail(std::uint64_t at, std::string reason, std::optional<DumpItem> item) {
  failure_ = DumpResult{false, at, std::move(reason)};
  if (item) item->complete = false;
  return item;
}

void DumpReader::UseLayoutOf(const MessageGroupHeader& header) {
  layout_ = nullptr;
  if (!layouts_) return;
  const std::string infoKind = TrimBlanks(BytesToText(SjisView(header.Field(header::InfoKind))));
  const std::string bpid = TrimBlanks(BytesToText(SjisView(header.Field(header::Bpid))));
  layout_ = layouts_(infoKind, bpid);
}

// The layout's names and values for what a message holds, found as the reader finds them.
void DumpReader::Name(DumpItem& message) {
  if (!layout_) return;
  const RecordLayout& layout = *layout_;
  LayoutCursor cursor;
  cursor.Start();
  for (DumpEntry& e : message.entries) {
    if (e.depth > kMaxGroupDepth) continue;
    switch (e.kind) {
      case DumpEntry::Kind::Element: {
        if (e.data.empty()) break;
        const RecordFormatRow* row = cursor.Element(layout, e.depth, e.tag);
        if (!row) break;
        e.name = row->ItemName;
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
            e.name = layout[static_cast<std::size_t>(cursor.Position(e.depth) - 1)].ItemName;
          }
        } catch (const CiiReadError&) {
          return;  // the layout's multi-detail numbers are no numbers: nothing more is known
        }
        cursor.Enter(e.depth + 1);
        break;
      case DumpEntry::Kind::Repetition: cursor.Repetition(e.depth); break;
      case DumpEntry::Kind::GroupEnd: break;
    }
  }
}

std::optional<DumpItem> DumpReader::Next() {
  if (failure_) return std::nullopt;
  const std::uint64_t at = reader_.Offset();
  DumpItem item;
  item.offset = at;
  switch (reader_.ReadBlockStart()) {
    case BlockStart::EndOfInput:
      if (reader_.Offset() != at) return Fail(at, "the file ends inside a block start");
      if (groupOpen_) return Fail(at, "the file ends inside a message group (no trailer)");
      return std::nullopt;
    case BlockStart::Header: {
      if (groupOpen_) return Fail(at, "a message group header inside a message group (no trailer before it)");
      if (!reader_.ReadHeaderBody()) return Fail(reader_.Offset(), "the file ends inside a header block");
      item.kind = DumpItem::Kind::Header;
      for (const NamedHeaderField& f : kNamedHeaderFields) {
        // The three BPID fields are shown as one.
        if (f.field.offset == header::Bpid2.offset || f.field.offset == header::Bpid3.offset) continue;
        const HeaderField shown = f.field.offset == header::Bpid1.offset ? header::Bpid : f.field;
        item.fields.emplace_back(f.name, cii::BytesToText(cii::SjisView(reader_.Header().Field(shown))));
      }
      if (!reader_.Blocks().SetStorageMode(reader_.Header().StorageMode())) {
        return Fail(at + cii::header::StorageMode.offset, "the storage mode is not \"S\", \"M\" or a space",
                    std::move(item));
      }
      headerSeen_ = groupOpen_ = true;
      UseLayoutOf(reader_.Header());
      return item;
    }
    case BlockStart::Trailer: {
      if (!groupOpen_) return Fail(at, "a trailer outside a message group");
      groupOpen_ = false;
      std::string body(249, ' ');
      std::int32_t count = 249;
      if (reader_.Blocks().ReadRawBytes(reinterpret_cast<std::uint8_t*>(body.data()), count)) {
        return Fail(reader_.Offset(), "the file ends inside a trailer block");
      }
      item.kind = DumpItem::Kind::Trailer;
      item.messageCount = body.substr(0, 5);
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
        item.number.clear();
        return item;
      }
      item.kind = DumpItem::Kind::Message;
      item.longForm = headLength == 17;
      EntryCollector collector(item, repetitions_);
      reader_.SetElementObserver(&collector);
      const cii::RecordLayout noLayout;
      reader_.ReadMessageBody(headLength, noLayout, collector);
      reader_.SetElementObserver(nullptr);
      item.extendedTags = reader_.Extended();
      Name(item);
      if (reader_.Fault() != 0) return Fail(reader_.FaultOffset(), reader_.FaultText(), std::move(item));
      if (!collector.ended) return Fail(reader_.Offset(), "the file ends inside a message", std::move(item));
      return item;
    }
    case BlockStart::Ignored: item.kind = DumpItem::Kind::IgnoredBlock; return item;
    case BlockStart::Unrecognised: return Fail(at, "a block start that names no block kind");
  }
  return std::nullopt;
}

namespace {

void PrintEntry(const DumpEntry& e, std::ostream& out) {
  switch (e.kind) {
    case DumpEntry::Kind::Element:
      out << Indent(e.depth) << "tag " << e.tag << " length " << e.data.size() << ": " << e.shown << "\n";
      break;
    case DumpEntry::Kind::Group:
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
      if (!item.complete) break;
      if (item.extendedTags) out << "  (extended tags)\n";
      out << "  end of message\n";
      break;
    case DumpItem::Kind::IgnoredBlock: out << "block of kind \"0\" ignored at byte " << item.offset << "\n"; break;
  }
}

}  // namespace

DumpResult DumpCii(cii::CiiInput& input, std::ostream& out) {
  DumpReader reader(input);
  while (std::optional<DumpItem> item = reader.Next()) PrintItem(*item, out);
  if (const std::optional<DumpResult>& failure = reader.Failure()) {
    out << "malformed at byte " << failure->offset << ": " << failure->reason << "\n";
    return *failure;
  }
  return {};
}

}  // namespace edi::cii
