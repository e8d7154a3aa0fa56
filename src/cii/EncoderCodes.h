#pragma once
// The error codes the encoder logs.
#include <cstdint>

namespace edi::cii {

inline constexpr std::int32_t kNoGroupInfo = 1;
inline constexpr std::int32_t kNoFormatInfo = 2;
inline constexpr std::int32_t kNoEdiLayout = 3;
inline constexpr std::int32_t kNoLocalLayout = 4;
inline constexpr std::int32_t kBadMultiDetailNo = 5;
inline constexpr std::int32_t kBadItemNo = 6;
// A line of the local file longer than LineReader::kMaxLineBytes: no record is that long.
inline constexpr std::int32_t kRecordTooLong = 7;

}  // namespace edi::cii
