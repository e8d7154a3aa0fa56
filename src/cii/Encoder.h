#pragma once
// The CII encoder: one local data file (fixed-layout Shift-JIS records) into CII message groups
// appended to an output file. Every run of records with the same 39-character group key is one
// message group; every record is one message, encoded item by item from the format definitions.
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/ResultCode.h"
#include "cii/CiiFormat.h"
#include "cii/Definitions.h"
#include "cii/GroupFormat.h"
#include "cii/ItemWalk.h"
#include "cii/SjisText.h"
#include "platform/ErrorLog.h"
#include "platform/LocalTime.h"

namespace edi::cii {

// Where the encoder finds its definitions; asked once per conversion for every group key.
class DefinitionSource {
 public:
  virtual ~DefinitionSource() = default;
  virtual std::optional<MessageGroupInfo> GroupInfo(const std::string& partnerCode, const std::string& ownCode,
                                                    const std::string& infoKind) = 0;
  virtual std::optional<FormatInfo> Format(const std::string& infoKind, const std::string& bpid) = 0;
  virtual std::optional<RecordLayout> Layout(char kind, const std::string& infoKind, const std::string& bpid) = 0;
};

// The definitions of the company database.
class DbDefinitionSource : public DefinitionSource {
 public:
  explicit DbDefinitionSource(db::DbConnection& db) : db_(db) {}
  std::optional<MessageGroupInfo> GroupInfo(const std::string& partnerCode, const std::string& ownCode,
                                            const std::string& infoKind) override {
    return LoadMessageGroupInfo(db_, partnerCode, ownCode, infoKind);
  }
  std::optional<FormatInfo> Format(const std::string& infoKind, const std::string& bpid) override {
    return LoadFormatInfo(db_, infoKind, bpid);
  }
  std::optional<RecordLayout> Layout(char kind, const std::string& infoKind, const std::string& bpid) override {
    return LoadLayout(db_, kind, infoKind, bpid);
  }

 private:
  db::DbConnection& db_;
};

// Definitions asked of another source once each and kept, found or not (for the files of one
// run, whose definitions do not change while it converts them). A failure of the source (a
// database error) is not kept: the next question asks again.
class KeptDefinitionSource : public DefinitionSource {
 public:
  explicit KeptDefinitionSource(DefinitionSource& source) : source_(source) {}
  std::optional<MessageGroupInfo> GroupInfo(const std::string& partnerCode, const std::string& ownCode,
                                            const std::string& infoKind) override;
  std::optional<FormatInfo> Format(const std::string& infoKind, const std::string& bpid) override;
  std::optional<RecordLayout> Layout(char kind, const std::string& infoKind, const std::string& bpid) override;

 private:
  DefinitionSource& source_;
  std::map<std::tuple<std::string, std::string, std::string>, std::optional<MessageGroupInfo>> groups_;
  std::map<std::pair<std::string, std::string>, std::optional<FormatInfo>> formats_;
  std::map<std::tuple<char, std::string, std::string>, std::optional<RecordLayout>> layouts_;
};

using LocalClock = std::function<std::tm()>;

// The parts of a local record: the group key (its first 39 characters) and the data part.
struct LocalRecord {
  std::string_view key;
  SjisView data;
};
LocalRecord SplitRecord(std::string_view line);

struct EncoderOptions {
  // The most workers that encode at the same time; 0: no limit of its own. The cores available
  // to the process and EDI_THREADS limit them too.
  unsigned maxWorkers = 0;
  // The local file is read and handed to the workers in pieces of this many bytes.
  std::size_t pieceBytes = 256 << 10;
  // A piece whose output grows beyond this many bytes writes it out (in file order) before it
  // goes on, so that no piece holds more whatever its records give.
  std::size_t flushBytes = 2 << 20;
};

class CiiEncoder {
 public:
  CiiEncoder(DefinitionSource& definitions, platform::ErrorLog& log, LocalClock clock = platform::LocalNow,
             EncoderOptions options = {});

  // Converts the local file and appends its groups to the output file: kResultOk, or the code of
  // the error that stopped the conversion, which is logged as well: 0001-0006, and with their
  // reasons a group that would pass kMaxGroupMessages messages (0101) and the definition faults
  // of DefinitionChecks.h (0102, 0103), met before anything of their group is written. Any other
  // failure (a file that cannot be opened or written, a database error, a null master value, a
  // field that cannot be converted) throws. Either way the output holds everything before the
  // point where it stopped. Both files are closed before it returns.
  ResultCode EncodeFile(const std::string& localPath, const std::string& outputPath);

  // Converts records from a stream of local-file bytes into out (for callers that hold the
  // bytes), with the result of EncodeFile.
  ResultCode EncodeStream(std::istream& in, std::ostream& out);

  // The message body of one data part with the current group's definitions; kResultOk when it
  // was encoded, else the error code (0005 or 0006). Exposed for tests: the group must have been
  // set with UseDefinitions.
  ResultCode EncodeBody(SjisView data, std::string& body);

  // Sets the definitions and modes of the current group directly (tests).
  void UseDefinitions(FormatDefinition definition, const MessageGroupHeader& header);

  const GroupSummary& LastGroup() const { return last_; }

 private:
  class Conversion;

  DefinitionSource& definitions_;
  platform::ErrorLog& log_;
  LocalClock clock_;
  EncoderOptions options_;
  GroupSummary last_;
  DefinitionCache cache_;

  std::shared_ptr<const GroupFormat> testFormat_;  // UseDefinitions
  BodyWork work_;
};

}  // namespace edi::cii
