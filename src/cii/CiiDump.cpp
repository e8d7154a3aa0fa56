// The dump of a CII file for a person: header fields, messages, elements, groups, repetitions.
#include "cii/CiiDump.h"

#include <cstdio>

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

// The bytes as Shift-JIS text when they are printable text, else in hexadecimal.
std::string Shown(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Hex(bytes);
  }
  try {
    return "\"" + FromSjis(bytes) + "\"";
  } catch (const EncodingError&) {
    return Hex(bytes);
  }
}

std::string Indent(int depth) { return std::string(static_cast<std::size_t>(2 + 4 * depth), ' '); }

// Prints the structure events; elements come from the observer.
class DumpWriter final : public cii::NullMessageSink, public ElementObserver {
 public:
  DumpWriter(std::ostream& out, CiiReader& reader) : out_(out), reader_(reader) {}
  bool ended = false;

  void Element(int depth, std::int32_t tag, cii::SjisView data, std::uint64_t offset) override {
    out_ << Indent(depth) << "tag " << tag << " length " << data.size() << ": " << Shown(data.bytes) << "\n";
  }
  void BeginGroup(int depth, bool extended, std::int32_t number, const std::string&) override {
    out_ << Indent(depth) << "group " << (extended ? std::to_string(number) : std::string("(normal mode)")) << "\n"
         << Indent(depth) << "  repetition 1\n";
    repetition_.resize(static_cast<std::size_t>(depth) + 1);
    repetition_[static_cast<std::size_t>(depth)] = 1;
  }
  void NextRepetition(int depth, bool, const std::string&) override {
    std::size_t d = static_cast<std::size_t>(depth - 1);
    if (d < repetition_.size()) ++repetition_[d];
    out_ << Indent(depth - 1) << "  repetition " << (d < repetition_.size() ? repetition_[d] : 0) << "\n";
  }
  void EndGroup(int depth) override { out_ << Indent(depth - 1) << "end of group\n"; }
  void EndMessage() override {
    ended = true;
    if (reader_.Extended()) out_ << "  (extended tags)\n";
  }

 private:
  std::ostream& out_;
  CiiReader& reader_;
  std::vector<int> repetition_;
};

}  // namespace

DumpResult DumpCii(cii::CiiInput& input, std::ostream& out) {
  CiiReader reader(input, nullptr);
  DumpWriter writer(out, reader);
  reader.SetElementObserver(&writer);
  reader.SetStopAtFault(true);
  const cii::RecordLayout noLayout;
  bool headerSeen = false;
  bool groupOpen = false;  // a header read, its trailer not yet
  auto fail = [&](std::uint64_t at, std::string reason) {
    out << "malformed at byte " << at << ": " << reason << "\n";
    return DumpResult{false, at, std::move(reason)};
  };
  for (;;) {
    std::uint64_t at = reader.Offset();
    switch (reader.ReadBlockStart()) {
      case BlockStart::EndOfInput:
        if (reader.Offset() != at) return fail(at, "the file ends inside a block start");
        if (groupOpen) return fail(at, "the file ends inside a message group (no trailer)");
        return {};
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
        if (!reader.Blocks().SetStorageMode(reader.Header().StorageMode())) {
          return fail(at + cii::header::StorageMode.offset, "the storage mode is not \"S\", \"M\" or a space");
        }
        headerSeen = groupOpen = true;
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
          break;
        }
        out << "message " << number << " at byte " << at << (headLength == 17 ? " (long form)" : "") << "\n";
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

}  // namespace edi::cii
