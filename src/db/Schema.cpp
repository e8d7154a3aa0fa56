// The table definitions and demo data compiled into the program, run as SQL scripts.
#include "db/Schema.h"

#include "db/SchemaFiles.h"

namespace edi::db {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The piece without surrounding blanks; empty when it holds nothing but blanks and comments.
std::string Statement(std::string_view piece, bool hasCode) {
  if (!hasCode) return {};
  std::size_t first = 0, last = piece.size();
  while (first < last && IsBlank(piece[first])) ++first;
  while (last > first && IsBlank(piece[last - 1])) --last;
  return std::string(piece.substr(first, last - first));
}

}  // namespace

std::vector<std::string> SplitSqlScript(std::string_view script) {
  std::vector<std::string> statements;
  std::string current;
  bool hasCode = false;
  std::size_t i = 0;
  while (i < script.size()) {
    char c = script[i];
    if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      while (i < script.size() && script[i] != '\n') ++i;
      current.push_back(' ');
      continue;
    }
    if (c == '/' && i + 1 < script.size() && script[i + 1] == '*') {
      auto end = script.find("*/", i + 2);
      i = end == std::string_view::npos ? script.size() : end + 2;
      current.push_back(' ');
      continue;
    }
    if (c == '\'' || c == '"') {
      // A quoted text or name; a doubled quote stands for one and does not end it.
      std::size_t j = i + 1;
      while (j < script.size()) {
        if (script[j] == c) {
          if (j + 1 < script.size() && script[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      std::size_t end = j < script.size() ? j + 1 : script.size();
      current.append(script.substr(i, end - i));
      hasCode = true;
      i = end;
      continue;
    }
    if (c == ';') {
      auto s = Statement(current, hasCode);
      if (!s.empty()) statements.push_back(std::move(s));
      current.clear();
      hasCode = false;
      ++i;
      continue;
    }
    if (!IsBlank(c)) hasCode = true;
    current.push_back(c);
    ++i;
  }
  auto s = Statement(current, hasCode);
  if (!s.empty()) statements.push_back(std::move(s));
  return statements;
}

void RunSqlScript(DbConnection& db, std::string_view script) {
  auto statements = SplitSqlScript(script);
  db.BeginTransaction();
  std::size_t n = 0;
  try {
    for (const auto& statement : statements) {
      ++n;
      db.ExecuteSql(statement);
    }
    db.Commit();
  } catch (const DbError& e) {
    db.Rollback();
    throw DbError(
        "statement " + std::to_string(n) + " of " + std::to_string(statements.size()) + " failed: " + e.what(),
        e.SqlState());
  } catch (...) {
    db.Rollback();
    throw;
  }
}

void CreateTables(DbConnection& db) {
  std::string wanted = db.Dialect() + ".sql";
  for (const auto& file : SchemaFiles()) {
    if (file.name == wanted) {
      RunSqlScript(db, file.text);
      return;
    }
  }
  throw DbError("no table definitions for the database '" + db.Dialect() + "'");
}

void LoadDemoData(DbConnection& db) {
  for (const auto& file : SchemaFiles()) {
    if (file.name.rfind("demo_", 0) == 0) {
      try {
        RunSqlScript(db, file.text);
      } catch (const DbError& e) {
        throw DbError(std::string(file.name) + ": " + e.what(), e.SqlState());
      }
    }
  }
}

std::vector<std::string> SchemaTableNames(const std::string& dialect) {
  std::vector<std::string> names;
  for (const auto& file : SchemaFiles()) {
    if (file.name != dialect + ".sql") continue;
    for (const std::string& statement : SplitSqlScript(file.text)) {
      const std::string_view head = "CREATE TABLE ";
      if (statement.compare(0, head.size(), head) != 0) continue;
      const std::size_t end = statement.find_first_of(" (\r\n\t", head.size());
      names.push_back(statement.substr(head.size(), end == std::string::npos ? std::string::npos : end - head.size()));
    }
  }
  return names;
}

}  // namespace edi::db
