#pragma once
// A few facts about the computer and the user, collected once, and the text of an error report.
//
// Only the computer name feeds the rest of the program (it names the database session, the run
// events and the holder of a center's lock: see MachineName).
#include <cstdint>
#include <string>
#include <string_view>

namespace edi::platform {

class SystemProfile {
 public:
  // Collects every value from the system; a value the system cannot give stays empty.
  SystemProfile();

  const std::string& Build() const { return build_; }      // third number of the kernel release
  const std::string& CSDVer() const { return csdVer_; }    // the kernel's version text
  const std::string& machine() const { return machine_; }  // host name
  const std::string& Domain() const { return domain_; }    // NIS/YP domain, empty when none
  const std::string& OS() const { return os_; }            // system name ("Linux", ...)
  const std::string& User() const { return user_; }        // name of the effective user
  const std::string& Ver() const { return ver_; }          // "major.minor" of the kernel release

  // The error report: when title is empty it becomes "System Error Reported By " + source (in
  // the caller's variable too). Returns the message "Error Code " + the number (a blank before
  // numbers that are not negative) + CR LF + description. Showing it is the caller's part.
  static std::string ReportError(const std::string& source, std::int32_t number, const std::string& description,
                                 std::string& title);

  // "major.minor" of a release text such as "6.1.0-18-amd64", each number in plain decimal
  // ("6.1"); empty when the text does not begin with a number.
  static std::string VersionOf(std::string_view release);
  // The third number of a release text ("0" for "6.1.0-18-amd64"); empty when there is none.
  static std::string BuildOf(std::string_view release);

 private:
  std::string os_, ver_, build_, csdVer_, domain_, machine_, user_;
};

// The environment variable that names this machine on the site instead of its host name: for two
// base folders on one computer that stand for two machines of a site (the tests of a site do so).
inline const char* const kMachineNameVariable = "EDI_MACHINE_NAME";

// The name this machine goes by on the site: EDI_MACHINE_NAME when it is set and not empty, else
// the host name.
std::string MachineName(const SystemProfile& profile);

}  // namespace edi::platform
