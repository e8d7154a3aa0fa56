// The dump of a CII file for a person: header fields, messages, elements, groups, repetitions.
#include "cii/CiiDump.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "cii/CiiReader.h"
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

// The bytes as text (UTF-8) when they are printable code page 932 text.
std::optional<std::string> AsText(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  }
  try {
    return FromSjis(bytes);
  } catch (const EncodingError&) {
    return std::nullopt;
  }
}

// The bytes as Shift-JIS text when they are printable text, else in hexadecimal.
std::string Shown(std::string_view bytes) {
  std::optional<std::string> text = AsText(bytes);
  return text ? "\"" + *text + "\"" : Hex(bytes);
}

// The warnings of one dump: at most kShownWarnings of each kind kept, the rest counted. A text is
// made only when it is kept.
class Warnings {
 public:
  explicit Warnings(DumpResult& result) : result_(result) {}

  template <typename Text>
  void Add(const char* kind, std::uint64_t offset, Text text) {
    auto it = std::find_if(counts_.begin(), counts_.end(), [&](const auto& c) { return c.first == kind; });
    if (it == counts_.end()) it = counts_.insert(counts_.end(), {kind, 0});
    if (++it->second <= kShownWarnings) result_.warnings.push_back({offset, text()});
  }
  void Finish() {
    for (const auto& [kind, count] : counts_) {
      if (count > kShownWarnings) result_.moreWarnings.emplace_back(kind, count - kShownWarnings);
    }
  }

 private:
  DumpResult& result_;
  std::vector<std::pair<std::string, std::uint64_t>> counts_;
};

// Every field of a header block after its two leading bytes, named as the dump shows them; the
// blank fields are "reserved".
const std::vector<NamedHeaderField>& CheckedHeaderFields() {
  static const std::vector<NamedHeaderField> fields = [] {
    std::vector<NamedHeaderField> f;
    for (const NamedHeaderField& named : kNamedHeaderFields) {
      if (named.field.offset == header::Bpid2.offset || named.field.offset == header::Bpid3.offset) continue;
      f.push_back(named);
      if (named.field.offset == header::Bpid1.offset) f.back().field = header::Bpid;
    }
    for (HeaderField blank : {header::Blank83, header::Blank99, header::Blank102, header::Blank129, header::Blank151,
                              header::Blank152, header::Blank157, header::Blank181}) {
      f.push_back({"", "reserved", blank});
    }
    f.push_back({"", "E", header::SyntaxE});
    std::sort(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.field.offset < b.field.offset; });
    return f;
  }();
  return fields;
}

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

std::string Indent(int depth) { return std::string(static_cast<std::size_t>(2 + 4 * depth), ' '); }

// Prints the structure events; elements come from the observer. Warns of the elements and group
// ends the public rules read otherwise.
class DumpWriter final : public cii::NullMessageSink, public ElementObserver {
 public:
  DumpWriter(std::ostream& out, CiiReader& reader, Warnings& warnings)
      : out_(out), reader_(reader), warnings_(warnings) {}
  bool ended = false;
  std::string message;  // "message 00001 at byte 251", for the warnings

  void Element(int depth, std::int32_t tag, cii::SjisView data, std::uint64_t offset) override {
    out_ << Indent(depth) << "tag " << tag << " length " << data.size() << ": " << Shown(data.bytes) << "\n";
    separatorAt_.reset();
    if (tag == 0) {
      warnings_.Add("elements of tag 0", offset, [&] {
        return message + ": an element of tag 0, which names no item (its data " + Shown(data.bytes) + ")";
      });
    } else if (tag > 0xFFFF) {
      warnings_.Add("elements of three-byte tags", offset, [&] {
        return message + ": an element of the three-byte tag " + std::to_string(tag) + " (" +
               Hex(std::string{static_cast<char>(0xF0 + (tag >> 16)), static_cast<char>((tag >> 8) & 0xFF),
                               static_cast<char>(tag & 0xFF)}) +
               "), which the public rules do not have (0xF2 and 0xF7 are length codes there)";
      });
    }
  }
  void BeginGroup(int depth, bool extended, std::int32_t number, const std::string&) override {
    out_ << Indent(depth) << "group " << (extended ? std::to_string(number) : std::string("(normal mode)")) << "\n"
         << Indent(depth) << "  repetition 1\n";
    repetition_.resize(static_cast<std::size_t>(depth) + 1);
    repetition_[static_cast<std::size_t>(depth)] = 1;
    separatorAt_.reset();
  }
  void NextRepetition(int depth, bool, const std::string&) override {
    std::size_t d = static_cast<std::size_t>(depth - 1);
    if (d < repetition_.size()) ++repetition_[d];
    out_ << Indent(depth - 1) << "  repetition " << (d < repetition_.size() ? repetition_[d] : 0) << "\n";
    separatorAt_ = reader_.Offset() - 1;
  }
  void EndGroup(int depth) override {
    out_ << Indent(depth - 1) << "end of group\n";
    if (separatorAt_) {
      std::uint64_t at = *separatorAt_;
      warnings_.Add("groups that end with an empty repetition", at, [&] {
        return message + ": a group ends with a separator before its end (0xFB 0xFC): the public rules read " +
               "one more, empty repetition there, which can be more repetitions than the group's layout has";
      });
    }
    separatorAt_.reset();
  }
  void EndMessage() override {
    ended = true;
    if (reader_.Extended()) out_ << "  (extended tags)\n";
  }

 private:
  std::ostream& out_;
  CiiReader& reader_;
  Warnings& warnings_;
  std::vector<int> repetition_;
  std::optional<std::uint64_t> separatorAt_;  // a separator with nothing after it yet
};

// What the dump keeps of the open message group for its warnings.
struct OpenGroup {
  std::uint64_t at = 0;  // its header
  char storageMode = ' ';
  std::int64_t messages = 0;
  bool skipped = false;  // blocks of format code "20", whose messages are not counted
};

void CheckTrailer(const std::string& body, std::uint64_t at, const OpenGroup& group, Warnings& warnings) {
  const std::string count = body.substr(0, 5);
  const bool digits = std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) {
    warnings.Add("trailers whose count is not five digits", at + 2, [&] {
      return "the trailer at byte " + std::to_string(at) + ": its message count " + Shown(count) +
             " is not five digits";
    });
  } else if (!group.skipped && group.messages <= kMaxGroupMessages && count != FiveDigits(group.messages)) {
    warnings.Add("trailers that count another number of messages", at + 2, [&] {
      return "the trailer at byte " + std::to_string(at) + " counts " + count + " messages, its group holds " +
             std::to_string(group.messages);
    });
  }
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
  const std::uint64_t messageBytes = at - group.at - kBlockSize;
  if (group.storageMode == 'S' && messageBytes % kBlockSize != 0) {
    warnings.Add("groups of storage mode S off the 251-byte records", group.at, [&] {
      return "the message group at byte " + std::to_string(group.at) + " (storage mode \"S\"): its messages take " +
             std::to_string(messageBytes) + " bytes, not a whole number of 251-byte records, so its trailer at byte " +
             std::to_string(at) + " and all that follows are off the 251-byte records of the public rules";
    });
  }
}

}  // namespace

DumpResult DumpCii(cii::CiiInput& input, std::ostream& out) {
  DumpResult result;
  Warnings warnings(result);
  CiiReader reader(input, nullptr);
  DumpWriter writer(out, reader, warnings);
  reader.SetElementObserver(&writer);
  reader.SetStopAtFault(true);
  const cii::RecordLayout noLayout;
  bool headerSeen = false;
  bool groupOpen = false;  // a header read, its trailer not yet
  OpenGroup group;
  auto fail = [&](std::uint64_t at, std::string reason) {
    out << "malformed at byte " << at << ": " << reason << "\n";
    result.ok = false;
    result.offset = at;
    result.reason = std::move(reason);
    warnings.Finish();
    return std::move(result);
  };
  for (;;) {
    std::uint64_t at = reader.Offset();
    switch (reader.ReadBlockStart()) {
      case BlockStart::EndOfInput:
        if (reader.Offset() != at) return fail(at, "the file ends inside a block start");
        if (groupOpen) return fail(at, "the file ends inside a message group (no trailer)");
        warnings.Finish();
        return result;
      case BlockStart::Header: {
        if (groupOpen) return fail(at, "a message group header inside a message group (no trailer before it)");
        if (!reader.ReadHeaderBody()) return fail(reader.Offset(), "the file ends inside a header block");
        out << "header at byte " << at << "\n";
        for (const NamedHeaderField& f : kNamedHeaderFields) {
          // The three BPID fields are shown as one.
          if (f.field.offset == header::Bpid2.offset || f.field.offset == header::Bpid3.offset) continue;
          const HeaderField shown = f.field.offset == header::Bpid1.offset ? header::Bpid : f.field;
          std::string value = cii::BytesToText(cii::SjisView(reader.Header().Field(shown)));
          out << "  " << f.name << ": \"" << value << "\"\n";
        }
        CheckHeader(reader.Header(), at, warnings);
        if (!reader.Blocks().SetStorageMode(reader.Header().StorageMode())) {
          return fail(at + cii::header::StorageMode.offset, "the storage mode is not \"S\", \"M\" or a space");
        }
        headerSeen = groupOpen = true;
        group = OpenGroup{at, reader.Header().StorageMode()};
        break;
      }
      case BlockStart::Trailer: {
        if (!groupOpen) return fail(at, "a trailer outside a message group");
        groupOpen = false;
        std::string body(249, ' ');
        std::int32_t count = 249;
        if (reader.Blocks().ReadRawBytes(reinterpret_cast<std::uint8_t*>(body.data()), count)) {
          return fail(reader.Offset(), "the file ends inside a trailer block");
        }
        out << "trailer at byte " << at << ": " << body.substr(0, 5) << " message(s)\n";
        CheckTrailer(body, at, group, warnings);
        break;
      }
      case BlockStart::MessageStart: {
        if (!headerSeen) return fail(at, "a message before the first header");
        if (!groupOpen) return fail(at, "a message outside a message group (after its trailer)");
        std::string number;
        int headLength = 0;
        MessageHead head = reader.ReadMessageHead(number, headLength);
        if (head == MessageHead::EndOfInput) return fail(reader.Offset(), "the file ends inside a message head");
        if (head == MessageHead::Skipped) {
          out << "message block skipped at byte " << at << " (format code 20)\n";
          group.skipped = true;
          break;
        }
        out << "message " << number << " at byte " << at << (headLength == 17 ? " (long form)" : "") << "\n";
        writer.message = "message " + (AsText(number) ? number : Hex(number)) + " at byte " + std::to_string(at);
        ++group.messages;
        if (!group.skipped && group.messages <= kMaxGroupMessages && number != FiveDigits(group.messages)) {
          warnings.Add("messages numbered out of sequence", at + 2, [&] {
            return writer.message + ": message " + std::to_string(group.messages) + " of its group, numbered " +
                   FiveDigits(group.messages) + " by the rules";
          });
        }
        writer.ended = false;
        reader.ReadMessageBody(headLength, noLayout, writer);
        if (reader.Fault()) return fail(reader.FaultOffset(), reader.FaultText());
        if (!writer.ended) return fail(reader.Offset(), "the file ends inside a message");
        out << "  end of message\n";
        break;
      }
      case BlockStart::Ignored: out << "block of kind \"0\" ignored at byte " << at << "\n"; break;
      case BlockStart::Unrecognised: return fail(at, "a block start that names no block kind");
    }
  }
}

void WriteDumpWarnings(const DumpResult& result, std::ostream& out) {
  if (result.warnings.empty()) return;
  out << "warnings: where the file departs from the public CII rules (this system reads it all the same; a "
         "partner's translator may reject or misread it)\n";
  for (const DumpWarning& w : result.warnings) out << "  byte " << w.offset << ": " << w.text << "\n";
  for (const auto& [kind, count] : result.moreWarnings) out << "  and " << count << " more " << kind << "\n";
}

}  // namespace edi::cii
