// The CII encoder's file loop: local records into message groups, one group per run of a key.
#include "cii/Encoder.h"

#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "cii/DefinitionChecks.h"
#include "cii/EncodeTask.h"
#include "cii/LineReader.h"
#include "cii/WorkerPool.h"
#include "platform/SafeFile.h"

namespace edi::cii {
namespace {

constexpr std::size_t kKeyCharacters = 39;

// Blanks only (half-width and ideographic); a line that starts with another byte is not.
bool IsBlankLine(std::string_view line) {
  if (!line.empty() && line[0] != ' ' && static_cast<unsigned char>(line[0]) != 0x81) return false;
  return TrimBlanks(SjisView(line)).empty();
}

// No byte of the text has its top bit set.
bool SingleByte(std::string_view s) {
  std::uint64_t high = 0;
  std::size_t k = 0;
  for (std::uint64_t w; k + 8 <= s.size(); k += 8) {
    std::memcpy(&w, s.data() + k, 8);
    high |= w;
  }
  for (; k < s.size(); ++k) high |= static_cast<unsigned char>(s[k]);
  return (high & 0x8080808080808080ull) == 0;
}

PoolLimits Limits(const EncoderOptions& options) {
  PoolLimits limits;
  limits.flushBytes = options.flushBytes;
  return limits;
}

// Whether the 39 bytes of two keys are the same: five words of eight, the last two overlapping.
bool SameKeyBytes(const char* a, const char* b) {
  static_assert(kKeyCharacters == 39);
  auto word = [](const char* p, std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, p + at, 8);
    return w;
  };
  return ((word(a, 0) ^ word(b, 0)) | (word(a, 8) ^ word(b, 8)) | (word(a, 16) ^ word(b, 16)) |
          (word(a, 24) ^ word(b, 24)) | (word(a, 31) ^ word(b, 31))) == 0;
}

void AppendPart(std::string& out, std::string_view part) {
  out += std::to_string(part.size());
  out += ':';
  out.append(part);
}

}  // namespace

LocalRecord SplitRecord(std::string_view line) {
  // A key of single-byte characters only is its first 39 bytes.
  std::size_t n = std::min(line.size(), kKeyCharacters);
  if (SingleByte(line.substr(0, n))) return LocalRecord{line.substr(0, n), SjisView(line.substr(n))};
  std::size_t i = 0, ch = 0;
  while (i < line.size() && ch < kKeyCharacters) {
    i += (IsSjisLeadByte(static_cast<unsigned char>(line[i])) && i + 1 < line.size()) ? 2 : 1;
    ++ch;
  }
  return LocalRecord{line.substr(0, i), SjisView(line.substr(i))};
}

// One conversion. The reading side (the caller's thread) reads the local file piece by piece,
// follows the group keys, reads the definitions of every new key and hands each piece to the
// workers; they encode the pieces and write them in file order. The reading side runs ahead of
// what is written: the last group's summary that it keeps is set as of the point where the
// conversion stopped when it ends.
class CiiEncoder::Conversion {
 public:
  Conversion(CiiEncoder& encoder, std::istream& in, std::ostream& out)
      : e_(encoder),
        reader_(in, encoder.options_.pieceBytes),
        pool_(out, WorkerCount(encoder.options_.maxWorkers), Limits(encoder.options_)),
        summary_(encoder.last_) {
    auto* clock = e_.clock_.target<std::tm (*)()>();
    systemClock_ = clock && *clock == &platform::LocalNow;
  }

  // kResultOk when every record was encoded, else the code that stopped the conversion (also
  // written to the log).
  ResultCode Run() {
    for (bool more = true; more;) {
      EncodeTask* task = pool_.Acquire();
      if (!task) break;  // a piece written before has stopped the conversion
      task->initial = current_;
      try {
        more = Fill(*task);
      } catch (...) {
        task->readerStopped = true;
        task->readerError = std::current_exception();
        more = false;
      }
      pool_.Submit(task, !more);
    }
    pool_.Finish();
    return Conclude();
  }

 private:
  // Fills the task with the next piece: false when the conversion ends with it.
  bool Fill(EncodeTask& task) {
    if (!reader_.ReadPiece(task.input)) {
      if (groupOpen_) task.events.push_back({0, count_, {}});
      return false;
    }
    std::string_view line;
    while (reader_.NextLine(line)) {
      // Most records are not blank and have the key of the record before: their first 39 bytes
      // are those of the key, which are single-byte characters (SameKeyAsBefore).
      if (count_ < kMaxGroupMessages && SameKeyAsBefore(line)) {
        ++count_;
        task.records.push_back({SjisView(line.substr(kKeyCharacters)), count_});
        continue;
      }
      if (IsBlankLine(line)) continue;
      LocalRecord record = SplitRecord(line);
      if (record.key != previousKey_) {
        EncodeTask::GroupEvent event;
        event.before = static_cast<std::uint32_t>(task.records.size());
        if (groupOpen_) {
          event.trailerCount = count_;
        } else {
          groupOpen_ = true;
        }
        previousKey_ = record.key;
        singleByteKey_ = previousKey_.size() == kKeyCharacters && SingleByte(previousKey_);
        Outcome begun;
        try {
          begun = BeginGroup(record.key, event.start);
        } catch (...) {
          task.events.push_back(event);  // the trailer, and a header already taken
          KeepKey();
          throw;
        }
        task.events.push_back(event);
        if (!begun.Ok()) {
          task.readerStopped = true;
          task.readerStop = std::move(begun);
          KeepKey();
          return false;
        }
        current_ = event.start;
        count_ = 0;
      }
      if (count_ == kMaxGroupMessages) {
        // The trailer could not count another message, nor could its number be written.
        task.readerStopped = true;
        task.readerStop = TooManyMessages(record.key);
        KeepKey();
        return false;
      }
      ++count_;
      task.records.push_back({record.data, count_});
    }
    // The next piece has a buffer of its own.
    KeepKey();
    if (reader_.TooLong()) {
      // A line longer than any record stops the conversion before it, as a message that cannot
      // be encoded does.
      task.readerStopped = true;
      task.readerStop = Outcome::Failure(
          kCiiRecordTooLong, "a line of more than " + std::to_string(LineReader::kMaxLineBytes) +
                                 " bytes begins at byte " + std::to_string(reader_.LineStart()) +
                                 " of the local file: no record is that long; nothing from there on is converted");
      return false;
    }
    if (reader_.AtEnd()) {
      if (groupOpen_) task.events.push_back({static_cast<std::uint32_t>(task.records.size()), count_, {}});
      return false;
    }
    return true;
  }

  // The start of the group of a new key: its definitions from this conversion's cache or read
  // now. Success, or the code of the definition that was not found (no reason) or at fault.
  Outcome BeginGroup(std::string_view key, GroupStart& start) {
    if (lastGroup_ && SameDefinitions(key, lastGroupKey_)) {
      StartGroup(lastGroup_, start);
      return Outcome::Success();
    }
    DefinitionCache::DefinitionKey(key, definitionKey_);
    const GroupDefinitions* group = e_.cache_.Find(definitionKey_);
    if (group) {
      StartGroup(group, start);
    } else {
      Outcome read = ReadDefinitions(key, start);
      if (!read.Ok()) return read;
      group = start.group;
    }
    lastGroup_ = group;
    lastGroupKey_.assign(key);
    return Outcome::Success();
  }

  // A group of definitions read before begins now.
  void StartGroup(const GroupDefinitions* group, GroupStart& start) {
    summary_ = group->summary;
    Now(start.created);
    start.group = group;
  }

  // The fault of a group that would pass the most messages a group can have.
  Outcome TooManyMessages(std::string_view key) const {
    return Outcome::Failure(kCiiTooManyMessages,
                            "the message group of 情報区分 \"" + FromSjis(Characters(key, 6, 9)) + "\", 自社コード \"" +
                                TrimBlanks(FromSjis(Characters(key, 16, 27))) + "\", 相手先コード \"" +
                                TrimBlanks(FromSjis(Characters(key, 28, 39))) + "\" would pass " +
                                std::to_string(kMaxGroupMessages) +
                                " messages, the most its trailer can count: its records from the " +
                                std::to_string(kMaxGroupMessages + 1) + "th on are not converted");
  }

  // Whether two keys choose the same definitions: keys of 39 single-byte characters compared in
  // place, other keys by their definition keys.
  bool SameDefinitions(std::string_view a, std::string_view b) {
    if (a.size() == kKeyCharacters && b.size() == kKeyCharacters && SingleByte(a) && SingleByte(b)) {
      return std::memcmp(a.data() + 5, b.data() + 5, 4) == 0 && std::memcmp(a.data() + 15, b.data() + 15, 24) == 0;
    }
    DefinitionCache::DefinitionKey(a, definitionKey_);
    DefinitionCache::DefinitionKey(b, otherKey_);
    return definitionKey_ == otherKey_;
  }

  // Whether the line begins with the previous key, a key of 39 single-byte characters, and is no
  // blank line (a key beginning with a blank is left to the full test).
  bool SameKeyAsBefore(std::string_view line) const {
    return singleByteKey_ && line.size() >= kKeyCharacters && line[0] != ' ' &&
           SameKeyBytes(line.data(), previousKey_.data());
  }

  // The previous key is a view of the piece: copied before the piece goes.
  void KeepKey() {
    keptKey_.assign(previousKey_);
    previousKey_ = keptKey_;
  }

  // The definitions of a key read for the first time, in the order FL1916, FL1902, FL1903 'E' and
  // 'L', stopping at the first that is not found or at fault; a format read before for the same
  // 情報区分, BPID and character codes is not read again.
  Outcome ReadDefinitions(std::string_view key, GroupStart& start) {
    std::string infoKind = FromSjis(Characters(key, 6, 9));
    std::string ownCode = FromSjis(Characters(key, 16, 27));
    std::string partnerCode = FromSjis(Characters(key, 28, 39));
    summary_ = GroupSummary{};
    summary_.infoKind = infoKind;

    std::optional<MessageGroupInfo> info = e_.definitions_.GroupInfo(partnerCode, ownCode, infoKind);
    if (!info) return Outcome::Failure(kCiiNoGroupInfo, "");
    summary_.bpid = info->bpid.value_or("");
    if (Outcome fault = CheckGroupInfo(*info, partnerCode, ownCode, infoKind); !fault.Ok()) return fault;
    MessageGroupHeader header;
    header.Fill(*info, Now(start.created));
    const std::string& bpid = *info->bpid;  // Fill has failed on a null BPID

    std::string formatKey;
    AppendPart(formatKey, infoKind);
    AppendPart(formatKey, bpid);
    AppendPart(formatKey, std::string{static_cast<char>(header.Code8()), static_cast<char>(header.Code16())});
    std::shared_ptr<const GroupFormat> format = e_.cache_.FindFormat(formatKey);
    std::optional<FormatDefinition> definition;
    if (format) {
      summary_.storageMode = format->Definition().format.storageMode;
    } else {
      std::optional<FormatInfo> formatInfo = e_.definitions_.Format(infoKind, bpid);
      if (!formatInfo) return Outcome::Failure(kCiiNoFormatInfo, "");
      summary_.storageMode = formatInfo->storageMode;
      std::optional<RecordLayout> edi = e_.definitions_.Layout('E', infoKind, bpid);
      if (!edi) return Outcome::Failure(kCiiNoEdiLayout, "");
      std::optional<RecordLayout> local = e_.definitions_.Layout('L', infoKind, bpid);
      if (!local) return Outcome::Failure(kCiiNoLocalLayout, "");
      definition = FormatDefinition{std::move(*formatInfo), std::move(*edi), std::move(*local)};
      if (Outcome fault = CheckLayouts(*definition, infoKind, bpid); !fault.Ok()) return fault;
    }

    auto group = std::make_unique<GroupDefinitions>();
    group->header = header;
    group->storageMode = header.StorageMode();
    group->summary = summary_;
    GroupDefinitions& added = const_cast<GroupDefinitions&>(*e_.cache_.Add(definitionKey_, std::move(group)));
    start.group = &added;
    // The header is written even when the format cannot be prepared.
    if (!format) {
      format = std::make_shared<const GroupFormat>(std::move(*definition), header);
      e_.cache_.AddFormat(formatKey, format);
    }
    added.format = std::move(format);
    return Outcome::Success();
  }

  // The local time for a group beginning now, and its text in the header's creation field.
  std::tm Now(char* created) {
    if (!systemClock_ || !stampKnown_ || std::time(nullptr) != stampSecond_) {
      if (systemClock_) {
        stampSecond_ = std::time(nullptr);
        localtime_r(&stampSecond_, &stampTime_);
      } else {
        stampTime_ = e_.clock_();
      }
      char text[32];
      std::size_t n = std::strftime(text, sizeof text, "%y%m%d%H%M%S", &stampTime_);
      TextToField(std::span<char>(stamp_, sizeof stamp_), SjisView(std::string_view(text, n)));
      stampKnown_ = true;
    }
    std::memcpy(created, stamp_, sizeof stamp_);
    return stampTime_;
  }

  // After the last piece: the last group's summary as of the point where the conversion stopped,
  // the code logged or the failure thrown.
  ResultCode Conclude() {
    const EncodeTask* stop = pool_.StoppedAt();
    if (stop && stop->failed != EncodeTask::kNone) {
      e_.last_ = stop->failedGroup.group->summary;
      if (stop->failedError) std::rethrow_exception(stop->failedError);
      e_.log_.Write(stop->failedCode, "");
      return stop->failedCode;
    }
    e_.last_ = summary_;
    if (std::exception_ptr error = pool_.WriteError()) std::rethrow_exception(error);
    if (!stop) return kResultOk;
    if (stop->readerError) std::rethrow_exception(stop->readerError);
    e_.log_.Write(stop->readerStop.code, stop->readerStop.reason);
    return stop->readerStop.code;
  }

  CiiEncoder& e_;
  LineReader reader_;
  WorkerPool pool_;

  std::string_view previousKey_;  // a view of the current piece, or of keptKey_
  bool singleByteKey_ = false;    // previousKey_ is 39 single-byte characters
  std::string keptKey_;
  bool groupOpen_ = false;
  std::int32_t count_ = 0;  // records of the current group so far
  GroupStart current_;
  GroupSummary summary_;
  std::string definitionKey_, otherKey_;
  const GroupDefinitions* lastGroup_ = nullptr;
  std::string lastGroupKey_;  // a key of lastGroup_

  bool systemClock_ = false;
  bool stampKnown_ = false;
  std::time_t stampSecond_ = 0;
  std::tm stampTime_{};
  char stamp_[12] = {};
};

std::optional<MessageGroupInfo> KeptDefinitionSource::GroupInfo(const std::string& partnerCode,
                                                                const std::string& ownCode,
                                                                const std::string& infoKind) {
  auto key = std::make_tuple(partnerCode, ownCode, infoKind);
  if (auto it = groups_.find(key); it != groups_.end()) return it->second;
  return groups_.emplace(std::move(key), source_.GroupInfo(partnerCode, ownCode, infoKind)).first->second;
}

std::optional<FormatInfo> KeptDefinitionSource::Format(const std::string& infoKind, const std::string& bpid) {
  auto key = std::make_pair(infoKind, bpid);
  if (auto it = formats_.find(key); it != formats_.end()) return it->second;
  return formats_.emplace(std::move(key), source_.Format(infoKind, bpid)).first->second;
}

std::optional<RecordLayout> KeptDefinitionSource::Layout(char kind, const std::string& infoKind,
                                                         const std::string& bpid) {
  auto key = std::make_tuple(kind, infoKind, bpid);
  if (auto it = layouts_.find(key); it != layouts_.end()) return it->second;
  return layouts_.emplace(std::move(key), source_.Layout(kind, infoKind, bpid)).first->second;
}

CiiEncoder::CiiEncoder(DefinitionSource& definitions, platform::ErrorLog& log, LocalClock clock, EncoderOptions options)
    : definitions_(definitions), log_(log), clock_(std::move(clock)), options_(options) {}

ResultCode CiiEncoder::EncodeFile(const std::string& localPath, const std::string& outputPath) {
  // The local file only as a regular file, opened without waiting; the output never through a link.
  std::optional<platform::InputFile> in;
  std::optional<platform::OutputFile> out;
  try {
    in.emplace(platform::OpenForReading(localPath, platform::Links::kFollow));
  } catch (const platform::FileError& e) {
    throw std::runtime_error(e.NotRegular() ? std::string("cannot read the local file: ") + e.what()
                                            : "cannot open the local file " + localPath);
  }
  try {
    out.emplace(platform::OpenForAppending(outputPath));
  } catch (const platform::FileError& e) {
    throw std::runtime_error(e.NotRegular() ? std::string("cannot write the output file: ") + e.what()
                                            : "cannot open the output file " + outputPath);
  }
  const ResultCode code = EncodeStream(*in, *out);
  if (!out->Finish()) throw std::runtime_error("cannot write the output file " + outputPath);
  return code;
}

ResultCode CiiEncoder::EncodeStream(std::istream& in, std::ostream& out) {
  cache_.Clear();
  Conversion conversion(*this, in, out);
  return conversion.Run();
}

void CiiEncoder::UseDefinitions(FormatDefinition definition, const MessageGroupHeader& header) {
  testFormat_ = std::make_shared<const GroupFormat>(std::move(definition), header);
}

ResultCode CiiEncoder::EncodeBody(SjisView data, std::string& body) {
  ResultCode code = testFormat_->EncodeBody(work_, data);
  body.assign(work_.Body());
  return code;
}

}  // namespace edi::cii
