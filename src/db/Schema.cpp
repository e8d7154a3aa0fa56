// The table definitions and demo data compiled into the program, run as SQL scripts.
#include "db/Schema.h"

#include "db/SchemaFiles.h"

#include <optional>

namespace edi::db {

namespace {

// Splits the compiled-in SQL files into statements and runs each script inside one transaction.
// CreateTables, UpgradeTables and LoadDemoData pick files by name and hand their text to
// RunSqlScript, which splits it with SplitSqlScript before the transaction begins. Created reads
// the object's name off a statement's opening words, which lets UpgradeTables report what is new
// and SchemaTableNames list tables without parsing SQL any further. The dialect's name is the link
// between a connection and its two schema files.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The piece without surrounding blanks; empty when it holds nothing but blanks and comments.
std::string Statement(std::string_view piece, bool hasCode) {
  // Comments have already been turned into blanks, so the flag tells a piece with code from one
  // that held comments alone.
  if (!hasCode) return {};
  std::size_t first = 0, last = piece.size();
  while (first < last && IsBlank(piece[first])) ++first;
  while (last > first && IsBlank(piece[last - 1])) --last;
  return std::string(piece.substr(first, last - first));
}

// The text of a schema file; nullopt when there is none of that name.
std::optional<std::string_view> SchemaText(const std::string& name) {
  for (const auto& file : SchemaFiles()) {
    if (file.name == name) return file.text;
  }
  return std::nullopt;
}

std::string AdditionsName(const std::string& dialect) { return dialect + "_additions.sql"; }

// The object a CREATE TABLE or CREATE INDEX statement makes ("IF NOT EXISTS" skipped): its kind
// ("TABLE" or "INDEX") and name, both empty for another statement.
struct CreatedObject {
  std::string kind;
  std::string name;
};

// The match is by exact upper-case words with single blanks, from the first character, so it
// relies on the trimming done by Statement. For "CREATE TABLE IF NOT EXISTS a (x)" the head takes
// 13 characters and the optional words 14, and the name runs from there to the next blank or
// parenthesis: "a".
CreatedObject Created(const std::string& statement) {
  for (const char* what : {"TABLE", "INDEX"}) {
    const std::string head = std::string("CREATE ") + what + " ";
    if (statement.compare(0, head.size(), head) != 0) continue;
    std::size_t start = head.size();
    const std::string_view ifNotExists = "IF NOT EXISTS ";
    if (statement.compare(start, ifNotExists.size(), ifNotExists) == 0) start += ifNotExists.size();
    const std::size_t end = statement.find_first_of(" (\r\n\t", start);
    return {what, statement.substr(start, end == std::string::npos ? std::string::npos : end - start)};
  }
  return {};
}

// Whether the database holds a table or index of that name (as an unquoted name reads).
bool ObjectExists(DbConnection& db, const std::string& name) {
  ResultSet rows =
      db.Dialect() == "postgresql"
          ? db.OpenReadOnly("SELECT to_regclass(?) AS found", {name})
          : db.OpenReadOnly("SELECT name AS found FROM sqlite_master WHERE lower(name) = lower(?)", {name});
  // Both tests are needed: to_regclass gives one row holding null for an unknown name, while the
  // sqlite_master query gives no row at all.
  const bool found = !rows.AtEnd() && rows.Get("found").has_value();
  rows.Close();
  return found;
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
      // A comment becomes one blank, so the words on either side of it do not run together. The
      // newline is left for the next pass.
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
          // In 'it''s; ok' the doubled quote is stepped over as a pair, so the semicolon stays
          // inside the text and does not split the statement.
          if (j + 1 < script.size() && script[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // A quote left open reaches to the end of the script.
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
  // The last statement may lack a semicolon, so what remains is taken here.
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
      // Counted before the statement runs, so that the message names the one that failed, counting
      // from 1.
      ++n;
      db.ExecuteSql(statement);
    }
    db.Commit();
  } catch (const DbError& e) {
    db.Rollback();
    // The new error keeps the SQL state, so callers can still tell kinds of failure apart.
    throw DbError(
        "statement " + std::to_string(n) + " of " + std::to_string(statements.size()) + " failed: " + e.what(),
        e.SqlState());
  } catch (...) {
    db.Rollback();
    throw;
  }
}

void CreateTables(DbConnection& db) {
  const std::optional<std::string_view> first = SchemaText(db.Dialect() + ".sql");
  const std::optional<std::string_view> additions = SchemaText(AdditionsName(db.Dialect()));
  if (!first || !additions) throw DbError("no table definitions for the database '" + db.Dialect() + "'");
  // The added semicolon ends the first file's last statement if it has none; otherwise it makes an
  // empty piece, which the splitter drops. Joining the texts puts both files in one transaction.
  RunSqlScript(db, std::string(*first) + ";\n" + std::string(*additions));
}

std::vector<std::string> UpgradeTables(DbConnection& db) {
  const std::optional<std::string_view> additions = SchemaText(AdditionsName(db.Dialect()));
  if (!additions) throw DbError("no table definitions for the database '" + db.Dialect() + "'");
  std::vector<std::string> created;
  for (const std::string& statement : SplitSqlScript(*additions)) {
    const std::string name = Created(statement).name;
    // Asked before the script runs, because afterwards every name would be found.
    if (!name.empty() && !ObjectExists(db, name)) created.push_back(name);
  }
  // The whole additions file runs even when nothing is new, so its statements must tolerate
  // objects that exist already.
  RunSqlScript(db, *additions);
  return created;
}

void LoadDemoData(DbConnection& db) {
  for (const auto& file : SchemaFiles()) {
    // True only for names that begin with "demo_". Files loaded before a failing one stay
    // committed, as each has its own transaction.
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
  for (const std::string& file : {dialect + ".sql", AdditionsName(dialect)}) {
    // A missing file reads as an empty script, which has no statements and so adds no names.
    for (const std::string& statement : SplitSqlScript(SchemaText(file).value_or(""))) {
      CreatedObject object = Created(statement);
      if (object.kind == "TABLE") names.push_back(std::move(object.name));
    }
  }
  return names;
}

}  // namespace edi::db
