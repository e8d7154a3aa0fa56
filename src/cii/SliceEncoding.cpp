// Slices of a group's records encoded at the same time, their messages appended in record order.
#include "cii/SliceEncoding.h"

#include <algorithm>
#include <array>
#include <future>
#include <string_view>
#include <thread>

#include "cii/CiiFormat.h"

namespace edi::cii {
namespace {

// A slice has at least kMinSliceRecords, and there are at most kMaxSlices.
constexpr std::size_t kMinSliceRecords = 256;
constexpr unsigned kMaxSlices = 4;

}  // namespace

BatchStop EncodeBatch(const ItemWalk& walk, const FieldModes& modes, char storageMode,
                      const std::vector<SjisView>& batch, std::int32_t firstNumber, std::vector<BodyWork>& work,
                      OutputBuffer& out) {
  const std::size_t n = batch.size();
  if (n == 0) return {};
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxSlices);
  const std::size_t slices = std::clamp<std::size_t>(n / kMinSliceRecords, 1, cores);
  if (work.size() < slices) work.resize(slices);

  // Each slice stops at its first failure, a logged code or an exception, kept for the order.
  std::array<BatchStop, kMaxSlices> outcome{};
  auto encodeSlice = [&](std::size_t k) {
    BodyWork& w = work[k];
    w.messagesSize = 0;
    for (std::size_t i = n * k / slices, to = n * (k + 1) / slices; i < to; ++i) {
      try {
        std::int32_t code = walk.BuildBody(w, batch[i], modes);
        if (code != 0) {
          outcome[k] = BatchStop{i, code, nullptr};
          return;
        }
        if (std::size_t size = MessageSize(w.size, storageMode)) {
          if (w.messagesSize + size > w.messages.size())
            w.messages.resize(std::max(w.messagesSize + size, 2 * w.messages.size()));
          PutMessage(w.messages.data() + w.messagesSize, firstNumber + static_cast<std::int32_t>(i), w.Body(),
                     storageMode);
          w.messagesSize += size;
        }
      } catch (...) {
        outcome[k] = BatchStop{i, 0, std::current_exception()};
        return;
      }
    }
  };
  std::array<std::future<void>, kMaxSlices> others;
  for (std::size_t k = 1; k < slices; ++k) others[k] = std::async(std::launch::async, encodeSlice, k);
  encodeSlice(0);
  for (std::size_t k = 1; k < slices; ++k) others[k].get();

  // In record order: the messages of each slice, up to the first failure.
  for (std::size_t k = 0; k < slices; ++k) {
    out.Append(std::string_view(work[k].messages.data(), work[k].messagesSize));
    if (outcome[k].failed != BatchStop::kNone) return outcome[k];
  }
  return {};
}

}  // namespace edi::cii
