#pragma once
// Send method "S": the run's send file to the partner's SFTP server through libcurl (libssh2).
//
// The destination is the center's QTX送信ファイルパス, sftp://user@host[:port]/folder/ (the
// run's file keeps its name) or sftp://user@host[:port]/folder/NAME (the file is called NAME
// there); "/~/folder/" is a folder under the user's home folder. A password in the URL is refused:
// it belongs in [SFTP] Password.
//
// The server's host key must be in [SFTP] KnownHosts (an OpenSSH known_hosts file) exactly: a host
// whose key is not there, or whose key differs from the one there, is refused before anything is
// sent, and the file is never changed. The log-in is by the key of [SFTP] KeyFile, and by
// [SFTP] Password only with [SFTP] AllowPassword=1.
//
// Nothing is half-delivered: the file is uploaded as ".NAME.part" in the folder and renamed to
// NAME only once the server has all of it. SFTP's rename never replaces a file, so a file NAME
// already there is removed just before the rename, in the same request; the final name never
// holds part of a file. After a failed or stopped upload the temporary file is removed where the
// server still lets us.
#include <string>
#include <vector>

#include "app/Settings.h"
#include "base/Outcome.h"
#include "base/Result.h"
#include "platform/Process.h"

namespace edi::transport {

// A destination of method "S", taken apart.
struct SftpDestination {
  std::string url;   // as configured (it holds no password)
  std::string user;  // decoded
  std::string host;  // as the URL has it (an IPv6 address in brackets)
  int port = 22;
  std::string folderUrl;   // the URL of the folder, ending "/"
  std::string folderPath;  // the folder as the server's requests name it: absolute ("/srv/in/"), or
                           // relative to the home folder ("in/", "" for the home folder itself)
  std::string fileName;    // the name at the URL's end (decoded); empty: the sender names the file

  // The host as a known_hosts line names it: "host", or "[host]:port" off port 22.
  std::string KnownHostsName() const;
};

// The destination, or "5200" with why the text is none: not an sftp:// URL, no user or host, a
// password (not repeated), a query or fragment, a path that is not absolute or holds control
// characters, or a name "." or "..".
Result<SftpDestination> ParseSftpDestination(const std::string& url);

// Why the settings cannot log in to a server at all (empty when they can): [SFTP] not readable,
// KnownHosts not set or not a readable file, KeyFile not a readable file, neither a key file nor
// an allowed password.
std::string SftpSettingsProblem(const app::Checked<app::SftpSettings>& settings);

// Sends the local file to the destination URL under the URL's file name, or defaultName when the
// URL names none. The outcome: "0000" once renamed to the final name; "5201" the host's key is not
// in KnownHosts, "5202" it differs from the one there, "5203" the log-in was refused; "9100" when
// wait.stopRequested turned true before the rename was sent; "5200" any other failure, with the
// server's message in the reason. A failure before the rename was sent in which the connection
// could not be made (name not resolved, connection refused) or a time limit passed may pass
// (Outcome::mayPass); nothing after the rename was sent ever does. wait.whileWaiting is called
// while the file goes out. The reason never holds the password.
Outcome SftpSend(const app::Checked<app::SftpSettings>& settings, const std::string& url, const std::string& localPath,
                 const std::string& defaultName, const platform::WaitHooks& wait = {});

// The names in the destination's folder (for edi check-config --sftp): connects and logs in as a
// send does, lists the folder and leaves without changing anything. The failures as SftpSend's.
Result<std::vector<std::string>> ListSftpFolder(const app::Checked<app::SftpSettings>& settings,
                                                const std::string& url);

}  // namespace edi::transport
