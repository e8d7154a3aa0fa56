// The MIME form of a mail: headers, encoded words and parameters, base64 parts read from their
// files as the message is handed out.
#include "transport/MailMessage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "platform/SafeFile.h"
#include "platform/Sha256.h"

namespace edi::transport {

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends the base64 form of n bytes at data to out.
void AppendBase64(std::string& out, const char* data, std::size_t n) {
  const auto* in = reinterpret_cast<const unsigned char*>(data);
  std::size_t at = out.size();
  out.resize(at + (n + 2) / 3 * 4);
  char* o = out.data() + at;
  std::size_t i = 0;
  for (; i + 2 < n; i += 3) {
    unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    *o++ = kBase64Alphabet[(v >> 18) & 63];
    *o++ = kBase64Alphabet[(v >> 12) & 63];
    *o++ = kBase64Alphabet[(v >> 6) & 63];
    *o++ = kBase64Alphabet[v & 63];
  }
  if (i < n) {
    unsigned v = in[i] << 16;
    if (i + 1 < n) v |= in[i + 1] << 8;
    *o++ = kBase64Alphabet[(v >> 18) & 63];
    *o++ = kBase64Alphabet[(v >> 12) & 63];
    *o++ = i + 1 < n ? kBase64Alphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
}

bool IsPlainNameCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

bool IsPlainAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Splits UTF-8 text into pieces of at most maxBytes bytes without cutting a character.
std::vector<std::string> SplitUtf8(const std::string& text, std::size_t maxBytes) {
  std::vector<std::string> pieces;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0)
      len = 4;
    else if (c >= 0xE0)
      len = 3;
    else if (c >= 0xC0)
      len = 2;
    len = std::min(len, text.size() - i);
    if (current.size() + len > maxBytes && !current.empty()) {
      pieces.push_back(current);
      current.clear();
    }
    current.append(text, i, len);
    i += len;
  }
  if (!current.empty()) pieces.push_back(current);
  return pieces;
}

// RFC 2231 form of a value: its UTF-8 bytes, all but letters, digits, ".", "_" and "-" as %XX.
std::string PercentEncoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (IsPlainNameCharacter(c)) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// RFC 5322 date, with English names whatever the locale.
std::string FormatDate(const std::tm& date) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  long offset = date.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[(date.tm_wday % 7 + 7) % 7],
                date.tm_mday, months[(date.tm_mon % 12 + 12) % 12], date.tm_year + 1900, date.tm_hour, date.tm_min,
                date.tm_sec, sign, offset / 60, offset % 60);
  return buffer;
}

std::string RandomHex() {
  std::random_device rd;
  std::mt19937_64 gen(rd());
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(gen()));
  return buffer;
}

}  // namespace

std::string NewBoundary() { return "=_edi_" + RandomHex(); }

std::string NewMessageId(const std::string& from) {
  std::string domain = from.substr(from.rfind('@') == std::string::npos ? from.size() : from.rfind('@') + 1);
  const bool usable = !domain.empty() && std::all_of(domain.begin(), domain.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-';
  });
  return RandomHex() + "." + std::to_string(std::time(nullptr)) + "@" + (usable ? domain : "localhost");
}

std::string Base64Lines(const std::string& bytes) {
  // 57 input bytes make one line of 76 characters.
  std::string out;
  out.reserve((bytes.size() + 56) / 57 * 78);
  for (std::size_t i = 0; i < bytes.size(); i += 57) {
    AppendBase64(out, bytes.data() + i, std::min<std::size_t>(57, bytes.size() - i));
    out += "\r\n";
  }
  return out;
}

std::string EncodeHeaderText(const std::string& utf8) {
  if (IsPlainAscii(utf8)) return utf8;
  // 45 bytes give 60 base64 characters: with "=?UTF-8?B?" and "?=" a word of 72 characters.
  std::string out;
  for (const std::string& piece : SplitUtf8(utf8, 45)) {
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + platform::Base64(piece) + "?=";
  }
  return out;
}

std::string FileNameParameter(const std::string& key, const std::string& name) {
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return IsPlainNameCharacter(c); })) {
    return "; " + key + "=\"" + name + "\"";
  }
  // On a line of its own; a long value in pieces of at most 48 characters, never cutting a %XX
  // triple, so that no line is longer than 78 characters.
  const std::string encoded = PercentEncoded(name);
  if (encoded.size() <= 60) return ";\r\n " + key + "*=UTF-8''" + encoded;
  constexpr std::size_t kPiece = 48;
  std::string out;
  std::size_t at = 0;
  for (int n = 0; at < encoded.size(); ++n) {
    std::size_t end = std::min(at + kPiece, encoded.size());
    if (end < encoded.size() && encoded[end - 1] == '%') {
      end -= 1;
    } else if (end < encoded.size() && encoded[end - 2] == '%') {
      end -= 2;
    }
    out += ";\r\n " + key + "*" + std::to_string(n) + "*=" + (n == 0 ? "UTF-8''" : "") + encoded.substr(at, end - at);
    at = end;
  }
  return out;
}

MimeStream::MimeStream(const MailMessage& message, const std::tm& date, const std::string& boundary) {
  std::string text;
  text += "From: <" + message.from + ">\r\n";
  text += "To: <" + message.to + ">";
  for (const std::string& more : message.moreTo) text += ", <" + more + ">";
  text += "\r\n";
  text += "Subject: " + EncodeHeaderText(message.subject) + "\r\n";
  text += "Date: " + FormatDate(date) + "\r\n";
  if (!message.messageId.empty()) text += "Message-ID: <" + message.messageId + ">\r\n";
  text += "MIME-Version: 1.0\r\n";
  text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
  text += "\r\n";
  text += "This is a multi-part message in MIME format.\r\n";

  text += "--" + boundary + "\r\n";
  text += "Content-Type: text/plain; charset=UTF-8\r\n";
  text += "Content-Transfer-Encoding: base64\r\n\r\n";
  text += Base64Lines(message.body);

  for (std::size_t i = 0; i < message.attachments.size(); ++i) {
    const MailAttachment& a = message.attachments[i];
    text += "--" + boundary + "\r\n";
    text += "Content-Type: application/octet-stream" + FileNameParameter("name", a.fileName) + "\r\n";
    text += "Content-Transfer-Encoding: base64\r\n";
    text += "Content-Disposition: attachment" + FileNameParameter("filename", a.fileName) + "\r\n\r\n";
    pieces_.push_back({std::move(text), -1});
    text.clear();
    pieces_.push_back({{}, static_cast<int>(i)});
    paths_.push_back(a.path);
  }
  text += "--" + boundary + "--\r\n";
  pieces_.push_back({std::move(text), -1});
}

MimeStream::~MimeStream() {
  for (std::FILE* f : files_) std::fclose(f);
}

bool MimeStream::Open() {
  for (const std::string& path : paths_) {
    // The run's own file: never read through a link, and only a regular file.
    platform::FileHandle file;
    try {
      file = platform::OpenForReading(path, platform::Links::kRefuse);
    } catch (const platform::FileError& e) {
      error_ = e.code();
      return false;
    }
    std::FILE* f = fdopen(file.Fd(), "rb");
    if (!f) {
      error_ = std::error_code(errno ? errno : ENOENT, std::generic_category());
      return false;
    }
    file.Release();
    files_.push_back(f);
  }
  return true;
}

std::size_t MimeStream::Read(char* buffer, std::size_t size) {
  std::size_t n = 0;
  while (n < size) {
    if (pendingAt_ == pending_.size() && !Refill()) break;
    const std::size_t take = std::min(size - n, pending_.size() - pendingAt_);
    std::memcpy(buffer + n, pending_.data() + pendingAt_, take);
    n += take;
    pendingAt_ += take;
  }
  return n;
}

// The next bytes of the message into pending_: a piece of text, or the base64 lines of the next
// chunk of an attachment (a whole number of 57-byte lines, so that the lines are those of the
// whole file). False at the end or on a read error.
bool MimeStream::Refill() {
  constexpr std::size_t kChunk = 57 * 1024;
  pending_.clear();
  pendingAt_ = 0;
  while (!error_ && next_ < pieces_.size()) {
    Piece& piece = pieces_[next_];
    if (piece.attachment < 0) {
      pending_.swap(piece.text);
      ++next_;
      if (!pending_.empty()) return true;
      continue;
    }
    if (static_cast<std::size_t>(piece.attachment) >= files_.size()) {
      error_ = std::error_code(EBADF, std::generic_category());  // not opened
      return false;
    }
    std::FILE* file = files_[static_cast<std::size_t>(piece.attachment)];
    chunk_.resize(kChunk);
    const std::size_t got = std::fread(chunk_.data(), 1, kChunk, file);
    if (got < kChunk && std::ferror(file)) {
      error_ = std::error_code(errno ? errno : EIO, std::generic_category());
      return false;
    }
    if (got > 0) {
      chunk_.resize(got);
      pending_ = Base64Lines(chunk_);
      return true;
    }
    ++next_;
  }
  return false;
}

std::string FormatMimeMessage(const MailMessage& message, const std::tm& date, const std::string& boundary) {
  MimeStream stream(message, date, boundary);
  if (!stream.Open()) throw std::system_error(stream.Error(), "cannot open an attachment");
  std::string out;
  char buffer[65536];
  while (std::size_t n = stream.Read(buffer, sizeof buffer)) out.append(buffer, n);
  if (stream.Error()) throw std::system_error(stream.Error(), "cannot read an attachment");
  return out;
}

}  // namespace edi::transport
