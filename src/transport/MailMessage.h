#pragma once
// An Internet mail message with a plain-text body and file attachments, written out as MIME:
// subject as RFC 2047 UTF-8 words, attachment names as RFC 2231 parameters unless they are plain,
// body and attachments in base64, so that any mail reader shows the Japanese texts. The
// attachments are read from their files while the message is handed out, a piece at a time, so
// a large file never has to fit in memory.
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace edi::transport {

struct MailAttachment {
  std::string fileName;  // name shown to the recipient (UTF-8)
  std::string path;      // the file whose bytes are attached
};

struct MailMessage {
  std::string from;       // sender address
  std::string to;         // recipient address
  std::string subject;    // UTF-8
  std::string body;       // UTF-8, lines ended by CR LF
  std::string messageId;  // without the angle brackets; empty: no Message-ID header
  std::vector<MailAttachment> attachments;
  std::vector<std::string> moreTo;  // further recipients, after to in the To header
};

// The MIME form of a message, headers and body with CR LF line ends, handed out piece by piece.
// The date is the Date header's time (local time with its offset); boundary separates the parts.
class MimeStream {
 public:
  MimeStream(const MailMessage& message, const std::tm& date, const std::string& boundary);
  ~MimeStream();
  MimeStream(const MimeStream&) = delete;
  MimeStream& operator=(const MimeStream&) = delete;

  // Opens every attachment's file; false, with Error() set, when one cannot be opened.
  bool Open();
  // Copies up to size bytes of the message into buffer; 0 at the end, or when an attachment
  // cannot be read (then Error() is set).
  std::size_t Read(char* buffer, std::size_t size);
  const std::error_code& Error() const { return error_; }

 private:
  bool Refill();

  struct Piece {
    std::string text;     // headers and the parts' own lines
    int attachment = -1;  // or the attachment whose file comes here
  };
  std::vector<Piece> pieces_;
  std::vector<std::string> paths_;
  std::vector<std::FILE*> files_;
  std::size_t next_ = 0;  // the piece to hand out after pending_
  std::string pending_;   // bytes produced and not yet handed out
  std::size_t pendingAt_ = 0;
  std::string chunk_;
  std::error_code error_;
};

// A boundary for the parts of a new message.
std::string NewBoundary();
// A Message-ID of its own for every mail (without the angle brackets), in the domain of the
// sender's address.
std::string NewMessageId(const std::string& from);

// The whole message as one text (for small messages and tools). Throws std::system_error when an
// attachment cannot be read.
std::string FormatMimeMessage(const MailMessage& message, const std::tm& date, const std::string& boundary);

// Base64 of bytes, in lines of at most 76 characters each ended by CR LF.
std::string Base64Lines(const std::string& bytes);

// A header value as one or more RFC 2047 encoded words ("=?UTF-8?B?...?="), folded so that no
// word is longer than 75 characters; plain printable ASCII is returned unchanged.
std::string EncodeHeaderText(const std::string& utf8);

// A file-name parameter of a MIME header ("; name=..." or "; filename=..."): quoted as it is when
// the name holds only letters, digits, ".", "_" and "-"; otherwise as an RFC 2231 UTF-8 value,
// split into numbered continuations when it is long, so that no character of the name can end
// the value or add parameters of its own.
std::string FileNameParameter(const std::string& key, const std::string& name);

}  // namespace edi::transport
