#pragma once
// What the ODBC configuration (odbc.ini, as unixODBC finds it: $ODBCINI, the user's, the
// system's) says of a data source, read without connecting to it.
#include <string>

namespace edi::db {

struct DataSourceInfo {
  bool defined = false;  // the data source has a section
  std::string driver;    // its Driver value: a driver name of odbcinst.ini or a library path
  std::string library;   // the driver's library (the path itself, or odbcinst.ini's Driver)
  std::string database;  // its Database value (an SQLite file, a PostgreSQL database name)

  // The SQLite driver: connecting to a file that is not there would create an empty one.
  bool IsSqlite() const;
};

DataSourceInfo DescribeDataSource(const std::string& dataSourceName);

// Why connecting to the data source would make a new database: a data source of the SQLite driver
// that names no Database file, or one that is not there. Empty when there is no such reason.
std::string MissingDatabaseFile(const DataSourceInfo& info, const std::string& dataSourceName);

}  // namespace edi::db
