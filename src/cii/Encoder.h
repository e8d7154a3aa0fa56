#pragma once
// The CII encoder: one local data file (fixed-layout Shift-JIS records) into CII message groups
// appended to an output file. Every run of records with the same 39-character group key is one
// message group; every record is one message, encoded item by item from the format definitions.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cii/CiiFormat.h"
#include "cii/Definitions.h"
#include "platform/ErrorLog.h"
#include "platform/LocalTime.h"
#include "cii/FieldConversion.h"
#include "cii/SjisText.h"

namespace edi::cii {

// Where the encoder finds its definitions; read whenever a new group key begins.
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

// Error codes the encoder logs.
inline constexpr std::int32_t kNoGroupInfo = 1;
inline constexpr std::int32_t kNoFormatInfo = 2;
inline constexpr std::int32_t kNoEdiLayout = 3;
inline constexpr std::int32_t kNoLocalLayout = 4;
inline constexpr std::int32_t kBadMultiDetailNo = 5;
inline constexpr std::int32_t kBadItemNo = 6;

// What the conversion stage records of the last group read: BPID, the group key's 情報区分 and the
// format's 格納モード (empty until read).
struct GroupSummary {
  std::string bpid;
  std::string infoKind;
  std::string storageMode;
};

using LocalClock = std::function<std::tm()>;

// The parts of a local record: the group key (its first 39 characters) and the data part.
struct LocalRecord {
  std::string_view key;
  SjisView data;
};
LocalRecord SplitRecord(std::string_view line);

class OutputBuffer;

class CiiEncoder {
 public:
  CiiEncoder(DefinitionSource& definitions, platform::ErrorLog& log, LocalClock clock = platform::LocalNow);

  // Converts the local file and appends its groups to the output file. Logged errors (codes 1-6)
  // stop the conversion and set the log's conversion result; any other failure (a file that
  // cannot be opened or written, a database error, a null master value, a field that cannot be
  // converted) throws. Both files are closed before it returns.
  void EncodeFile(const std::string& localPath, const std::string& outputPath);

  // Converts records from a stream of local-file bytes into out (for callers that hold the bytes).
  // Returns false when a logged error stopped the conversion.
  bool EncodeStream(std::istream& in, std::ostream& out);

  // The message body of one data part with the current group's definitions; 0 when it was
  // encoded, else the error code (5 or 6). Exposed for tests: the group must have been set with
  // UseDefinitions.
  std::int32_t EncodeBody(SjisView data, std::string& body);

  // Sets the definitions and modes of the current group directly (tests).
  void UseDefinitions(FormatDefinition definition, const MessageGroupHeader& header);

  const GroupSummary& LastGroup() const { return last_; }

 private:
  // The working state of one message body, kept to reuse its storage; one for each slice of
  // records encoded at the same time. body is used up to size, messages up to messagesSize.
  struct BodyWork {
    std::string body;
    std::size_t size = 0;
    std::string value;
    std::vector<std::size_t> groupRow;
    std::vector<std::int64_t> rep;
    std::vector<char> written, anyWritten;
    std::vector<std::int64_t> pending;
    std::string messages;  // the encoded messages of the slice
    std::size_t messagesSize = 0;

    char* Room(std::size_t n);  // room for n more body bytes at the end
    void Put(unsigned char byte);
    void MarkWritten(std::size_t depth);
    std::string_view Body() const { return {body.data(), size}; }
  };

  bool BeginGroup(std::string_view key, OutputBuffer& out);
  void Prepare();
  // The body of one data part into w.body; 0 or the error code. Reads only the group's
  // definitions, so several can run at once.
  std::int32_t BuildBody(BodyWork& w, SjisView data) const;
  std::int64_t Stride(std::size_t groupRow) const;
  // Encodes the records waiting in batch_ into out, slices of them at the same time, in order;
  // false when a logged error stopped the conversion (the messages before it are written).
  bool EncodeBatch(OutputBuffer& out);

  DefinitionSource& definitions_;
  platform::ErrorLog& log_;
  LocalClock clock_;
  GroupSummary last_;

  FormatDefinition definition_;
  FieldModes modes_;
  char storageMode_ = ' ';
  std::int32_t messageCount_ = 0;

  // Per group: for every EDI-layout row, the local-layout row that feeds it and its start byte.
  struct ItemPlan {
    std::int32_t level = 0;    // the row's レベル番号, 項目№ and 繰返し数
    std::int32_t itemNo = 0;
    std::int32_t repeat = 0;
    int localRow = -1;         // index into the local layout, -1: none
    FieldKind kind = FieldKind::None;
    bool group = false;
    std::int64_t position = 0;  // nearest integer of the local row's Position
    std::int64_t stride = 0;    // for group rows: Length of the local row at the same position
    bool strideKnown = false;
    // Group rows: whether the multi-detail number reads as a number and is not 0, and the group
    // start of extended mode (valid: it can be encoded).
    bool multiDetailKnown = false;
    bool multiDetailNonZero = false;
    bool extendedStartValid = false;
    std::uint8_t extendedStartSize = 0;
    char extendedStart[3] = {0, 0, 0};
  };
  std::vector<ItemPlan> plan_;

  std::vector<BodyWork> work_;               // work_[0] also for EncodeBody
  std::vector<SjisView> batch_;              // data parts of the current group not yet encoded
  std::string output_, outputSpare_;  // output collected for large writes
};

}  // namespace edi::cii
