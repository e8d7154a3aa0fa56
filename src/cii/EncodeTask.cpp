// One piece of a local file encoded into its own output: headers, messages and trailers in order.
#include "cii/EncodeTask.h"

#include <algorithm>
#include <cstring>

#include "cii/CiiFormat.h"

namespace edi::cii {

// Records go together with the input, since their data are views of it; encoded is left as it is,
// being the pool's.
void EncodeTask::Reset(std::size_t keep) {
  input.ShrinkTo(keep);
  output.ShrinkTo(keep);
  records.clear();
  events.clear();
  initial = GroupStart{};
  readerStopped = false;
  readerStop = {};
  readerError = nullptr;
  outputSize = 0;
  failed = kNone;
  failedCode = {};
  failedError = nullptr;
  failedGroup = GroupStart{};
}

// The trailer goes first, as it closes the group before the one whose header follows. An event
// with a trailer alone leaves current unchanged.
void EncodeTask::Apply(const GroupEvent& event, GroupStart& current) {
  if (event.trailerCount >= 0) {
    MessageGroupTrailer trailer(event.trailerCount);
    std::memcpy(Room(kBlockSize), trailer.bytes.data(), kBlockSize);
    outputSize += kBlockSize;
  }
  if (event.start.group) {
    event.start.HeaderInto(Room(kBlockSize));
    outputSize += kBlockSize;
    current = event.start;
  }
}

// With three records and events before 0 and 2, the output is a header, two messages, a trailer
// and header, then the third message.
void EncodeTask::Encode(BodyWork& work, OutputFlush* flush, std::size_t flushAt) {
  outputSize = 0;
  GroupStart current = initial;
  std::size_t e = 0;
  std::size_t i = 0;
  try {
    for (; i < records.size(); ++i) {
      if (flush && outputSize > flushAt && !flush->Flush(*this)) return;
      while (e < events.size() && events[e].before == i) Apply(events[e++], current);
      const GroupDefinitions& group = *current.group;
      const Record& record = records[i];
      ResultCode code;
      if (const FieldProgram* program = group.format->Program()) {
        // The body is written in its place in the output, and the block around it.
        char* at = Room(kBodyInBlock + program->MaxBody() + kBlockSize);
        code = program->Run(work, record.data, at + kBodyInBlock);
        if (code == kResultOk) {
          if (std::size_t size = PutSingleBlock(at, record.number, work.size, group.storageMode)) {
            outputSize += size;
            continue;
          }
          // The body is copied out because it lies where PutMessage will write, and Room may move
          // the buffer.
          work.body.assign(at + kBodyInBlock, work.size);
        }
      } else {
        code = group.format->EncodeBody(work, record.data);
      }
      // outputSize has not grown for this record, so its partial bytes stay outside the output,
      // while a header applied just before it remains.
      if (code != kResultOk) {
        failed = i;
        failedCode = code;
        failedGroup = current;
        return;
      }
      if (std::size_t size = MessageSize(work.size, group.storageMode)) {
        PutMessage(Room(size), record.number, work.Body(), group.storageMode);
        outputSize += size;
      }
    }
    while (e < events.size()) Apply(events[e++], current);
  } catch (...) {
    // When the closing events throw, i equals records.size(), which still differs from kNone, so
    // Stops() holds.
    failed = i;
    failedError = std::current_exception();
    failedGroup = current;
  }
}

}  // namespace edi::cii
