// The CII encoder's file loop: local records into message groups, one group per run of a key.
#include "cii/Encoder.h"

#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "cii/LineReader.h"
#include "cii/OutputBuffer.h"
#include "cii/SliceEncoding.h"

namespace edi::cii {
namespace {

constexpr std::size_t kKeyCharacters = 39;
// At most kBatchRecords records of a group wait to be encoded.
constexpr std::size_t kBatchRecords = 8192;

// The bytes of characters first .. last (1-based, inclusive) of a Shift-JIS text.
std::string_view Characters(std::string_view s, std::size_t first, std::size_t last) {
  std::size_t i = 0, ch = 1, begin = s.size();
  while (i < s.size() && ch <= last) {
    if (ch == first) begin = i;
    i += (IsSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
    ++ch;
  }
  if (begin >= s.size()) return {};
  return s.substr(begin, i - begin);
}

// Blanks only (half-width and ideographic); a line that starts with another byte is not.
bool IsBlankLine(std::string_view line) {
  if (!line.empty() && line[0] != ' ' && static_cast<unsigned char>(line[0]) != 0x81) return false;
  return TrimBlanks(SjisView(line)).empty();
}

}  // namespace

LocalRecord SplitRecord(std::string_view line) {
  // A key of single-byte characters only is its first 39 bytes.
  std::size_t n = std::min(line.size(), kKeyCharacters);
  std::uint64_t high = 0;
  std::size_t k = 0;
  for (std::uint64_t w; k + 8 <= n; k += 8) {
    std::memcpy(&w, line.data() + k, 8);
    high |= w;
  }
  for (; k < n; ++k) high |= static_cast<unsigned char>(line[k]);
  if ((high & 0x8080808080808080ull) == 0) return LocalRecord{line.substr(0, n), SjisView(line.substr(n))};
  std::size_t i = 0, ch = 0;
  while (i < line.size() && ch < kKeyCharacters) {
    i += (IsSjisLeadByte(static_cast<unsigned char>(line[i])) && i + 1 < line.size()) ? 2 : 1;
    ++ch;
  }
  return LocalRecord{line.substr(0, i), SjisView(line.substr(i))};
}

CiiEncoder::CiiEncoder(DefinitionSource& definitions, platform::ErrorLog& log, LocalClock clock)
    : definitions_(definitions), log_(log), clock_(std::move(clock)), work_(1) {}

void CiiEncoder::EncodeFile(const std::string& localPath, const std::string& outputPath) {
  std::ifstream in(localPath, std::ios::binary);
  if (!in.is_open()) throw std::runtime_error("cannot open the local file " + localPath);
  std::ofstream out(outputPath, std::ios::binary | std::ios::app);
  if (!out.is_open()) throw std::runtime_error("cannot open the output file " + outputPath);
  EncodeStream(in, out);
  out.flush();
  if (!out) throw std::runtime_error("cannot write the output file " + outputPath);
}

bool CiiEncoder::EncodeStream(std::istream& in, std::ostream& out) {
  LineReader reader(in);
  OutputBuffer buffer(output_, outputSpare_, out);
  batch_.clear();
  std::string previousKey;
  bool groupOpen = false;
  bool stopped = false;  // by a logged error while the waiting records were encoded
  std::string_view line;
  // The waiting records are views of the reader's buffer: they are encoded before it moves.
  auto beforeRefill = [&] { stopped = stopped || !EncodeBatch(buffer); };
  while (reader.Next(line, beforeRefill)) {
    if (stopped) return false;
    if (IsBlankLine(line)) continue;
    LocalRecord record = SplitRecord(line);
    if (record.key != previousKey) {
      if (!EncodeBatch(buffer)) return false;
      if (groupOpen) {
        buffer.Append(MessageGroupTrailer(messageCount_).View());
      } else {
        groupOpen = true;
      }
      previousKey.assign(record.key);
      if (!BeginGroup(record.key, buffer)) return false;
    }
    ++messageCount_;
    batch_.push_back(record.data);
    if (batch_.size() >= kBatchRecords && !EncodeBatch(buffer)) return false;
    buffer.WriteWhenFull();
  }
  if (stopped || !EncodeBatch(buffer)) return false;
  if (groupOpen) buffer.Append(MessageGroupTrailer(messageCount_).View());
  buffer.Finish();
  return true;
}

bool CiiEncoder::BeginGroup(std::string_view key, OutputBuffer& out) {
  std::string infoKind = FromSjis(Characters(key, 6, 9));
  std::string ownCode = FromSjis(Characters(key, 16, 27));
  std::string partnerCode = FromSjis(Characters(key, 28, 39));
  last_ = GroupSummary{};
  last_.infoKind = infoKind;

  std::optional<MessageGroupInfo> info = definitions_.GroupInfo(partnerCode, ownCode, infoKind);
  if (!info) {
    log_.Write(kNoGroupInfo, "", 0);
    return false;
  }
  last_.bpid = info->BPID.value_or("");
  MessageGroupHeader& header = SharedHeader();
  header.Fill(*info, clock_());
  const std::string& bpid = *info->BPID;  // Fill has failed on a null BPID

  std::optional<FormatInfo> format = definitions_.Format(infoKind, bpid);
  if (!format) {
    log_.Write(kNoFormatInfo, "", 0);
    return false;
  }
  last_.storageMode = format->StorageMode;
  std::optional<RecordLayout> edi = definitions_.Layout('E', infoKind, bpid);
  if (!edi) {
    log_.Write(kNoEdiLayout, "", 0);
    return false;
  }
  std::optional<RecordLayout> local = definitions_.Layout('L', infoKind, bpid);
  if (!local) {
    log_.Write(kNoLocalLayout, "", 0);
    return false;
  }
  out.Append(header.View());
  messageCount_ = 0;
  UseDefinitions(FormatDefinition{std::move(*format), std::move(*edi), std::move(*local)}, header);
  return true;
}

void CiiEncoder::UseDefinitions(FormatDefinition definition, const MessageGroupHeader& header) {
  definition_ = std::move(definition);
  modes_ = MakeFieldModes(definition_.Format.SingleByteSet, header.Code8(), header.Code16());
  storageMode_ = header.StorageMode();
  walk_.Prepare(definition_);
}

bool CiiEncoder::EncodeBatch(OutputBuffer& out) {
  const std::size_t n = batch_.size();
  if (n == 0) return true;
  const std::int32_t firstNumber = messageCount_ - static_cast<std::int32_t>(n) + 1;
  BatchStop stop = cii::EncodeBatch(walk_, modes_, storageMode_, batch_, firstNumber, work_, out);
  batch_.clear();
  if (stop.failed == BatchStop::kNone) return true;
  messageCount_ = firstNumber + static_cast<std::int32_t>(stop.failed);
  if (stop.error) std::rethrow_exception(stop.error);
  log_.Write(stop.code, "", 0);
  return false;
}

std::int32_t CiiEncoder::EncodeBody(SjisView data, std::string& body) {
  BodyWork& w = work_[0];
  std::int32_t code = walk_.BuildBody(w, data, modes_);
  body.assign(w.Body());
  return code;
}

}  // namespace edi::cii
