// The connection and query routines on the real drivers (SQLite always, PostgreSQL when present).
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "db/ConnectString.h"
#include "db/DbConnection.h"
#include "db/Schema.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestDatabase.h"

namespace edi::db {
namespace {

using test::Backend;
using test::TestDatabase;

// Each test runs once per backend the instantiation below lists, on a TestDatabase of its own made
// in SetUp, so a test may drop tables or leave rows behind. db() is the connection under test; t_
// also runs set-up scripts, supplies valid log-in values and opens further connections to the same
// database. db() dereferences t_, so it works only once SetUp has run.
class ConnectionTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { t_ = TestDatabase::Create(GetParam()); }
  DbConnection& db() { return t_->Db(); }
  std::unique_ptr<TestDatabase> t_;
};

INSTANTIATE_TEST_SUITE_P(Db, ConnectionTest, testing::ValuesIn(test::AvailableBackends()), test::BackendParamName());

// Returns the text of the DbError that opening with these values must throw, for the caller to
// search. An exception of another type is not caught here and fails the calling test. If the
// connection opens after all, it is dropped at once, a failure is recorded and an empty text comes
// back.
std::string ConnectFailureText(const LoginValues& login) {
  try {
    DbConnection::Open(login, "host");
  } catch (const DbError& e) {
    return e.what();
  }
  // ADD_FAILURE lets the function go on, which a function returning a string needs: the ASSERT
  // macros return without a value.
  ADD_FAILURE() << "connection to " << login.dataSource << " did not fail";
  return {};
}

TEST_P(ConnectionTest, FailedConnectionsReportTheDriverButNeverThePassword) {
  const std::string secret = "Pw-7f3kQz!x";
  LoginValues good = t_->Login();
  // The entries fail in different ways: an unknown source, blank values, values padded with
  // blanks, and a password carrying a DSN keyword that names the working source. The last must
  // still fail on the unknown source instead of switching to the good one.
  std::vector<LoginValues> bad = {{"no_such_source_xyz", "edi", secret},
                                  {"", good.userId, secret},  // not the first data source of odbc.ini
                                  {"   ", "", ""},
                                  {"  no_such_source_xyz  ", " edi ", " " + secret + " "},
                                  {"no_such_source_xyz", "edi", secret + ";DSN=" + good.dataSource}};
  // SQLite is left out because it checks no password; the next test expects it to connect with a
  // wrong one.
  if (GetParam() == Backend::Postgres) bad.push_back({good.dataSource, good.userId, secret});  // refused log-in
  for (const auto& login : bad) {
    std::string text = ConnectFailureText(login);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
    // The start of the password is searched for as well: a message that cut it short, say to
    // "Pw-7f3kQ", would pass the search for the whole text and still give most of it away.
    EXPECT_EQ(text.find("Pw-7f3"), std::string::npos) << text;
  }
  // Removing the password must not empty the message of its use: the data source that failed still
  // has to be named.
  EXPECT_NE(ConnectFailureText({"no_such_source_xyz", "edi", secret}).find("no_such_source_xyz"), std::string::npos);
}

// Log-in values that a connect string would read as keywords of their own reach the driver as
// plain values (the SQLite driver reads a connect string without the braces of ODBC quoting): no
// value can open another database. On PostgreSQL a user and a password holding ';', '{' and '}'
// log in as themselves.
TEST_P(ConnectionTest, LoginValuesCannotOpenAnotherDatabase) {
  const bool sqlite = GetParam() == Backend::Sqlite;
  test::TempDir dir;
  // Nothing creates this file beforehand, so its existence after a connection attempt shows that
  // the driver was led to it.
  const std::string otherFile = dir.File("other.db");
  // The first semicolon would end the value it is placed in, and the rest would then read as a
  // Database keyword of its own.
  const std::string inject = ";Database=" + (sqlite ? otherFile : std::string("postgres")) + ";";
  const std::string ownDatabase =
      sqlite ? std::string() : NullDefault(db().OpenReadOnly("SELECT current_database() AS d").Get("d"), std::string());
  LoginValues good = t_->Login();
  if (!sqlite) {
    // A role whose name and password hold the characters of a connect string.
    good.userId = "u}" + std::to_string(getpid()) + inject + "{";
    good.password = "p" + inject + "{x}";
    // Neither value holds a single or double quote, so plain concatenation gives one valid
    // statement although both hold semicolons. The process id in the name keeps test processes
    // running side by side from creating the same role.
    t_->Exec("CREATE ROLE \"" + good.userId + "\" LOGIN PASSWORD '" + good.password + "'");
  }
  struct Case {
    const char* name;
    LoginValues login;
    // Whether opening should succeed. SQLite checks neither user nor password, so the altered ones
    // connect there, while PostgreSQL refuses them as wrong. An altered data source name is
    // unknown to both backends.
    bool connects;
  } cases[] = {
      {"Password", {good.dataSource, good.userId, "x" + inject}, sqlite},
      {"BracedPassword", {good.dataSource, good.userId, "{x" + inject + "}"}, sqlite},
      {"UserWithClosingBrace", {good.dataSource, "a}" + inject + "{", good.password}, sqlite},
      {"DataSource", {good.dataSource + inject, good.userId, good.password}, false},
      {"DataSourceInBraces", {"{" + good.dataSource + inject + "}", good.userId, good.password}, false},
      {"ValuesThatHoldTheCharacters", good, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<DbConnection> other;
    try {
      other = DbConnection::Open(c.login, "host");
    } catch (const DbError& e) {
      EXPECT_EQ(std::string(e.what()).find(c.login.password), std::string::npos) << c.name;
    }
    EXPECT_EQ(other != nullptr, c.connects) << c.name;
    // Checked whether or not the connection opened, since a failed attempt could also have left
    // the file behind.
    EXPECT_FALSE(std::filesystem::exists(otherFile)) << c.name;
    if (!other) continue;
    if (sqlite) {
      // The data source's own database, whose tables are there.
      EXPECT_NO_THROW(other->OpenReadOnly("SELECT COUNT(*) AS n FROM 区分マスタ")) << c.name;
    } else {
      // A successful log-in alone proves little: the session could be in the injected database or
      // under another role, so the server itself is asked for both.
      auto rows = other->OpenReadOnly("SELECT current_database() AS d, current_user AS u");
      EXPECT_EQ(rows.Get("d"), ownDatabase) << c.name;
      EXPECT_EQ(rows.Get("u"), c.login.userId) << c.name;
    }
  }
  // Roles belong to the whole PostgreSQL server, not to one database, so this one would outlive
  // the test's database.
  if (!sqlite) t_->Exec("DROP ROLE \"" + good.userId + "\"");
}

// An SQLite data source whose file is not there: connecting fails with the file named and makes
// nothing (nor does a log-in value that would ask the driver to create it); only a connection
// that may make the database (edi create-db, the tests' own databases) creates it.
TEST(SqliteDatabaseFile, AMissingFileIsNamedAndNeverCreated) {
  test::TempDir dir;
  const std::string file = dir.File("typo.db");
  const std::string source = test::AddSqliteDataSource(file);
  for (const LoginValues& login : {LoginValues{source, "", ""}, LoginValues{source, "edi", "x;NoCreat=0;"}}) {
    const std::string text = ConnectFailureText(login);
    EXPECT_NE(text.find("the SQLite file " + file + " of data source " + source + " does not exist"), std::string::npos)
        << text;
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  const std::string unnamed = test::AddSqliteDataSource("");
  // This failure has wording of its own, so that a data source without a file entry can be told
  // from one whose file is missing.
  EXPECT_NE(ConnectFailureText({unnamed, "", ""}).find("names no Database file"), std::string::npos);

  auto created = DbConnection::Open({source, "", ""}, "host", DatabaseFile::kMayBeCreated);
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  // The creating connection is closed first, so the plain open that follows succeeds because the
  // file exists and not because of the earlier permission.
  created.reset();
  EXPECT_NO_THROW(DbConnection::Open({source, "", ""}, "host"));
}

TEST_P(ConnectionTest, OpensWithBlankPaddedValuesAndNamesTheDialect) {
  LoginValues login = t_->Login();
  // On PostgreSQL the log-in itself proves that the blanks are trimmed, since a padded role name
  // or password would be refused.
  login.dataSource = "  " + login.dataSource + "   ";
  login.userId = login.userId + "  ";
  login.password = " " + login.password + " ";
  // PostgreSQL sessions are UTF8 even where the environment (or the locale) asks for another
  // client encoding.
  setenv("PGCLIENTENCODING", "EUC_JP", 1);
  auto other = DbConnection::Open(login, "WS-0042");
  // The variable belongs to the whole process and would otherwise reach the connections opened by
  // later tests.
  unsetenv("PGCLIENTENCODING");
  EXPECT_EQ(other->Dialect(), GetParam() == Backend::Sqlite ? "sqlite" : "postgresql");
  EXPECT_EQ(other->MachineName(), "WS-0042");
  // The wave dash and the circled digit are characters that Japanese encodings map differently, so
  // a wrong client encoding shows here first.
  auto rows = other->OpenReadOnly("SELECT ? AS t", {std::string("日本語～①")});
  EXPECT_EQ(rows.Get("t"), "日本語～①");
  if (GetParam() == Backend::Postgres) {
    // The machine name passed to Open must reach the server as the application name, and the
    // session must be UTF8 in spite of the EUC_JP in the environment at log-in.
    rows =
        other->OpenReadOnly("SELECT current_setting('application_name') AS n, current_setting('client_encoding') AS e");
    EXPECT_EQ(rows.Get("n"), "WS-0042");
    EXPECT_EQ(rows.Get("e"), "UTF8");
  }
}

TEST_P(ConnectionTest, LastQueryStatusFollowsEveryOpenedResult) {
  t_->Exec("INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('送受信方式', 'Z', 'TCP手順')");
  auto empty = db().OpenReadOnly("SELECT 区分名称 FROM 区分マスタ WHERE 区分 = ?", {std::string("none")});
  EXPECT_TRUE(empty.AtEnd());
  // The status belongs to the connection and describes the latest opened result: "9" when it has
  // no row, "0" when it has one.
  EXPECT_EQ(db().LastQueryStatus(), "9");
  // The text is kept as written, with its question mark; the parameter values are not filled in.
  EXPECT_EQ(db().SqlText(), "SELECT 区分名称 FROM 区分マスタ WHERE 区分 = ?");
  auto rows = db().OpenReadOnly("SELECT 区分名称 FROM 区分マスタ");
  EXPECT_FALSE(rows.AtEnd());
  EXPECT_EQ(db().LastQueryStatus(), "0");
  EXPECT_THROW(db().OpenReadOnly("SELECT nothing FROM no_such_table"), DbError);
}

// A missing row, a NULL name and even a missing table all give an empty text, so a caller cannot
// tell these apart. Code M exists under another category, which shows that both values must match,
// and "Z " with a blank does not find Z.
TEST_P(ConnectionTest, LookupCategoryNameFindsTheNameOrGivesEmpty) {
  t_->Exec(
      "INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('送受信方式', 'Z', 'TCP手順');"
      "INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('送受信方式', 'N', NULL);"
      "INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('別区分', 'M', 'ほか')");
  struct Case {
    std::string category, code, name;
  } cases[] = {{"送受信方式", "Z", "TCP手順"},
               {"送受信方式", "M", ""},
               {"送受信方式", "N", ""},
               {"送受信方式", "Z ", ""},
               {"送受信方式", "' OR '1'='1", ""}};
  for (const auto& c : cases) EXPECT_EQ(db().LookupCategoryName(c.category, c.code), c.name) << c.code;
  t_->Exec("DROP TABLE 区分マスタ");
  // With the table gone the look-up still returns empty, where OpenReadOnly throws a DbError for
  // an unknown table.
  EXPECT_EQ(db().LookupCategoryName("送受信方式", "Z"), "");
}

TEST_P(ConnectionTest, TransactionsRollBackAndCommit) {
  db().BeginTransaction();
  EXPECT_TRUE(db().InTransaction());
  db().ExecuteSql("INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES (?, ?, ?)",
                  {std::string("k"), std::string("1"), std::string("消える")});
  db().Rollback();
  EXPECT_FALSE(db().InTransaction());
  EXPECT_TRUE(db().OpenReadOnly("SELECT * FROM 区分マスタ").AtEnd());

  db().BeginTransaction();
  db().ExecuteSql("INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES (?, ?, ?)",
                  {std::string("k"), std::string("2"), std::string("残る")});
  db().Commit();
  db().Rollback();  // nothing open: changes nothing
  // A second connection reads the row, since the writing connection would see its own insert even
  // if it had never been committed.
  auto other = t_->OpenConnection();
  auto rows = other->OpenReadOnly("SELECT 区分名称 FROM 区分マスタ");
  ASSERT_FALSE(rows.AtEnd());
  EXPECT_EQ(rows.Get("区分名称"), "残る");

  // After a statement fails inside a transaction, rolling back leaves the connection usable.
  db().BeginTransaction();
  // The key k, 2 is already there from the committed insert, so this one is refused.
  EXPECT_THROW(db().ExecuteSql("INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ) VALUES ('k', '2')"), DbError);
  // PostgreSQL rejects further statements in a transaction after one has failed, until it is
  // rolled back; without this the update below would fail too.
  db().Rollback();
  // The count of 1 also confirms that the row with code 1 stayed rolled back: it has the same
  // category and would have made it 2.
  EXPECT_EQ(db().ExecuteSql("UPDATE 区分マスタ SET 区分名称 = ? WHERE 区分 = 'k'", {std::string("更新")}), 1);
}

TEST_P(ConnectionTest, ValuesAndNamesRoundTripExactly) {
  std::string longText;
  // Nine characters of three UTF-8 bytes each, 3000 times, make 81,000 bytes. A reader that
  // fetches long values in pieces must join them without losing or splitting a character.
  for (int i = 0; i < 3000; ++i) longText += "日本語ﾃｷｽﾄ～①";
  struct Case {
    std::string code;
    DbValue name;
    // nullopt stands for NULL, which must stay distinct from the empty text. The integer is
    // expected back as decimal text, because the column holds text.
    std::optional<std::string> expected;
  } cases[] = {
      {"trail", std::string("ＡＢＣ  "), "ＡＢＣ  "},
      {"empty", std::string(""), ""},
      {"null", std::monostate{}, std::nullopt},
      {"quote", std::string("it's; DROP TABLE 区分マスタ; --"), "it's; DROP TABLE 区分マスタ; --"},
      {"long", longText, longText},
      {"int", std::int64_t{-1234567890123}, "-1234567890123"},
      {"astral", std::string("𠮷野家"), "𠮷野家"},
  };
  for (const auto& c : cases) {
    db().ExecuteSql("INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('t', ?, ?)", {c.code, c.name});
  }
  // Reading starts after all the rows are written, so a value that had run as SQL, such as the
  // DROP TABLE text, would show in the other cases too.
  for (const auto& c : cases) {
    auto rows = db().OpenReadOnly("SELECT 区分名称 FROM 区分マスタ WHERE 区分 = 't' AND 区分ｺｰﾄﾞ = ?", {c.code});
    ASSERT_FALSE(rows.AtEnd()) << c.code;
    EXPECT_EQ(rows.Get("区分名称"), c.expected) << c.code;
  }
  // The bytes FF and FE never occur in UTF-8, so the text must be refused instead of being passed
  // on altered.
  EXPECT_THROW(db().ExecuteSql("SELECT ?", {std::string("\xff\xfe")}), DbError);
}

TEST_P(ConnectionTest, ColumnsAreFoundByTheirWrittenNames) {
  t_->Exec(
      "INSERT INTO FL1902フォーマット情報マスタ (情報区分コード, BPID, 様式識別, \"1バイト文字集合\", XML文字コード) "
      "VALUES ('0100', 'BP01  ', 'F', '1', 'Shift_JIS')");
  auto rows = db().OpenReadOnly("SELECT * FROM FL1902フォーマット情報マスタ WHERE BPID = ?", {std::string("BP01  ")});
  ASSERT_FALSE(rows.AtEnd());
  // PostgreSQL folds an unquoted BPID to bpid, yet Get must find it by the name as written. The
  // trailing blanks of the value are part of it.
  EXPECT_EQ(rows.Get("BPID"), "BP01  ");
  EXPECT_EQ(rows.Get("1バイト文字集合"), "1");
  EXPECT_EQ(rows.Get("XML文字コード"), "Shift_JIS");
  // A NULL column gives nullopt, while a name the result does not have throws, so a misspelt
  // column is not mistaken for an empty one.
  EXPECT_EQ(rows.Get("2バイト文字集合"), std::nullopt);
  EXPECT_THROW(rows.Get("no such column"), DbError);
  EXPECT_EQ(rows.Columns().size(), 9u);
  EXPECT_EQ(rows.Columns().front(), "情報区分コード");
  rows.MoveNext();
  EXPECT_TRUE(rows.AtEnd());
  // Past the last row both Get and MoveNext throw, so a loop has to test AtEnd before it reads or
  // moves.
  EXPECT_THROW(rows.Get("BPID"), DbError);
  EXPECT_THROW(rows.MoveNext(), DbError);
}

TEST_P(ConnectionTest, ExecuteSqlCountsChangedRows) {
  t_->LoadDemoData();
  // Setting a column to itself still counts: the result is the number of rows matched, not of
  // values that differ. The demo data has five such rows.
  EXPECT_EQ(db().ExecuteSql("UPDATE FL1903EDI制御マスタ SET センター名 = センター名 WHERE 相手先種別 = ?",
                            {std::string("1")}),
            5);
  // Matching no row is not an error; it returns 0.
  EXPECT_EQ(db().ExecuteSql("DELETE FROM FL1903EDI制御マスタ WHERE センターコード = ?", {std::string("none")}), 0);
}

TEST_P(ConnectionTest, ResultSetsReadForwardWhileOthersWrite) {
  for (int i = 0; i < 50; ++i) {
    // The codes run from 1000 to 1049, all four digits long, so that ordering them as text gives
    // the numeric order the loop expects.
    db().ExecuteSql("INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('n', ?, 'x')",
                    {std::to_string(1000 + i)});
  }
  auto rows = db().OpenReadOnly("SELECT 区分ｺｰﾄﾞ FROM 区分マスタ ORDER BY 区分ｺｰﾄﾞ");
  int seen = 0;
  for (; !rows.AtEnd(); rows.MoveNext()) {
    EXPECT_EQ(rows.Get("区分ｺｰﾄﾞ"), std::to_string(1000 + seen));
    // The update runs on the same connection while the result is still open, and touches a column
    // that is neither selected nor sorted by. It must not end, repeat or reorder the rows still to
    // come.
    db().ExecuteSql("UPDATE 区分マスタ SET 区分名称 = 'y' WHERE 区分ｺｰﾄﾞ = ?", {*rows.Get("区分ｺｰﾄﾞ")});
    ++seen;
  }
  EXPECT_EQ(seen, 50);
  rows.Close();
  EXPECT_TRUE(rows.AtEnd());
}

TEST_P(ConnectionTest, PreparedQueriesRunAgainWithNewParameters) {
  for (int i = 0; i < 5; ++i) {
    db().ExecuteSql("INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('p', ?, ?)",
                    {std::to_string(i), "名称" + std::to_string(i)});
  }
  const std::string sql = "SELECT 区分名称 FROM 区分マスタ WHERE 区分 = ? AND 区分ｺｰﾄﾞ = ?";
  // Runs the same SQL text each time with a new code, and checks that the connection's status
  // agrees with whether a row was found.
  auto name = [&](const std::string& code) -> std::string {
    auto rows = db().OpenPrepared(sql, {std::string("p"), code});
    EXPECT_EQ(db().LastQueryStatus(), rows.AtEnd() ? "9" : "0");
    return rows.AtEnd() ? "(none)" : *rows.Get("区分名称");
  };
  // Every run sees its own parameters, found or not, in any order; a result read only in part
  // leaves nothing behind for the next run.
  for (const char* code : {"3", "0", "9", "3", "4", "' OR '1'='1", "1"}) {
    // One character up to 4 is a stored code: "3" expects 名称3. "9" is above the range and the
    // quoted text is longer than one character, so both expect (none).
    std::string expected = std::string(code).size() == 1 && code[0] <= '4' ? std::string("名称") + code : "(none)";
    EXPECT_EQ(name(code), expected) << code;
  }
  EXPECT_EQ(db().SqlText(), sql);
  const std::string all = "SELECT 区分ｺｰﾄﾞ FROM 区分マスタ WHERE 区分 = ? ORDER BY 区分ｺｰﾄﾞ";
  for (int run = 0; run < 2; ++run) {
    // Five rows match but only the first is read. The second run must start at 0 again and not
    // carry on at 1.
    auto rows = db().OpenPrepared(all, {std::string("p")});
    EXPECT_EQ(rows.Get("区分ｺｰﾄﾞ"), "0");
  }

  // While one result of a prepared query is read, the same query runs again beside it.
  auto outer = db().OpenPrepared(all, {std::string("p")});
  int seen = 0;
  for (; !outer.AtEnd(); outer.MoveNext(), ++seen) {
    EXPECT_EQ(outer.Get("区分ｺｰﾄﾞ"), std::to_string(seen));
    EXPECT_EQ(name(*outer.Get("区分ｺｰﾄﾞ")), "名称" + std::to_string(seen));
    // This is the outer loop's own SQL text, so it needs a cursor apart from the outer one;
    // sharing it would move the outer result and upset the count of five.
    auto inner = db().OpenPrepared(all, {std::string("p")});
    EXPECT_EQ(inner.Get("区分ｺｰﾄﾞ"), "0");
  }
  EXPECT_EQ(seen, 5);
  // Closed before the table is dropped below, since an open result can keep its table in use.
  outer.Close();

  // A failing prepared query throws; one that failed to run is prepared afresh and runs again
  // once its table is back.
  EXPECT_THROW(db().OpenPrepared("SELECT nothing FROM no_such_table"), DbError);
  EXPECT_EQ(name("2"), "名称2");
  t_->Exec("DROP TABLE 区分マスタ");
  EXPECT_THROW(name("2"), DbError);
  // The new table differs from the old one in its definition, so a statement still prepared
  // against the dropped table could not simply be reused.
  t_->Exec("CREATE TABLE 区分マスタ (区分 VARCHAR(20), 区分ｺｰﾄﾞ VARCHAR(20), 区分名称 VARCHAR(40))");
  db().ExecuteSql("INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('p', '2', 'again')");
  EXPECT_EQ(name("2"), "again");
}

TEST(ConnectString, ScrubsTheSecret) {
  // Occurrences are replaced one by one, so pwpw becomes two groups of three stars.
  EXPECT_EQ(ScrubSecret("x pw y pwpw", "pw"), "x *** y ******");
  // An empty secret matches at each position of a text, so it has to leave the text as it is.
  EXPECT_EQ(ScrubSecret("x pw", ""), "x pw");
}

TEST(SqlScript, SplitsAtSemicolonsOutsideQuotesAndComments) {
  auto statements = SplitSqlScript(
      "-- heading; not a statement\n"
      "CREATE TABLE a (x TEXT); /* block; comment */\n"
      "INSERT INTO a VALUES ('it''s; here');\n"
      "  INSERT INTO \"b;c\" VALUES ('--');  \n"
      ";;\n"
      "SELECT 1");
  // Four remain: semicolons inside comments, the string with the doubled quote and the quoted name
  // do not split, and empty statements are dropped. The dashes in quotes start no comment, and the
  // last statement needs no semicolon.
  ASSERT_EQ(statements.size(), 4u);
  EXPECT_EQ(statements[0], "CREATE TABLE a (x TEXT)");
  EXPECT_EQ(statements[1], "INSERT INTO a VALUES ('it''s; here')");
  EXPECT_EQ(statements[2], "INSERT INTO \"b;c\" VALUES ('--')");
  EXPECT_EQ(statements[3], "SELECT 1");
}

}  // namespace
}  // namespace edi::db
