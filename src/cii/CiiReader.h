#pragma once
// Reading a CII file block by block and turning each message into message events for a
// MessageSink: the group header, every message with its number, every data element known to the
// group's EDI layout with its value as text, group starts, repetitions, group ends and message
// ends.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cii/BlockReader.h"
#include "cii/CiiFormat.h"
#include "cii/Definitions.h"
#include "cii/LayoutCursor.h"
#include "cii/MessageSink.h"
#include "cii/SjisText.h"
#include "platform/ErrorLog.h"

namespace edi::cii {

inline constexpr int kMaxGroupDepth = 64;

enum class BlockStart { EndOfInput, Header, Trailer, MessageStart, Ignored, Unrecognised };

enum class MessageHead { Read, Skipped, EndOfInput };

// Sees every element of a body as read, before the layout is asked about it (for a dump).
class ElementObserver {
 public:
  virtual ~ElementObserver() = default;
  // offset: where the element's tag begins in the input.
  virtual void Element(int depth, std::int32_t tag, cii::SjisView data, std::uint64_t offset) = 0;
};

class CiiReader {
 public:
  // The log receives codes 9 and 14 (the conversion result is kept); it may be null.
  CiiReader(cii::CiiInput& input, platform::ErrorLog* log);

  // Classifies the next block by its first two bytes.
  BlockStart ReadBlockStart();
  // The 249 bytes after "0" "C" become the current header; false when the input ends first.
  bool ReadHeaderBody();
  // The 249 bytes after "0" "E", dropped; false when the input ends first.
  bool ReadTrailerBody();

  const cii::MessageGroupHeader& Header() const { return header_; }
  // Reads on inside a message group whose header was read before (by another reader of the same
  // file): the header and its storage mode are taken as they were.
  void ResumeInGroup(const cii::MessageGroupHeader& header);
  // BPID and 情報区分 of the current header, one character per byte, blanks trimmed.
  std::string Bpid() const;
  std::string InfoKind() const;

  // After a message start: format code "20" skips the message's first block; otherwise the
  // five-character message number and the head length (9 short form, 17 long form).
  MessageHead ReadMessageHead(std::string& messageNumber, int& headLength);
  // The message body up to its end marker, as writer calls. At the end of the input it returns
  // without further calls (EndMessage included).
  void ReadMessageBody(int headLength, const cii::RecordLayout& layout, cii::MessageSink& writer);
  // The element's value as text (UTF-8) by the row's attribute. Throws EncodingError or
  // TextError for bytes that give no text.
  std::string ConvertElementValue(cii::SjisView data, const cii::RecordFormatRow& row) const;
  // True when the row's attribute leaves the element's bytes as they are and they are code page
  // 932 text that Cp932Table holds: the value is then handed on as those bytes
  // (MessageSink::WriteSjisElement), and its UTF-8 form is exactly ConvertElementValue's.
  bool IsTextAsItIs(cii::SjisView data, const cii::RecordFormatRow& row) const;

  // The state of the message being read, for a look during writer calls.
  bool Extended() const { return extended_; }
  int Depth() const { return depth_; }
  const std::vector<std::int32_t>& SearchPositions() const { return cursor_.Positions(); }

  // The first fault of the message just read that leaves the group without a sound document:
  // 0012 (a value that gives no text), 0013 (nesting), 0016 (a multi-detail number that is no
  // number); none when there is none. The rest of such a message is read without writer calls
  // (and without a look for the observer), unless SetStopAtFault ends the body there.
  const std::optional<ResultCode>& Fault() const { return fault_; }
  const std::string& FaultText() const { return faultText_; }
  std::uint64_t FaultOffset() const { return faultOffset_; }

  void SetElementObserver(ElementObserver* observer) { observer_ = observer; }
  // With stop set, a message's body ends at its first fault (Fault() tells which), and an element
  // of length 0 is a fault of its own (14): for a dump, which stops there, where reading on would
  // only show what the fault has made of the rest.
  void SetStopAtFault(bool stop) { stopAtFault_ = stop; }

  cii::BlockReader& Blocks() { return blocks_; }
  std::uint64_t Offset() const { return blocks_.Offset(); }

 private:
  void SetFault(ResultCode code, std::string text);
  void Element(std::int32_t tag, const cii::RecordLayout& layout, cii::MessageSink*& out);
  void GroupStart(bool numbered, std::int32_t number, const cii::RecordLayout& layout, cii::MessageSink*& out);
  const std::string& MultiDetailAt(const cii::RecordLayout& layout, std::int32_t position) const;
  // Drops the fill after a message's end marker; false when the input ends there.
  bool SkipBlockFill();

  cii::BlockReader blocks_;
  platform::ErrorLog* log_;
  cii::MessageGroupHeader header_;
  bool extended_ = false;
  int depth_ = 0;
  cii::LayoutCursor cursor_;
  std::vector<std::uint8_t> data_;
  std::optional<ResultCode> fault_;
  std::string faultText_;
  std::uint64_t faultOffset_ = 0;
  ElementObserver* observer_ = nullptr;
  bool stopAtFault_ = false;
  std::uint64_t elementStart_ = 0;
};

}  // namespace edi::cii
