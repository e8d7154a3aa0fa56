#pragma once
// An Internet mail message with a plain-text body and file attachments, written out as MIME:
// subject and attachment names as RFC 2047 / RFC 2231 UTF-8 words, body and attachments in
// base64, so that any mail reader shows the Japanese texts.
#include <ctime>
#include <string>
#include <vector>

namespace edi::transport {

struct MailAttachment {
  std::string fileName;  // name shown to the recipient (UTF-8)
  std::string content;   // the file's bytes
};

struct MailMessage {
  std::string from;     // sender address (may be empty)
  std::string to;       // recipient address
  std::string subject;  // UTF-8
  std::string body;     // UTF-8, lines ended by CR LF
  std::vector<MailAttachment> attachments;
};

// The whole message, headers and body, with CR LF line ends. The date is the Date header's time
// (local time with its offset); boundary separates the parts.
std::string FormatMimeMessage(const MailMessage& message, const std::tm& date,
                              const std::string& boundary);

// Base64 of bytes, in lines of at most 76 characters each ended by CR LF.
std::string Base64Lines(const std::string& bytes);

// A header value as one or more RFC 2047 encoded words ("=?UTF-8?B?...?="), folded so that no
// word is longer than 75 characters; plain printable ASCII is returned unchanged.
std::string EncodeHeaderText(const std::string& utf8);

}  // namespace edi::transport
