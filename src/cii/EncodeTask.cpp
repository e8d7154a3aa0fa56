// One piece of a local file encoded into its own output: headers, messages and trailers in order.
#include "cii/EncodeTask.h"

#include <algorithm>
#include <cstring>

#include "cii/CiiFormat.h"

namespace edi::cii {

void EncodeTask::Reset() {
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

void EncodeTask::Encode(BodyWork& work) {
  outputSize = 0;
  GroupStart current = initial;
  std::size_t e = 0;
  std::size_t i = 0;
  try {
    for (; i < records.size(); ++i) {
      while (e < events.size() && events[e].before == i) Apply(events[e++], current);
      const GroupDefinitions& group = *current.group;
      const ResultCode code = group.format->EncodeBody(work, records[i].data);
      if (code != kResultOk) {
        failed = i;
        failedCode = code;
        failedGroup = current;
        return;
      }
      if (std::size_t size = MessageSize(work.size, group.storageMode)) {
        PutMessage(Room(size), records[i].number, work.Body(), group.storageMode);
        outputSize += size;
      }
    }
    while (e < events.size()) Apply(events[e++], current);
  } catch (...) {
    failed = i;
    failedError = std::current_exception();
    failedGroup = current;
  }
}

}  // namespace edi::cii
