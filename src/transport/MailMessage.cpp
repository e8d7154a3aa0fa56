// The MIME form of a mail: headers, encoded words, base64 parts.
#include "transport/MailMessage.h"

#include <algorithm>
#include <cstdio>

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

std::string Base64(const std::string& bytes) {
  std::string out;
  AppendBase64(out, bytes.data(), bytes.size());
  return out;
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
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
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

// RFC 2231 value of a file-name parameter: filename*=UTF-8''%XX...
std::string PercentEncoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string FileNameParameters(const std::string& name) {
  bool quotable = IsPlainAscii(name) && name.find_first_of("\"\\") == std::string::npos;
  if (quotable) return "; name=\"" + name + "\"";
  return "; name=\"" + EncodeHeaderText(name) + "\"";
}

std::string DispositionParameters(const std::string& name) {
  bool quotable = IsPlainAscii(name) && name.find_first_of("\"\\") == std::string::npos;
  if (quotable) return "; filename=\"" + name + "\"";
  return "; filename*=UTF-8''" + PercentEncoded(name);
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
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                days[(date.tm_wday % 7 + 7) % 7], date.tm_mday, months[(date.tm_mon % 12 + 12) % 12],
                date.tm_year + 1900, date.tm_hour, date.tm_min, date.tm_sec, sign, offset / 60,
                offset % 60);
  return buffer;
}

}  // namespace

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
    out += "=?UTF-8?B?" + Base64(piece) + "?=";
  }
  return out;
}

std::string FormatMimeMessage(const MailMessage& message, const std::tm& date,
                              const std::string& boundary) {
  std::string out;
  if (!message.from.empty()) out += "From: <" + message.from + ">\r\n";
  out += "To: <" + message.to + ">\r\n";
  out += "Subject: " + EncodeHeaderText(message.subject) + "\r\n";
  out += "Date: " + FormatDate(date) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
  out += "\r\n";
  out += "This is a multi-part message in MIME format.\r\n";

  out += "--" + boundary + "\r\n";
  out += "Content-Type: text/plain; charset=UTF-8\r\n";
  out += "Content-Transfer-Encoding: base64\r\n\r\n";
  out += Base64Lines(message.body);

  for (const MailAttachment& a : message.attachments) {
    out += "--" + boundary + "\r\n";
    out += "Content-Type: application/octet-stream" + FileNameParameters(a.fileName) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-Disposition: attachment" + DispositionParameters(a.fileName) + "\r\n\r\n";
    out += Base64Lines(a.content);
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace edi::transport
