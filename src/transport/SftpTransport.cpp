// Send method "S": the destination URL, the session (host key check, log-in, time limits), the
// upload under the temporary name, the rename, and the removal of what a failure left.
#include "transport/SftpTransport.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/Text.h"
#include "db/ConnectString.h"
#include "platform/SafeFile.h"
#include "platform/Sha256.h"
#include "transport/CurlHandle.h"

namespace edi::transport {

namespace {

// A time limit for removing a temporary file after a failure or a stop: the run waits for it.
constexpr long kTidyUpSeconds = 15;
// The most bytes a folder listing may hold.
constexpr std::size_t kListingLimit = 8u << 20;

// Owns a libcurl URL object for one parse. The handle may be null when memory is short, so url has
// to be tested before use.
struct UrlHandle {
  CURLU* url = libcurl::Url();
  ~UrlHandle() { libcurl::UrlCleanup(url); }

  // The part, or nullopt when the URL has none.
  std::optional<std::string> Get(CURLUPart part, unsigned flags = 0) const {
    char* text = nullptr;
    if (libcurl::UrlGet(url, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    // The text belongs to libcurl: it is copied first and then given back with libcurl's own free.
    std::string value = text;
    libcurl::Free(text);
    return value;
  }
};

// Owns the commands of one request. libcurl does not copy such a list, so it has to live until the
// step that runs it has ended.
struct QuoteList {
  curl_slist* list = nullptr;
  ~QuoteList() { libcurl::SlistFreeAll(list); }
  void Add(const std::string& command) { list = libcurl::SlistAppend(list, command.c_str()); }
};

// Makes a file name fit for the end of a URL: letters, digits and "-._~" stay, other bytes become
// % and two hex digits. A blank, 0x20, gives "%20" (high half 2, low half 0). A slash is encoded
// too, so this is for a single name and not for a path.
std::string PercentEncoded(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char is not allowed for isalnum and would give a wrong index into
  // hex.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A path as one word of a quote command: in double quotes, with \ and " escaped.
std::string Quoted(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    // Without the backslash a quote in the name would end the word early: a"b is written as
    // "a\"b".
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The URL as a message may show it: a password between "user:" and "@" becomes "***".
std::string WithoutPassword(std::string url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t authority = scheme + 3;
  const std::size_t end = std::min(url.find('/', authority), url.size());
  const std::size_t at = url.rfind('@', end);
  if (at == std::string::npos || at < authority) return url;
  const std::size_t colon = url.find(':', authority);
  // Without a password the first colon is the port's, behind the "@", or there is none (npos);
  // both fail this test and the URL stays as it is.
  if (colon < at) url.replace(colon + 1, at - colon - 1, "***");
  return url;
}

// True for bytes below 0x20 and for 0x7F. The lambda takes them as unsigned, so the bytes of UTF-8
// text, 0x80 and up, do not count as control characters.
bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// Why the path cannot be a file the programs read (empty when it can).
std::string UnreadableFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  // A folder can pass the access test below, so the kind of file is checked by itself.
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return {};
}

// The key type a host key's bytes begin with ("ssh-ed25519", "ecdsa-sha2-nistp256", ...).
std::string KeyType(const std::string& key) {
  if (key.size() < 4) return "key";
  // An SSH key starts with the length of its type name, four bytes with the highest first. The
  // bytes 0, 0, 0, 11 give n = 11, and the 11 characters from position 4 on are "ssh-ed25519".
  const std::uint32_t n = (std::uint32_t(static_cast<unsigned char>(key[0])) << 24) |
                          (std::uint32_t(static_cast<unsigned char>(key[1])) << 16) |
                          (std::uint32_t(static_cast<unsigned char>(key[2])) << 8) |
                          std::uint32_t(static_cast<unsigned char>(key[3]));
  // A length of zero, above 64 or beyond the end of the key means that the bytes do not have this
  // form; the neutral word "key" is used then, and substr stays within the string.
  if (n == 0 || n > 64 || 4 + n > key.size()) return "key";
  return key.substr(4, n);
}

// What libcurl reported about the host's key, and what was answered: only a key that is in
// KnownHosts exactly passes; nothing is ever added to the file.
struct HostCheck {
  bool asked = false;
  curl_khmatch match = CURLKHMATCH_OK;
  std::string foundKey;  // the host's key, its bytes
};

// libcurl calls this during the connection, after comparing the host's key with the known-hosts
// file. It stores the verdict and the key for Failure, which needs both for its message, and lets
// only an exact match go on to the log-in.
int CheckHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* data) {
  auto* check = static_cast<HostCheck*>(data);
  check->asked = true;
  check->match = match;
  if (found && found->key) {
    // A length of 0 marks a key given as zero-terminated text, so its length has to be measured.
    check->foundKey =
        found->len > 0 ? std::string(found->key, found->len) : std::string(found->key, std::strlen(found->key));
  }
  return match == CURLKHMATCH_OK ? CURLKHSTAT_FINE : CURLKHSTAT_REJECT;
}

// Reads the local file for the upload; an error ends the upload instead of looking like its end.
struct LocalFile {
  // Owned from the moment SftpSend hands it over; the destructor closes it on every way out.
  int fd = -1;
  // Set by ReadLocal, so that SftpSend can name the local file as the cause instead of libcurl's
  // general abort.
  bool failed = false;
  int error = 0;
  ~LocalFile() {
    if (fd >= 0) close(fd);
  }
};

std::size_t ReadLocal(char* buffer, std::size_t size, std::size_t count, void* data) {
  auto* file = static_cast<LocalFile*>(data);
  for (;;) {
    const ssize_t got = read(file->fd, buffer, size * count);
    // 0 is the end of the file and tells libcurl that there is no more to send.
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal that interrupts the read is no error; the read is simply repeated.
    if (errno == EINTR) continue;
    file->failed = true;
    file->error = errno;
    return CURL_READFUNC_ABORT;
  }
}

std::size_t KeepListing(char* bytes, std::size_t size, std::size_t count, void* data) {
  auto* listing = static_cast<std::string*>(data);
  const std::size_t n = size * count;
  // Returning fewer bytes than were given makes libcurl fail the transfer, so a listing that is
  // too long becomes an error and not a shortened list.
  if (listing->size() + n > kListingLimit) return 0;  // ends the transfer: a listing is no file
  listing->append(bytes, n);
  return n;
}

// What libcurl asks while it works: the screens are painted, and a stop ends a stoppable step.
struct Progress {
  const platform::WaitHooks* wait = nullptr;
  bool stoppable = false;
  bool stopped = false;
  std::chrono::steady_clock::time_point lastPaint{};
};

// libcurl calls this again and again during a step. It repaints at most once per wait.interval,
// and a result other than 0 makes libcurl abort the transfer.
int OnProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* progress = static_cast<Progress*>(data);
  const platform::WaitHooks& wait = *progress->wait;
  const auto now = std::chrono::steady_clock::now();
  if (wait.whileWaiting && now - progress->lastPaint >= wait.interval) {
    progress->lastPaint = now;
    wait.whileWaiting();
  }
  // The flag stays set until the next Perform, so later calls within the same step keep asking for
  // the abort.
  if (progress->stoppable && wait.stopRequested && wait.stopRequested()) progress->stopped = true;
  return progress->stopped ? 1 : 0;
}

// One connection to the destination's server, kept open across the steps of a send.
class SftpSession {
 public:
  SftpSession(const app::SftpSettings& settings, const SftpDestination& destination, const platform::WaitHooks& wait)
      : settings_(settings), destination_(destination) {
    // Only the address is kept: the hooks have to outlive the session, as do the settings and the
    // destination.
    progress_.wait = &wait;
  }

  // The options every step uses; false when libcurl refused one.
  bool Configure() {
    CURL* curl = curl_.get();
    if (!curl) return false;
    const bool withKey = !settings_.keyFile.empty();
    const bool withPassword = settings_.allowPassword && !settings_.password.empty();
    // Naming the methods keeps libcurl from trying others. The password is offered only with
    // allowPassword, even when the settings hold one. The user name is not set here; it comes with
    // the URL.
    long methods = (withKey ? CURLSSH_AUTH_PUBLICKEY : 0) | (withPassword ? CURLSSH_AUTH_PASSWORD : 0);
    CURLcode rc = CURLE_OK;
    // After the first refusal the remaining options are skipped, so rc keeps that first error for
    // the result.
    auto set = [&](CURLoption option, auto value) {
      if (rc == CURLE_OK) rc = libcurl::EasySetopt(curl, option, value);
    };
    set(CURLOPT_PROTOCOLS_STR, "sftp");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, error_);
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.timeoutSeconds));
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.timeoutSeconds));
    set(CURLOPT_SSH_KNOWNHOSTS, settings_.knownHosts.c_str());
    set(CURLOPT_SSH_KEYFUNCTION, &CheckHostKey);
    set(CURLOPT_SSH_KEYDATA, &hostCheck_);
    set(CURLOPT_SSH_AUTH_TYPES, methods);
    if (withKey) {
      set(CURLOPT_SSH_PRIVATE_KEYFILE, settings_.keyFile.c_str());
      set(CURLOPT_SSH_PUBLIC_KEYFILE, "");  // taken from the private key
    }
    if (withPassword) set(CURLOPT_PASSWORD, settings_.password.c_str());
    set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
    set(CURLOPT_XFERINFODATA, &progress_);
    set(CURLOPT_NOPROGRESS, 0L);
    return rc == CURLE_OK;
  }

  CURL* Curl() const { return curl_.get(); }

  // Runs one step; stoppable: a stop ends it.
  CURLcode Perform(bool stoppable) {
    // Clears what the step before left behind: an old error text would otherwise be added to this
    // step's failure, and an old stop would end this step at once.
    error_[0] = '\0';
    progress_.stoppable = stoppable;
    progress_.stopped = false;
    return libcurl::EasyPerform(curl_.get());
  }
  bool Stopped() const { return progress_.stopped; }

  // Runs the quote commands on the folder without a transfer; seconds > 0 bounds the step.
  CURLcode Commands(const QuoteList& commands, long seconds) {
    CURL* curl = curl_.get();
    // The handle is the one the upload used, so the upload has to be switched off and the URL set
    // back to the folder.
    libcurl::EasySetopt(curl, CURLOPT_URL, destination_.folderUrl.c_str());
    libcurl::EasySetopt(curl, CURLOPT_UPLOAD, 0L);
    libcurl::EasySetopt(curl, CURLOPT_NOBODY, 1L);
    libcurl::EasySetopt(curl, CURLOPT_QUOTE, commands.list);
    // For libcurl 0 means no limit on the whole step.
    libcurl::EasySetopt(curl, CURLOPT_TIMEOUT, seconds);
    const CURLcode rc = Perform(false);
    // The list belongs to the caller and is freed soon after; left in the handle, it would also be
    // run again by the next step. The time limit is reset for the same reason: it is meant for
    // this step alone.
    libcurl::EasySetopt(curl, CURLOPT_QUOTE, nullptr);
    libcurl::EasySetopt(curl, CURLOPT_TIMEOUT, 0L);
    return rc;
  }

  // Whether the connection and the log-in were made in the last step (so that it may have left
  // something on the server).
  bool LoggedIn() const {
    curl_off_t pretransfer = 0;
    // The pre-transfer time stays 0 when a step fails before it is ready to transfer, for example
    // at the host key or the log-in.
    return libcurl::EasyGetinfo(curl_.get(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK && pretransfer > 0;
  }

  // The failure of a step as our code and the reason in words; doing says what the step did.
  Outcome Failure(CURLcode rc, const std::string& doing, bool mayPassWhenUnreachable) const {
    const SftpDestination& d = destination_;
    // Tested first, because a refused key reaches us as an ordinary libcurl error whose code would
    // lead to a less exact message below.
    if (hostCheck_.asked && hostCheck_.match != CURLKHMATCH_OK) {
      const std::string key = hostCheck_.foundKey;
      const std::string offered = KeyType(key) + " SHA256:" + platform::Sha256Base64(key);
      if (hostCheck_.match == CURLKHMATCH_MISMATCH) {
        return Outcome::Failure(kSftpHostKeyChanged,
                                "the host key of " + d.KnownHostsName() + " differs from the one [SFTP] KnownHosts " +
                                    settings_.knownHosts + " holds for it (the host offers " + offered +
                                    "): refused, nothing was sent. Somebody may stand between; ask the partner "
                                    "whether its key changed before changing KnownHosts");
      }
      return Outcome::Failure(kSftpHostKeyUnknown, "the host key of " + d.KnownHostsName() +
                                                       " is not in [SFTP] KnownHosts " + settings_.knownHosts +
                                                       ": refused, nothing was sent. Once the partner confirms " +
                                                       offered + ", add the line \"" + d.KnownHostsName() + " " +
                                                       KeyType(key) + " " + platform::Base64(key) + "\" to it");
    }
    if (rc == CURLE_LOGIN_DENIED) {
      std::string by = settings_.keyFile.empty() ? "" : "the key " + settings_.keyFile;
      // With a key file and an allowed password both set, the message names both, as both were
      // offered to the server.
      if (settings_.allowPassword && !settings_.password.empty())
        by += (by.empty() ? "" : " or ") + std::string("the password");
      return Outcome::Failure(kSftpLoginRefused, Scrubbed(d.host + " refused the log-in of user " + d.user + " by " +
                                                          by + ": " + Said(rc) + "; nothing was sent"));
    }
    Outcome failed = Outcome::Failure(kSftpTransferFailed, Scrubbed(doing + " " + d.url + ": " + Said(rc)));
    // Two conditions have to hold: the caller allows another try for this step, and the code says
    // that the server was not reached or did not answer in time. A time-out gives true for the
    // upload and false for the rename.
    failed.mayPass = mayPassWhenUnreachable && (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT ||
                                                rc == CURLE_OPERATION_TIMEDOUT);
    return failed;
  }

 private:
  // libcurl's text for the code and what the server or the library said about it.
  std::string Said(CURLcode rc) const {
    std::string text = libcurl::EasyStrerror(rc);
    // The buffer is empty when libcurl had nothing to add, and it may repeat the standard text,
    // which is not written twice.
    if (error_[0] && text != error_) text += ": " + std::string(error_);
    return text;
  }
  std::string Scrubbed(std::string text) const { return db::ScrubSecret(std::move(text), settings_.password); }

  const app::SftpSettings& settings_;
  const SftpDestination& destination_;
  CurlHandle curl_;
  HostCheck hostCheck_;
  Progress progress_;
  char error_[CURL_ERROR_SIZE] = {};
};

// The destination, with the settings and the URL checked before any connection.
Result<SftpDestination> Prepare(const app::Checked<app::SftpSettings>& settings, const std::string& url) {
  // The settings come first, so a problem there is reported even when the URL is wrong as well.
  if (std::string problem = SftpSettingsProblem(settings); !problem.empty()) {
    return Outcome::Failure(kSftpTransferFailed, problem);
  }
  return ParseSftpDestination(url);
}

}  // namespace

std::string SftpDestination::KnownHostsName() const {
  // Follows the spelling of OpenSSH's known_hosts: "h" for port 22, but "[h]:2222" for port 2222.
  // The messages offer this as the start of a line to add.
  return port == 22 ? host : "[" + host + "]:" + std::to_string(port);
}

Result<SftpDestination> ParseSftpDestination(const std::string& text) {
  SftpDestination d;
  d.url = TrimBlanks(text);
  auto refuse = [&](const std::string& why) -> Result<SftpDestination> {
    return Outcome::Failure(kSftpTransferFailed, "QTX送信ファイルパス \"" + WithoutPassword(d.url) +
                                                     "\" is no destination of send method S: " + why);
  };
  if (d.url.empty()) return refuse("it is empty");
  UrlHandle u;
  if (!u.url) return refuse("no memory");
  if (libcurl::UrlSet(u.url, CURLUPART_URL, d.url.c_str(), 0) != CURLUE_OK) {
    return refuse("not a URL sftp://user@host[:port]/folder/");
  }
  // Checked before the parts below, and without refuse, so that the message does not hold the URL.
  // A destination that is returned therefore has no password in its url, which later messages show
  // in full.
  if (u.Get(CURLUPART_PASSWORD)) {
    return Outcome::Failure(kSftpTransferFailed,
                            "QTX送信ファイルパス holds a password: a password belongs in EDI.ini [SFTP] Password "
                            "(the URL is not repeated here)");
  }
  if (u.Get(CURLUPART_SCHEME).value_or("") != "sftp") return refuse("not an sftp:// URL");
  d.user = u.Get(CURLUPART_USER, CURLU_URLDECODE).value_or("");
  if (d.user.empty() || HasControlCharacter(d.user)) return refuse("it names no user (sftp://user@host/...)");
  if (u.Get(CURLUPART_OPTIONS)) return refuse("it holds log-in options after the user");
  d.host = u.Get(CURLUPART_HOST).value_or("");
  if (d.host.empty()) return refuse("it names no host");
  // An unescaped ? or # would cut the path short: of "/in/a#1.txt" only "/in/a" would be left as
  // the path.
  if (u.Get(CURLUPART_QUERY) || u.Get(CURLUPART_FRAGMENT)) return refuse("it holds a ? or # (write them as %3F, %23)");
  d.port = std::stoi(u.Get(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("22"));

  const std::string encoded = u.Get(CURLUPART_PATH).value_or("/");
  // Decoding refuses control characters.
  const std::optional<std::string> decoded = u.Get(CURLUPART_PATH, CURLU_URLDECODE);
  if (!decoded || HasControlCharacter(*decoded)) return refuse("its path holds control characters");
  const std::string& path = *decoded;
  if (path.empty() || path[0] != '/') return refuse("it names no folder");
  // The folder keeps its final slash, so a file name can be appended to it directly.
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  d.fileName = path.substr(folder.size());
  if (d.fileName == "." || d.fileName == "..") return refuse("\"" + d.fileName + "\" names no file");
  // In libcurl's SFTP URLs "/~/" stands for the user's home folder, but the quote commands do not
  // get this form. Without the three characters the path is relative, so "/~/in/" becomes "in/".
  d.folderPath = folder.rfind("/~/", 0) == 0 ? folder.substr(3) : folder;
  const std::string encodedFolder = encoded.substr(0, encoded.rfind('/') + 1);
  // The folder is cut from the encoded path and set without the encoding flag, because encoding it
  // again would turn a "%20" into "%2520".
  if (libcurl::UrlSet(u.url, CURLUPART_PATH, encodedFolder.c_str(), 0) != CURLUE_OK) return refuse("not a URL");
  d.folderUrl = u.Get(CURLUPART_URL).value_or("");
  return d;
}

// Returns the first problem found, or an empty text when a session may be tried: the settings as
// read, then the known hosts, then the means to log in.
std::string SftpSettingsProblem(const app::Checked<app::SftpSettings>& settings) {
  if (!settings.Ok()) return settings.error;
  const app::SftpSettings& s = settings.value;
  if (s.knownHosts.empty()) {
    return "EDI.ini [SFTP] KnownHosts is not set: without the hosts' keys nothing is sent by SFTP";
  }
  if (std::string why = UnreadableFile(s.knownHosts); !why.empty()) {
    return "EDI.ini [SFTP] KnownHosts " + s.knownHosts + " cannot be read: " + why;
  }
  if (s.keyFile.empty()) {
    // A password can replace the key file only when it is both allowed and given. Once a key file
    // is named it has to be readable, whatever the password settings say.
    if (s.allowPassword && !s.password.empty()) return {};
    return "EDI.ini [SFTP] KeyFile is not set (a log-in by password needs [SFTP] AllowPassword=1 and "
           "[SFTP] Password)";
  }
  if (std::string why = UnreadableFile(s.keyFile); !why.empty()) {
    return "EDI.ini [SFTP] KeyFile " + s.keyFile + " cannot be read: " + why;
  }
  return {};
}

// Uploads the file under a temporary name and renames it once all its bytes are out, so that the
// partner does not find a half-written file under the final name. Everything that can be checked
// locally, such as settings, URL, name and file, is checked before the connection. A failure of
// the upload or the rename also tries to remove the temporary file.
Outcome SftpSend(const app::Checked<app::SftpSettings>& settings, const std::string& url, const std::string& localPath,
                 const std::string& defaultName, const platform::WaitHooks& wait) {
  const Result<SftpDestination> prepared = Prepare(settings, url);
  if (!prepared) return prepared.Failure();
  const SftpDestination& d = *prepared;
  const std::string name = d.fileName.empty() ? defaultName : d.fileName;
  // The default name has not been through the URL checks. A slash in it would lead into another
  // folder, and an empty name would leave only ".part" with its dots.
  if (name.empty() || name.find('/') != std::string::npos || HasControlCharacter(name)) {
    return Outcome::Failure(kSftpTransferFailed, "\"" + name + "\" cannot be the name of the file on the server");
  }
  // "a.txt" is sent as ".a.txt.part", in the same folder as the final name.
  const std::string partName = "." + name + ".part";
  const std::string partPath = d.folderPath + partName;
  const std::string finalPath = d.folderPath + name;

  LocalFile file;
  std::uint64_t size = 0;
  try {
    platform::FileHandle opened = platform::OpenForReading(localPath, platform::Links::kRefuse);
    size = platform::FileSize(opened, localPath);
    // From here LocalFile owns the descriptor and closes it. It is declared before the session, so
    // it is still there when the session is destroyed.
    file.fd = opened.Release();
  } catch (const platform::FileError& e) {
    return Outcome::Failure(kSftpTransferFailed, std::string("the file to send cannot be read: ") + e.what());
  }

  SftpSession session(settings.value, d, wait);
  if (!session.Configure()) {
    return Outcome::Failure(kSftpTransferFailed, "the SFTP session could not be set up: " + SessionProblem());
  }
  CURL* curl = session.Curl();
  auto removeTemporary = [&] {
    QuoteList remove;
    remove.Add("rm " + Quoted(partPath));
    // Takes the shorter of the two limits: with a timeout of 60 seconds the removal gets 15, with
    // 10 it gets 10. Its result is not used, so the caller still reports the failure that led
    // here.
    session.Commands(remove, std::min<long>(kTidyUpSeconds, settings.value.timeoutSeconds));
  };

  // The upload under the temporary name.
  const std::string partUrl = d.folderUrl + PercentEncoded(partName);
  libcurl::EasySetopt(curl, CURLOPT_URL, partUrl.c_str());
  libcurl::EasySetopt(curl, CURLOPT_UPLOAD, 1L);
  libcurl::EasySetopt(curl, CURLOPT_READFUNCTION, &ReadLocal);
  libcurl::EasySetopt(curl, CURLOPT_READDATA, &file);
  libcurl::EasySetopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  libcurl::EasySetopt(curl, CURLOPT_NEW_FILE_PERMS, static_cast<long>(platform::OutputFileMode()));
  // The one step that a stop may end; the rename and the removal run with stopping switched off.
  const CURLcode uploaded = session.Perform(true);
  curl_off_t sent = 0;
  libcurl::EasyGetinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent);
  // The byte count is compared as well, so an upload that libcurl calls successful still fails
  // when it is short. With size 1000 and 600 bytes sent, nothing is renamed.
  if (uploaded != CURLE_OK || sent != static_cast<curl_off_t>(size)) {
    // Asked now, because the removal is a step of its own and LoggedIn speaks about the last step.
    const bool leftSomething = session.LoggedIn();
    Outcome failed =
        session.Stopped() ? Outcome::Stopped("the run was stopped while " + name + " was being sent to " + d.url +
                                             "; nothing was renamed to its final name")
        : file.failed     ? Outcome::Failure(kSftpTransferFailed,
                                             "cannot read " + localPath + " while sending it: " + std::strerror(file.error))
        : uploaded == CURLE_OK
            ? Outcome::Failure(kSftpTransferFailed, "only " + std::to_string(sent) + " of " + std::to_string(size) +
                                                        " bytes of " + localPath + " went out to " + d.url)
            : session.Failure(uploaded, "uploading " + partName + " to", true);
    // Only after the outcome is built, since the removal clears the error text and the stop flag
    // it was made from.
    if (leftSomething) removeTemporary();
    return failed;
  }

  // The rename: from here on the partner may have the file, so nothing is tried again. SFTP's rename
  // never replaces a file: one of the final name is removed first, in the same request.
  QuoteList rename;
  // The leading * tells libcurl to go on when this command fails, as it does when no file of the
  // final name is there yet.
  rename.Add("*rm " + Quoted(finalPath));
  rename.Add("rename " + Quoted(partPath) + " " + Quoted(finalPath));
  // Without a limit on the whole step, and not to be stopped, so a stop cannot fall between the
  // removal and the rename.
  const CURLcode renamed = session.Commands(rename, 0);
  if (renamed != CURLE_OK) {
    Outcome failed = session.Failure(renamed, "renaming " + partName + " to " + name + " at", false);
    removeTemporary();
    return failed;
  }
  return Outcome::Success();
}

Result<std::vector<std::string>> ListSftpFolder(const app::Checked<app::SftpSettings>& settings,
                                                const std::string& url) {
  const Result<SftpDestination> prepared = Prepare(settings, url);
  if (!prepared) return prepared.Failure();
  const SftpDestination& d = *prepared;
  // Empty hooks: nothing is painted and nothing can stop the listing. The object has to outlive
  // the session, which keeps its address.
  const platform::WaitHooks none;
  SftpSession session(settings.value, d, none);
  if (!session.Configure()) {
    return Outcome::Failure(kSftpTransferFailed, "the SFTP session could not be set up: " + SessionProblem());
  }
  std::string text;
  CURL* curl = session.Curl();
  libcurl::EasySetopt(curl, CURLOPT_URL, d.folderUrl.c_str());
  // Asks for bare names, one to a line, instead of long entries with sizes and rights.
  libcurl::EasySetopt(curl, CURLOPT_DIRLISTONLY, 1L);
  libcurl::EasySetopt(curl, CURLOPT_WRITEFUNCTION, &KeepListing);
  libcurl::EasySetopt(curl, CURLOPT_WRITEDATA, &text);
  const CURLcode rc = session.Perform(false);
  if (rc != CURLE_OK) return session.Failure(rc, "listing the folder of", false);
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its line end. "a.txt", CR LF, "b" gives the two names "a.txt" and
    // "b"; start then lies past the end and the loop is over.
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    if (!entry.empty() && entry != "." && entry != "..") names.push_back(entry);
    start = end + 1;
  }
  return names;
}

}  // namespace edi::transport
