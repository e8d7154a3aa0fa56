// A data source's entries of the ODBC configuration, through unixODBC's profile reader.
#include "db/DataSourceInfo.h"

#include <odbcinst.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace edi::db {
namespace {

// A missing key and an empty value both come back as the empty text, so callers test only for
// empty.
std::string Entry(const std::string& section, const char* key, const char* file) {
  char buffer[1024] = {};
  const int n = SQLGetPrivateProfileString(section.c_str(), key, "", buffer, sizeof buffer, file);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

bool MentionsSqlite(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find("sqlite") != std::string::npos;
}

}  // namespace

std::string MissingDatabaseFile(const DataSourceInfo& info, const std::string& name) {
  if (!info.defined || !info.IsSqlite()) return {};
  if (info.database.empty()) return "data source " + name + " names no Database file";
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes, while a directory at that
  // path is reported like an absent file.
  if (stat(info.database.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return {};
  return "the SQLite file " + info.database + " of data source " + name +
         " does not exist (it is not created; edi create-db makes a new database)";
}

// Either text is enough: a driver named "Local" whose library is /usr/lib/libsqlite3odbc.so is
// recognised by the library alone.
bool DataSourceInfo::IsSqlite() const { return MentionsSqlite(driver) || MentionsSqlite(library); }

DataSourceInfo DescribeDataSource(const std::string& name) {
  DataSourceInfo info;
  if (name.empty()) return info;
  info.driver = Entry(name, "Driver", "odbc.ini");
  info.database = Entry(name, "Database", "odbc.ini");
  // A section without a Driver value counts as undefined, and MissingDatabaseFile then gives no
  // reason.
  info.defined = !info.driver.empty();
  // A slash marks Driver as a library path; otherwise it names a section of odbcinst.ini, so
  // "SQLite3" is looked up there as [SQLite3].
  info.library =
      info.driver.find('/') != std::string::npos ? info.driver : Entry(info.driver, "Driver", "odbcinst.ini");
  return info;
}

}  // namespace edi::db
