#pragma once
// Bytes of input read so far in this process, for a progress display: the readers of large
// inputs (local files, CII files, XML documents) count what each buffer refill brought in.
#include <atomic>
#include <cstdint>

namespace edi {

inline std::atomic<std::uint64_t> gInputBytesRead{0};

inline void CountInputBytes(std::uint64_t n) { gInputBytesRead.fetch_add(n, std::memory_order_relaxed); }
inline std::uint64_t InputBytesRead() { return gInputBytesRead.load(std::memory_order_relaxed); }

}  // namespace edi
