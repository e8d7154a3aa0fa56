#include "cii/Encoder.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace edi::cii {
namespace {

constexpr std::size_t kKeyCharacters = 39;
constexpr std::size_t kReadChunk = 4 << 20;
constexpr std::int32_t kFirstExtendedItemNo = 240;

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

// Splits a stream into lines ending at CR or CR LF, reading in large chunks; a line that lies
// wholly inside the buffer is handed out as a view of it.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in) { buffer_.resize(kReadChunk); }

  bool Next(std::string_view& line) {
    for (;;) {
      if (skipLf_ && begin_ < end_) {
        if (buffer_[begin_] == '\n') ++begin_;
        skipLf_ = false;
      }
      if (begin_ < end_) {
        const char* start = buffer_.data() + begin_;
        const void* cr = std::memchr(start, '\r', end_ - begin_);
        if (cr) {
          auto len = static_cast<std::size_t>(static_cast<const char*>(cr) - start);
          line = std::string_view(start, len);
          begin_ += len + 1;
          skipLf_ = true;
          return true;
        }
      }
      if (eof_) {
        if (begin_ < end_) {
          line = std::string_view(buffer_.data() + begin_, end_ - begin_);
          begin_ = end_;
          return true;
        }
        return false;
      }
      Fill();
    }
  }

 private:
  void Fill() {
    // Keep the unfinished line at the front; grow when one line fills the whole buffer.
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    in_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
    std::streamsize got = in_.gcount();
    if (in_.bad()) throw std::runtime_error("cannot read the local file");
    end_ += static_cast<std::size_t>(got);
    if (got == 0 || in_.eof()) eof_ = true;
  }

  std::istream& in_;
  std::string buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool skipLf_ = false;
  bool eof_ = false;
};

bool IsGroupRow(const RecordFormatRow& row) { return row.Attribute == "M"; }

}  // namespace

std::tm LocalTimeNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

LocalRecord SplitRecord(std::string_view line) {
  std::size_t i = 0, ch = 0;
  while (i < line.size() && ch < kKeyCharacters) {
    i += (IsSjisLeadByte(static_cast<unsigned char>(line[i])) && i + 1 < line.size()) ? 2 : 1;
    ++ch;
  }
  return LocalRecord{line.substr(0, i), SjisView(line.substr(i))};
}

CiiEncoder::CiiEncoder(DefinitionSource& definitions, ErrorLog& log, LocalClock clock)
    : definitions_(definitions), log_(log), clock_(std::move(clock)) {}

void CiiEncoder::EncodeFile(const std::string& localPath, const std::string& outputPath) {
  std::ifstream in(localPath, std::ios::binary);
  if (!in.is_open()) throw std::runtime_error("cannot open the local file " + localPath);
  auto outBuffer = std::make_unique<char[]>(kReadChunk);
  std::ofstream out;
  out.rdbuf()->pubsetbuf(outBuffer.get(), kReadChunk);
  out.open(outputPath, std::ios::binary | std::ios::app);
  if (!out.is_open()) throw std::runtime_error("cannot open the output file " + outputPath);
  EncodeStream(in, out);
  out.flush();
  if (!out) throw std::runtime_error("cannot write the output file " + outputPath);
}

bool CiiEncoder::EncodeStream(std::istream& in, std::ostream& out) {
  LineReader reader(in);
  std::string previousKey;
  bool groupOpen = false;
  std::string_view line;
  while (reader.Next(line)) {
    if (TrimBlanks(SjisView(line)).empty()) continue;
    LocalRecord record = SplitRecord(line);
    if (record.key != previousKey) {
      if (groupOpen) {
        WriteTrailerBlock(out, messageCount_);
      } else {
        groupOpen = true;
      }
      previousKey.assign(record.key);
      if (!BeginGroup(record.key, out)) return false;
    }
    ++messageCount_;
    if (!EncodeRecord(record.data, out)) return false;
  }
  if (groupOpen) WriteTrailerBlock(out, messageCount_);
  if (!out) throw std::runtime_error("cannot write the output file");
  return true;
}

bool CiiEncoder::BeginGroup(std::string_view key, std::ostream& out) {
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
  header.Write(out);
  messageCount_ = 0;
  UseDefinitions(FormatDefinition{std::move(*format), std::move(*edi), std::move(*local)}, header);
  return true;
}

void CiiEncoder::UseDefinitions(FormatDefinition definition, const MessageGroupHeader& header) {
  definition_ = std::move(definition);
  modes_ = MakeFieldModes(definition_.Format.SingleByteSet, header.Code8(), header.Code16());
  storageMode_ = header.StorageMode();
  Prepare();
}

void CiiEncoder::Prepare() {
  const RecordLayout& e = definition_.EdiLayout;
  const RecordLayout& l = definition_.LocalLayout;
  plan_.assign(e.size(), ItemPlan{});
  for (std::size_t h = 0; h < e.size(); ++h) {
    ItemPlan& p = plan_[h];
    if (h < l.size()) {
      p.stride = l[h].Length;
      p.strideKnown = true;
    }
    p.group = IsGroupRow(e[h]);
    p.kind = KindOf(e[h].Attribute);
    if (p.group) continue;
    for (std::size_t j = 0; j < l.size(); ++j) {
      if (l[j].LinkedItemSeq == e[h].ItemSeq) {
        p.localRow = static_cast<int>(j);
        double pos = std::nearbyint(NumericValue(l[j].Position));
        if (pos < -1e15 || pos > 1e15) throw std::runtime_error("項目位置 of the local layout is out of range");
        p.position = static_cast<std::int64_t>(pos);
        break;
      }
    }
  }
}

std::int64_t CiiEncoder::Stride(std::size_t groupRow) const {
  if (!plan_[groupRow].strideKnown)
    throw std::runtime_error("the local layout has no row at the position of EDI-layout group row " +
                             std::to_string(groupRow + 1));
  return plan_[groupRow].stride;
}

bool CiiEncoder::EncodeRecord(SjisView data, std::ostream& out) {
  std::int32_t code = EncodeBody(data, body_);
  if (code != 0) {
    log_.Write(code, "", 0);
    return false;
  }
  WriteMessage(out, messageCount_, body_, storageMode_);
  if (!out) throw std::runtime_error("cannot write the output file");
  return true;
}

void CiiEncoder::MarkWritten(std::size_t depth) {
  written_[depth] = 1;
  body_.append(static_cast<std::size_t>(pending_[depth]), static_cast<char>(kRepetitionSeparator));
  pending_[depth] = 0;
  anyWritten_[depth] = 1;
}

std::int32_t CiiEncoder::EncodeBody(SjisView data, std::string& body) {
  // body_ is the working buffer; a caller's other buffer receives a copy at the end.
  const RecordLayout& e = definition_.EdiLayout;
  const RecordLayout& l = definition_.LocalLayout;
  body_.clear();
  bool extended = false;
  std::size_t depth = 0;
  std::size_t h = 0;
  const std::size_t count = e.size();
  auto grow = [&](std::size_t n) {
    if (groupRow_.size() <= n) {
      groupRow_.resize(n + 1);
      rep_.resize(n + 1);
      written_.resize(n + 1);
      anyWritten_.resize(n + 1);
      pending_.resize(n + 1);
    }
  };
  auto exhausted = [&](std::size_t n) { return e[groupRow_[n]].RepeatCount < rep_[n]; };
  auto finish = [&](std::int32_t code) {
    if (&body != &body_) body = body_;
    return code;
  };

  for (;;) {
    if (body_.size() > kMaxBody) throw FormatError("the message body grows beyond what a message can hold");
    if (h >= count) {
      // End of the layout inside open groups: a separator after every repetition.
      if (depth == 0) break;
      std::size_t n = depth;
      rep_[n] += 1;
      body_ += static_cast<char>(kRepetitionSeparator);
      if (!exhausted(n)) {
        h = groupRow_[n] + 1;  // the group's rows again; a nested group reopens through its row
        continue;
      }
      if (written_[n] || !anyWritten_[n]) {
        body_ += static_cast<char>(kGroupEnd);
      } else {
        body_.back() = static_cast<char>(kGroupEnd);
      }
      depth = n - 1;
      continue;
    }

    const RecordFormatRow& row = e[h];
    const ItemPlan& plan = plan_[h];
    const bool isGroup = plan.group;
    if (row.Level < 0 || static_cast<std::size_t>(row.Level) > depth) {
      throw std::runtime_error("EDI-layout row " + std::to_string(h + 1) + " has level " +
                               std::to_string(row.Level) + " outside the groups open before it");
    }
    bool again = false;
    while (depth > static_cast<std::size_t>(row.Level)) {
      std::size_t n = depth;
      rep_[n] += 1;
      if (!exhausted(n)) {
        if (written_[n]) {
          body_ += static_cast<char>(kRepetitionSeparator);
          if (n > 1) written_[n - 1] = 1;
        } else {
          pending_[n] += 1;
        }
        h = groupRow_[n] + 1;
        written_[n] = 0;
        again = true;
        break;
      }
      if (isGroup || written_[n] || !anyWritten_[n]) {
        body_ += static_cast<char>(kGroupEnd);
      } else {
        body_.back() = static_cast<char>(kGroupEnd);
      }
      depth = n - 1;
    }
    if (again) continue;

    if (isGroup) {
      // A nested group's bytes belong to the enclosing repetition: they count as written there,
      // so the separators held back for it come first and the result reads back group by group.
      if (depth > 0) MarkWritten(depth);
      std::size_t n = depth + 1;
      grow(n);
      depth = n;
      groupRow_[n] = h;
      rep_[n] = 1;
      double number = MultiDetailValue(row.MultiDetailNo);
      if (number != 0 && !extended) {
        body_ += static_cast<char>(kExtendedSwitch);
        extended = true;
      }
      if (!AppendGroupStart(body_, row.MultiDetailNo, extended)) return finish(kBadMultiDetailNo);
      written_[n] = 0;
      pending_[n] = 0;
      anyWritten_[n] = 0;
      ++h;
      continue;
    }

    if (row.ItemNo >= kFirstExtendedItemNo && !extended) {
      body_ += static_cast<char>(kExtendedSwitch);
      extended = true;
    }
    if (plan.localRow >= 0) {
      std::int64_t p = plan.position;
      for (std::size_t k = 1; k <= depth; ++k) p += static_cast<std::int64_t>(rep_[k] - 1) * Stride(groupRow_[k]);
      std::string_view value =
          FieldValueView(value_, plan.kind, row, l[static_cast<std::size_t>(plan.localRow)], data, p, modes_);
      if (!value.empty()) {
        if (depth > 0) MarkWritten(depth);
        if (!AppendTag(body_, row.ItemNo, extended)) return finish(kBadItemNo);
        AppendLength(body_, value.size());
        body_.append(value);
      }
    }
    ++h;
  }
  return finish(0);
}

}  // namespace edi::cii
