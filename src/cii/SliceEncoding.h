#pragma once
// Records of one message group encoded in slices at the same time, written in order.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "cii/ItemWalk.h"
#include "cii/OutputBuffer.h"

namespace edi::cii {

// Where a batch stopped: the record (index in the batch) whose message failed, with its logged
// code or the exception it threw. failed is kNone when every message was written.
struct BatchStop {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t failed = kNone;
  std::int32_t code = 0;
  std::exception_ptr error;
};

// Encodes the data parts of one group as messages firstNumber, firstNumber + 1, ... in up to four
// slices at once, each into a BodyWork of work (grown as needed), and appends the messages to out
// in record order up to the first failure.
BatchStop EncodeBatch(const ItemWalk& walk, const FieldModes& modes, char storageMode,
                      const std::vector<SjisView>& batch, std::int32_t firstNumber, std::vector<BodyWork>& work,
                      OutputBuffer& out);

}  // namespace edi::cii
