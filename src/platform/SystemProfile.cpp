// The computer name and the other system values, and the error report text.
#include "platform/SystemProfile.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace edi::platform {
namespace {

// The text of a fixed buffer up to its first NUL (or all of it when there is none).
std::string UpToNul(const char* buffer, std::size_t size) {
  std::size_t n = 0;
  while (n < size && buffer[n] != '\0') ++n;
  return std::string(buffer, n);
}

// The dot-separated numbers at the start of a release text, each without leading zeros.
std::vector<std::string> LeadingNumbers(std::string_view release) {
  std::vector<std::string> numbers;
  std::size_t i = 0;
  // For "6.1.0-18-amd64" this collects 6, 1 and 0 and stops at the hyphen, so the 18 is not taken.
  // A text that begins with anything but a digit gives an empty list.
  while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i]))) {
    std::size_t start = i;
    while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i]))) ++i;
    // Zeros are dropped from the front while more than one digit is left, so "007" becomes "7" and
    // "0" stays "0".
    std::string_view digits = release.substr(start, i - start);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    numbers.emplace_back(digits);
    if (i < release.size() && release[i] == '.') {
      ++i;
    } else {
      break;
    }
  }
  return numbers;
}

}  // namespace

SystemProfile::SystemProfile() {
  struct utsname u {};
  if (uname(&u) == 0) {
    os_ = UpToNul(u.sysname, sizeof u.sysname);
    std::string release = UpToNul(u.release, sizeof u.release);
    ver_ = VersionOf(release);
    build_ = BuildOf(release);
    csdVer_ = UpToNul(u.version, sizeof u.version);
  }
  if (os_.empty()) os_ = "Unknown OS";

  char buffer[256] = {};
  // The call gets one byte less than the zeroed buffer has, so a NUL remains at the end even if
  // the name fills the space given. The host name below is read the same way.
  if (getdomainname(buffer, sizeof buffer - 1) == 0) {
    domain_ = UpToNul(buffer, sizeof buffer);
    // Linux reports this text when no domain is set.
    if (domain_ == "(none)") domain_.clear();
  }

  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) machine_ = UpToNul(host, sizeof host);

  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no limit to give, hence the fixed size.
  std::vector<char> pwBuffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // getpwuid_r also returns 0 when no entry exists for the user and then leaves found null, so
  // both are tested. The name points into pwBuffer and is copied before that goes.
  if (getpwuid_r(geteuid(), &pw, pwBuffer.data(), pwBuffer.size(), &found) == 0 && found && found->pw_name) {
    user_ = found->pw_name;
  }
}

std::string MachineName(const SystemProfile& profile) {
  const char* named = std::getenv(kMachineNameVariable);
  // A variable that is set but empty counts as not set.
  return named && *named ? std::string(named) : profile.machine();
}

std::string SystemProfile::ReportError(const std::string& source, std::int32_t number, const std::string& description,
                                       std::string& title) {
  if (title.empty()) title = "System Error Reported By " + source;
  // The blank stands where a minus sign would: 5 gives "Error Code  5" with two blanks, -5 gives
  // "Error Code -5".
  std::string numberText = number < 0 ? std::to_string(number) : " " + std::to_string(number);
  return "Error Code " + numberText + "\r\n" + description;
}

std::string SystemProfile::VersionOf(std::string_view release) {
  auto numbers = LeadingNumbers(release);
  if (numbers.empty()) return {};
  // A release with one number gets a minor of 0: "6-rc1" gives "6.0".
  return numbers[0] + "." + (numbers.size() > 1 ? numbers[1] : std::string("0"));
}

std::string SystemProfile::BuildOf(std::string_view release) {
  auto numbers = LeadingNumbers(release);
  // "6.1" has no third number and gives an empty text, which differs from the "0" of "6.1.0".
  return numbers.size() > 2 ? numbers[2] : std::string();
}

}  // namespace edi::platform
