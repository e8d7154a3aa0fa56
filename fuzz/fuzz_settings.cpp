// Any bytes as the settings file: the profile-file reader on them (every key of the program, with
// the buffer sizes it reads them with, and whole sections), and the settings read of a file
// holding them. Must end without a crash, a hang or a sanitizer report; reading never throws.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Settings.h"
#include "platform/Cp932.h"
#include "platform/ProfileFile.h"

namespace {

const std::string& SettingsPath() {
  static const std::string path = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "edi-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl + "/EDI.ini";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  edi::platform::ProfileFile file = edi::platform::ProfileFile::FromBytes(bytes);
  static const std::string kLogin = edi::ToSjis("動作環境").bytes;
  static const std::string kColor = edi::ToSjis("COLOR").bytes;
  static const std::string kNormal = edi::ToSjis("通常").bytes;
  for (std::size_t buffer : {0u, 1u, 2u, 64u, 225u, 256u}) {
    file.ReadString(kLogin, "PASSWD", buffer);
    file.ReadString("Setting0", "LabelBackColor", buffer);
    file.ReadString(kColor, kNormal, buffer);
    file.ReadString("PATH", "MGCMDLINEKS", buffer);
    file.ReadSection("JKBN_K_S", buffer);
  }
  // The whole read, as start-up and every run do it.
  std::FILE* f = std::fopen(SettingsPath().c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  edi::app::Settings settings = edi::app::ReadSettings(SettingsPath(), "/base");
  (void)settings;
  return 0;
}
