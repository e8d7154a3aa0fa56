#pragma once
// A CII file for a person: header fields by name, each message with its number, every element
// with tag, length and value (text, or hexadecimal where it is not text), groups and repetitions
// indented. Needs no definitions: every element is shown, whatever a layout would make of it.
//
// DumpReader reads the file item by item (a header, a message, a trailer, ...) for whoever shows
// it: the text dump below, and the desktop's view of a run's CII file, which reads a large file as
// far as it is looked at and reads single items again from where they begin.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cii/BlockReader.h"
#include "cii/CiiFormat.h"
#include "cii/CiiReader.h"
#include "cii/Definitions.h"

namespace edi::cii {

// A place where a file departs from the public rules of the CII syntax though this system's
// readers take it: what a partner's translator may reject or misread.
struct DumpWarning {
  std::uint64_t offset = 0;  // the byte it concerns
  std::string text;
};

struct DumpResult {
  bool ok = true;
  std::uint64_t offset = 0;  // where reading failed
  std::string reason;
  // In file order, at most kShownWarnings of each kind; moreWarnings counts the rest by kind.
  std::vector<DumpWarning> warnings;
  std::vector<std::pair<std::string, std::uint64_t>> moreWarnings;
};

inline constexpr std::uint64_t kShownWarnings = 20;

// An element, group start, repetition or group end of a message.
struct DumpEntry {
  enum class Kind { Element, Group, Repetition, GroupEnd };
  Kind kind = Kind::Element;
  // Element and Group: the level it stands on (0 in the message itself); Repetition and GroupEnd:
  // the level inside the group (one more than the group's own).
  int depth = 0;
  std::uint64_t offset = 0;  // Element: where its tag begins; Repetition: its separator
  std::int32_t tag = 0;      // Element
  std::string data;          // Element: its bytes
  std::string shown;         // Element: the bytes as the dump shows them ("text", or 0x hexadecimal)
  bool extended = false;     // Group: a numbered group of the extended mode
  std::int32_t number = 0;   // Group: its number; Repetition: which repetition (2, 3, ...)
  // With definitions (DumpReader's layouts): the element's or group's name in the EDI layout, and
  // the element's value converted by its attribute; empty where the layout knows it not.
  std::string name;
  std::optional<std::string> value;
};

// One piece of the file, in file order.
struct DumpItem {
  enum class Kind { Header, Message, SkippedMessage, Trailer, IgnoredBlock };
  Kind kind = Kind::Header;
  std::uint64_t offset = 0;  // where its block start begins
  // False when the file breaks the format inside it: what was read of it is here, and the
  // reader's Failure() says where and why.
  bool complete = true;
  // Header: the fields by name, the three BPID fields as one, and the block itself.
  std::vector<std::pair<std::string, std::string>> fields;
  MessageGroupHeader header;
  // Message: its number, the long form of its head, extended tags, what it holds.
  std::string number;
  bool longForm = false;
  bool extendedTags = false;
  std::vector<DumpEntry> entries;
  // Trailer: the message count it gives, and the 249 bytes after its two leading bytes.
  std::string messageCount;
  std::string trailer;
};

// Where a reader stands between two items: enough for another reader to read on from there.
struct DumpPosition {
  std::uint64_t offset = 0;
  std::optional<MessageGroupHeader> header;  // of the group the position is in, or the last one
  bool groupOpen = false;                    // a header read, its trailer not yet
};

class DumpReader {
 public:
  // The EDI layout of a group by its 情報区分 and BPID; null when there is none. Empty: none.
  using LayoutLookup = std::function<const RecordLayout*(const std::string& infoKind, const std::string& bpid)>;

  explicit DumpReader(CiiInput& input, LayoutLookup layouts = {});
  // Reads on from a position another reader gave; input must stand at position.offset.
  DumpReader(CiiInput& input, const DumpPosition& position, LayoutLookup layouts = {});

  // The next item; nullopt at the end of the file, or when the file broke the format (Failure()),
  // also when that happened before anything of an item was read.
  std::optional<DumpItem> Next();
  // Where and why the file broke the format, once it did.
  const std::optional<DumpResult>& Failure() const { return failure_; }
  // Before the next item.
  DumpPosition Position() const;

 private:
  std::optional<DumpItem> Fail(std::uint64_t at, std::string reason, std::optional<DumpItem> item = std::nullopt);
  void UseLayoutOfHeader();
  void Name(DumpItem& message);

  CiiReader reader_;
  LayoutLookup layouts_;
  const RecordLayout* layout_ = nullptr;
  bool headerSeen_ = false;
  bool groupOpen_ = false;
  std::optional<DumpResult> failure_;
};

// The text of bytes as the dump shows them: Shift-JIS text in quotes when they are printable
// text, else 0x and hexadecimal digits.
std::string DumpText(std::string_view bytes);

// Writes the dump to out; stops at the first point where the file breaks the format: a block or
// message cut short, a block start of no kind, a storage mode without a block size, bad nesting
// (groups deeper than the reader's limit included), an element of length 0, and message groups
// that are not header, messages, trailer (a header inside an open group, a message or trailer
// outside one, the end of the file before the trailer).
//
// Up to that point it gathers the warnings: a header or trailer field that is no text, a trailer
// whose count is not five digits or not the group's number of messages, a group of more messages
// than five digits count, a message number out of sequence, an element tag 0 or a three-byte tag
// (0xF1-0xF7), a group that ends with an empty repetition (0xFB 0xFC), and a group of storage
// mode "S" whose messages do not fill whole 251-byte records.
DumpResult DumpCii(cii::CiiInput& input, std::ostream& out);

// The warnings of a dump for a person, to follow it: a heading and one line each ("byte N: ..."),
// then the counts of those not shown; nothing when there are none.
void WriteDumpWarnings(const DumpResult& result, std::ostream& out);

}  // namespace edi::cii
