#pragma once
// The events in which the CII reader hands on a message group as it reads it: the group header,
// every message with its number, every data element with its text, group starts, repetitions,
// group ends and message ends. The XML document writer is the sink of the XML form; the dump is
// another.
#include <cstdint>
#include <string>
#include <string_view>

#include "cii/CiiFormat.h"
#include "cii/Cp932Table.h"
#include "cii/SjisText.h"

namespace edi::cii {

class MessageSink {
 public:
  virtual ~MessageSink() = default;

  // The declaration (encoding by xmlCharset "M", "U" or "S") and the root element.
  virtual void BeginDocument(const std::string& xmlCharset, const std::string& bpid, const std::string& infoKind) = 0;
  // JPMGH and its fields.
  virtual void WriteGroupHeader(const MessageGroupHeader& header) = 0;
  // A JPTRM element; SEQ is the numeric value of the five-character message number.
  virtual void BeginMessage(std::string_view messageNumber) = 0;
  // A data element at depth (number of open groups) with its text (UTF-8).
  virtual void WriteElement(int depth, std::int32_t tag, const std::string& text) = 0;
  // The same with the text as code page 932 bytes that Cp932Table holds whole (the reader hands
  // values on so when no conversion changes them): a sink that writes Shift-JIS can take them as
  // they are; by default they become UTF-8 for WriteElement.
  virtual void WriteSjisElement(int depth, std::int32_t tag, SjisView text) {
    std::string utf8;
    Cp932Table::Get().AppendUtf8(utf8, text.bytes);
    WriteElement(depth, tag, utf8);
  }
  // A group and its first repetition; depth is the depth outside the new group.
  virtual void BeginGroup(int depth, bool extended, std::int32_t groupNumber, const std::string& multiDetailNo) = 0;
  // The next repetition; depth is the depth inside the group.
  virtual void NextRepetition(int depth, bool extended, const std::string& multiDetailNo) = 0;
  // The end of the innermost group; depth is the depth inside the group.
  virtual void EndGroup(int depth) = 0;
  virtual void EndMessage() = 0;
  virtual void EndDocument() = 0;
};

// A sink that drops everything (a group that gets no document is read through it).
class NullMessageSink : public MessageSink {
 public:
  void BeginDocument(const std::string&, const std::string&, const std::string&) override {}
  void WriteGroupHeader(const MessageGroupHeader&) override {}
  void BeginMessage(std::string_view) override {}
  void WriteElement(int, std::int32_t, const std::string&) override {}
  void WriteSjisElement(int, std::int32_t, SjisView) override {}
  void BeginGroup(int, bool, std::int32_t, const std::string&) override {}
  void NextRepetition(int, bool, const std::string&) override {}
  void EndGroup(int) override {}
  void EndMessage() override {}
  void EndDocument() override {}
};

}  // namespace edi::cii
