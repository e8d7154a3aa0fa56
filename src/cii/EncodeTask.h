#pragma once
// One piece of a local file as a worker encodes it: its records with their message numbers, the
// group ends and starts between them, and the output bytes of the piece.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "base/Outcome.h"
#include "cii/ByteBuffer.h"
#include "cii/GroupFormat.h"
#include "cii/ItemWalk.h"
#include "cii/SjisText.h"

namespace edi::cii {

struct EncodeTask;

// Where a piece's output goes while it is encoded, once it has grown large: written out in file
// order (false: the conversion has stopped, the piece is dropped).
class OutputFlush {
 public:
  virtual ~OutputFlush() = default;
  virtual bool Flush(EncodeTask& task) = 0;
};

struct EncodeTask {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Record {
    SjisView data;  // a view of input
    std::int32_t number;
  };
  // Before record `before` (records.size(): after the last): the trailer of the group that ends
  // there (trailerCount >= 0), then the header of the group that starts (start.group set).
  struct GroupEvent {
    std::uint32_t before = 0;
    std::int32_t trailerCount = -1;
    GroupStart start;
  };

  // ---- Filled by the reading side ----
  ByteBuffer input;
  std::vector<Record> records;
  std::vector<GroupEvent> events;
  GroupStart initial;  // the group the first record belongs to, when it began before this piece
  // The reading side stopped after everything above: a code to log with its reason (a definition
  // not found has none), or an exception.
  bool readerStopped = false;
  Outcome readerStop;
  std::exception_ptr readerError;

  // ---- Filled by Encode ----
  ByteBuffer output;  // used up to outputSize
  std::size_t outputSize = 0;
  std::size_t failed = kNone;  // the record whose message stopped the conversion
  ResultCode failedCode;
  std::exception_ptr failedError;
  GroupStart failedGroup;  // the group of that record

  bool encoded = false;  // (the worker pool's, under its lock)

  // Ready for the reading side; storage is kept up to `keep` bytes of input and of output (more,
  // which a long line or many large messages needed, is given back).
  void Reset(std::size_t keep);
  // Encodes every record and event in order into output, up to the first message that fails
  // (its code or exception kept with it); never throws. Output beyond flushAt bytes goes to
  // flush (when given) between messages.
  void Encode(BodyWork& work, OutputFlush* flush = nullptr, std::size_t flushAt = 0);
  // The conversion ends with this piece.
  bool Stops() const { return readerStopped || failed != kNone; }

 private:
  char* Room(std::size_t n) { return output.Reserve(outputSize + n, outputSize) + outputSize; }
  void Apply(const GroupEvent& event, GroupStart& current);
};

}  // namespace edi::cii
