// edi run and edi history end to end, on the real database with the demo data, the simulators
// and a mail server on loopback: each run's serial on its line, failure reasons in the
// operational log, on standard error and in edi history SERIAL, and the listing with its filters
// and its JSON lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "cli/tests/CliTest.h"
#include "platform/LocalTime.h"
#include "run/tests/DemoRunFixture.h"
#include "transport/tests/SmtpSink.h"

namespace edi::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMailPassword = "Mail-Secret-5531";

class RunAndHistory : public DemoRunTest {
 protected:
  // EDI.ini of the run: the extraction command and the mail server as given; the mail log-in
  // with a password the server refuses.
  void WriteSettings(const std::string& extractionCommand, int smtpPort) {
    DemoSettings s;
    s.smtpPort = smtpPort;
    s.extractionCommand = extractionCommand;
    s.mailLogin = std::string("ProfileName=edi-user\nPassword=") + kMailPassword + "\nAllowPlainAuth=1\n";
    WriteDemoSettings(s);
  }

  Ran Edi(const std::vector<std::string>& args) {
    ScopedEnv base("EDI_BASE", tmp_.path().string());
    return RunEdi(args, outputs_);
  }

  std::string LogText() { return ReadFileBytes(tmp_.File("OPERATION.LOG")); }

  TempDir outputs_;
};

TEST_P(RunAndHistory, FailureReasonsReachTheLogStandardErrorAndHistory) {
  SmtpSink server(tmp_.File("mail"), {"--refuse-login"});
  const std::string extractor = tmp_.File("bin/extract_sim");
  const std::string missing = tmp_.File("bin/no_such_extractor");

  // 1: the mail server refuses the log-in.
  WriteSettings(extractor, server.port());
  Ran mail = Edi({"run", "--operator", "0000009", "C02"});
  EXPECT_EQ(mail.status, 1) << mail.out << mail.err;
  EXPECT_TRUE(std::regex_search(mail.out, std::regex("\n00000001 +C02 +\\S+ +OK +OK +送信ｴﾗｰ +5100\n"))) << mail.out;

  // 2: the extraction program does not start.
  WriteSettings(missing, server.port());
  Ran extraction = Edi({"run", "--operator", "0000009", "C01"});
  EXPECT_EQ(extraction.status, 1);
  EXPECT_TRUE(std::regex_search(extraction.out, std::regex("\n00000002 +C01 +\\S+ +抽出ｴﾗｰ +4100\n")))
      << extraction.out;

  // 3: a run that ends 0000.
  WriteSettings(extractor, server.port());
  Ran fine = Edi({"run", "C03"});
  EXPECT_EQ(fine.status, 0) << fine.out << fine.err;
  EXPECT_TRUE(std::regex_search(fine.out, std::regex("\n00000003 +C03 +\\S+ +OK +OK +OK +0000\n"))) << fine.out;

  // The log: one line per event with serial and center, the reasons in words.
  const std::string log = LogText();
  const std::regex mailLine("\t00000001\tC02\tsend\t5100\t[^\t\n]*[Ll]ogin[^\t\n]*\n");
  const std::regex extractionLine("\t00000002\tC01\textraction\t4100\t[^\t\n]*" + missing + "[^\t\n]*\n");
  EXPECT_TRUE(std::regex_search(log, mailLine)) << log;
  EXPECT_TRUE(std::regex_search(log, extractionLine)) << log;
  EXPECT_TRUE(std::regex_search(
      log, std::regex("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\t00000001\tC02\tstart\t\toperator 0000009\n")))
      << log;
  EXPECT_NE(log.find("\t00000003\tC03\tend\t0000\t\n"), std::string::npos) << log;
  // The same lines on standard error of edi run.
  EXPECT_TRUE(std::regex_search(mail.err, mailLine)) << mail.err;
  EXPECT_TRUE(std::regex_search(extraction.err, extractionLine)) << extraction.err;

  // edi history SERIAL: the rows, then the run's log lines with the reason.
  Ran shown = Edi({"history", "1"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out.rfind("通番\t枝番\t", 0), 0u) << shown.out;
  EXPECT_TRUE(std::regex_search(shown.out, std::regex("\n  [0-9/: ]+  C02  send  5100  [^\n]*[Ll]ogin"))) << shown.out;
  Ran shownExtraction = Edi({"history", "2"});
  EXPECT_NE(shownExtraction.out.find("C01  extraction  4100  "), std::string::npos) << shownExtraction.out;
  EXPECT_NE(shownExtraction.out.find(missing), std::string::npos) << shownExtraction.out;

  // The password of the mail log-in is nowhere.
  for (const std::string& text : {log, mail.out, mail.err, shown.out}) {
    EXPECT_EQ(text.find(kMailPassword), std::string::npos) << text;
  }

  // The listing as JSON lines, read back by a JSON parser.
  Ran listed = Edi({"history", "--json"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::vector<JsonFields> runs = ParseJsonLines(listed.out, outputs_);
  ASSERT_EQ(runs.size(), 3u) << listed.out;
  const std::string today = platform::LocalTimeText("%Y/%m/%d");
  const struct {
    const char* serial;
    const char* center;
    const char* op;
    const char* extraction;
    const char* conversion;
    const char* send;
    const char* code;
  } expected[] = {
      {"1", "C02", "0000009", "0000", "0000", "5100", "5100"},
      {"2", "C01", "0000009", "4100", "null", "null", "4100"},
      {"3", "C03", "", "0000", "0000", "0000", "0000"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i]["serial"], expected[i].serial);
    EXPECT_EQ(runs[i]["center"], expected[i].center);
    EXPECT_EQ(runs[i]["operator"], expected[i].op);
    EXPECT_EQ(runs[i]["extraction"], expected[i].extraction);
    EXPECT_EQ(runs[i]["conversion"], expected[i].conversion);
    EXPECT_EQ(runs[i]["send"], expected[i].send);
    EXPECT_EQ(runs[i]["code"], expected[i].code);
    EXPECT_EQ(runs[i]["date"], today);
    EXPECT_TRUE(std::regex_match(runs[i]["time"], std::regex("\\d\\d:\\d\\d:\\d\\d"))) << runs[i]["time"];
  }

  // The filters, each on its own and together.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> serials;
  } filters[] = {
      {{"--last", "1"}, {"3"}},
      {{"--last", "2"}, {"2", "3"}},
      {{"--center", "C01"}, {"2"}},
      {{"--center", "C99"}, {}},
      {{"--failed"}, {"1", "2"}},
      {{"--failed", "--last", "1"}, {"2"}},
      {{"--since", today}, {"1", "2", "3"}},
      {{"--since", "2999/01/01"}, {}},
      {{"--since", "2000/01/01", "--failed", "--center", "C02"}, {"1"}},
  };
  for (const auto& f : filters) {
    std::vector<std::string> args = {"history", "--json"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    SCOPED_TRACE(f.args[0] + " " + (f.args.size() > 1 ? f.args[1] : ""));
    Ran r = Edi(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> serials;
    for (JsonFields& o : ParseJsonLines(r.out, outputs_)) serials.push_back(o["serial"]);
    EXPECT_EQ(serials, f.serials);
  }

  // The text listing: a header and one line per run, the newest last.
  Ran text = Edi({"history"});
  EXPECT_TRUE(std::regex_search(text.out, std::regex("\n00000002 +" + today +
                                                     " +[0-9:]+ +C01 +0000009 +4100 +- +- +4100\n"
                                                     "00000003 +" +
                                                     today + " +[0-9:]+ +C03 +0000 +0000 +0000 +0000\n$")))
      << text.out;

  // A run's rows and log lines as JSON lines.
  Ran shownJson = Edi({"history", "1", "--json"});
  std::vector<JsonFields> lines = ParseJsonLines(shownJson.out, outputs_);
  ASSERT_GE(lines.size(), 4u) << shownJson.out;
  EXPECT_EQ(lines[0]["枝番"], "0");
  EXPECT_EQ(lines[0]["終了コード"], "5100");
  bool reasonSeen = false;
  for (JsonFields& line : lines) {
    if (line["event"] == "send") reasonSeen = line["code"] == "5100" && !line["text"].empty();
  }
  EXPECT_TRUE(reasonSeen) << shownJson.out;

  // edi run --json: one line per center, parsed back.
  Ran runJson = Edi({"run", "--json", "C03", "C02"});
  EXPECT_EQ(runJson.status, 1);
  std::vector<JsonFields> centers = ParseJsonLines(runJson.out, outputs_);
  ASSERT_EQ(centers.size(), 2u) << runJson.out;
  EXPECT_EQ(centers[0]["center"], "C02");
  EXPECT_EQ(centers[0]["serial"], "4");
  EXPECT_EQ(centers[0]["send"], "5100");
  EXPECT_NE(centers[0]["reason"], "");
  EXPECT_EQ(centers[1]["center"], "C03");
  EXPECT_EQ(centers[1]["serial"], "5");
  EXPECT_EQ(centers[1]["code"], "0000");
  EXPECT_EQ(centers[1]["reason"], "");
}

// Control characters in what the database or the log holds (an escape sequence, a line break, a
// tab in a file name) reach the terminal as "?": edi history's text can neither recolour the
// screen nor add lines or columns of its own. The JSON lines keep them, escaped.
TEST_P(RunAndHistory, HistoryTextShowsNoControlCharacters) {
  SmtpSink server(tmp_.File("mail"));
  WriteSettings(tmp_.File("bin/extract_sim"), server.port());
  ASSERT_EQ(Edi({"run", "C03"}).status, 0);
  database_->Db().ExecuteSql("UPDATE FL1102処理履歴ファイル SET ファイル名 = ? WHERE 通番 = 1 AND 枝番 = 1",
                             {std::string("a\x1b[2J\r\nforged\tcolumn\xc2\x9b")});
  database_->Db().ExecuteSql("UPDATE FL1102処理履歴ファイル SET 終了コード = ? WHERE 通番 = 1 AND 枝番 = 0",
                             {std::string("\x1b[31m")});
  Ran one = Edi({"history", "1"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("a?[2J??forged?column?"), std::string::npos) << one.out;
  Ran list = Edi({"history"});
  EXPECT_EQ(list.status, 0) << list.err;
  for (const std::string& out : {one.out, list.out}) {
    for (const char c : out) {
      EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
    }
    EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
  }
  EXPECT_NE(list.out.find("?[31m"), std::string::npos) << list.out;
  Ran json = Edi({"history", "1", "--json"});
  EXPECT_NE(json.out.find("a\\u001b[2J\\r\\nforged\\tcolumn"), std::string::npos) << json.out;
}

// Every --json output keeps a value whole: quotes, backslashes, control characters, tabs and line
// breaks are escaped and read back as they were.
TEST_P(RunAndHistory, JsonKeepsEveryCharacterOfAValue) {
  const std::string odd =
      "a\"b\\c\x01"
      "d\ne\tf";
  // Whether some JSON line of the text has the member with exactly the value, as Python reads it.
  auto has = [&](const std::string& text, const std::string& key) {
    WriteFileBytes(outputs_.File("check.json"), text);
    const Ran r = RunCaught({"/usr/bin/python3", "-c",
                             "import json, sys\n"
                             "values = [json.loads(l).get(sys.argv[2]) for l in open(sys.argv[1], encoding='utf-8')]\n"
                             "sys.exit(0 if sys.argv[3] in values else 1)",
                             outputs_.File("check.json"), key, odd},
                            outputs_);
    return r.status == 0;
  };
  // edi run --json: the send method's name as 区分マスタ holds it.
  database_->Db().ExecuteSql("UPDATE 区分マスタ SET 区分名称 = ? WHERE 区分 = '送受信方式' AND 区分ｺｰﾄﾞ = 'Q'", {odd});
  SmtpSink server(tmp_.File("mail"));
  WriteSettings(tmp_.File("bin/extract_sim"), server.port());
  const Ran run = Edi({"run", "--json", "C05"});
  EXPECT_TRUE(has(run.out, "method")) << run.out;
  // edi history --json and edi history SERIAL --json: a row's center and file name.
  database_->Db().ExecuteSql(
      "INSERT INTO FL1102処理履歴ファイル (通番, 枝番, 送受信種別, 相手先種別, 処理種別, 処理開始日付, 処理開始時刻,"
      " センターコード, 終了コード, ファイル名) VALUES (90, 0, 'S', '1', '02', '2026/01/01', '00:00:00', ?, '0000', ?)",
      {odd, odd});
  const Ran listed = Edi({"history", "--json", "--last", "1"});
  EXPECT_TRUE(has(listed.out, "center")) << listed.out;
  const Ran shown = Edi({"history", "90", "--json"});
  EXPECT_TRUE(has(shown.out, "ファイル名")) << shown.out;
}

// --failed lists the runs that never ended as well as those that ended with another code.
TEST_P(RunAndHistory, FailedListsRunsThatNeverEnded) {
  database_->Exec(
      "INSERT INTO FL1102処理履歴ファイル (通番, 枝番, センターコード, 終了コード) VALUES (1, 0, 'C01', '0000');"
      "INSERT INTO FL1102処理履歴ファイル (通番, 枝番, センターコード) VALUES (2, 0, 'C02');"
      "INSERT INTO FL1102処理履歴ファイル (通番, 枝番, センターコード, 終了コード) VALUES (3, 0, 'C03', '5100')");
  WriteSettings(tmp_.File("bin/extract_sim"), 1);
  const Ran failed = Edi({"history", "--failed", "--json"});
  std::vector<std::string> serials, codes;
  for (JsonFields& o : ParseJsonLines(failed.out, outputs_)) {
    serials.push_back(o["serial"]);
    codes.push_back(o["code"]);
  }
  EXPECT_EQ(serials, (std::vector<std::string>{"2", "3"})) << failed.out << failed.err;
  EXPECT_EQ(codes, (std::vector<std::string>{"null", "5100"}));
}

// The desktop program itself puts Qt's own texts into Japanese: the save dialog of an unattended
// run of a center that saves to a file is captioned in Japanese.
TEST_P(RunAndHistory, TheDesktopProgramSpeaksJapaneseInQtsOwnTexts) {
  struct stat st {};
  if (stat(EdiSendProgram().c_str(), &st) != 0) GTEST_SKIP() << "built without the desktop program";
  DemoSettings settings;
  settings.setting0 = kScreenSettings;
  WriteDemoSettings(settings);
  ScopedEnv base("EDI_BASE", tmp_.path().string());
  ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  ScopedEnv language("LANG", "C");
  ScopedEnv autorun("EDI_SEND_AUTORUN", "1");
  ScopedEnv shot("EDI_SEND_SCREENSHOT", outputs_.File("shot.png"));
  const Ran ran = RunCaught({"/usr/bin/timeout", "60", EdiSendProgram(), "0000001"}, outputs_);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.err.find("edi-send: 名前を付けて保存: "), std::string::npos) << ran.err;
}

TEST_P(RunAndHistory, ExitStatusTellsWhetherTheRunCouldStart) {
  SmtpSink server(tmp_.File("mail"));
  WriteSettings(tmp_.File("bin/extract_sim"), server.port());
  EXPECT_EQ(Edi({"run", "C03"}).status, 0);
  EXPECT_EQ(Edi({"run", "C99"}).status, 2);  // not on the list
  EXPECT_EQ(Edi({"history", "99"}).status, 1);

  // No database: nothing was run.
  WriteIni("[動作環境]\nUSERID=x\nPASSWD=y\nDBSTRING=edi_no_such_dsn\n");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"run", "--all"}, {"history"}, {"encode", "a", "b"}}) {
    Ran r = Edi(args);
    EXPECT_EQ(r.status, 3) << args[0] << r.err;
    EXPECT_NE(r.err.find("接続エラー"), std::string::npos) << r.err;
  }
}

EDI_RUN_TEST_BACKENDS(RunAndHistory);

}  // namespace
}  // namespace edi::test
