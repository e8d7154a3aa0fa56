// The mail transport against a real SMTP server on loopback.
#include "transport/MailTransport.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>

#include "testsupport/RecordingOperator.h"
#include "testsupport/Site.h"

namespace edi::transport {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Runs MailTransport end to end and checks both sides: what the server stored, taken apart by
// Python's mail parser, and what the operator was shown. A test starts a server, writes the
// settings with its URL, puts files in the out folder and then sends for serial 123. The server
// has to come first because its port is known only once it runs. The last two tests need no server
// and check the failure rules, the body and the subject directly.
const char* const kPassword = "pw-Secret-81";

// Holds the site, the recording operator and a valid request. GoogleTest builds a new object for
// each test, so changes to request_ or ui_ in one test don't reach the next; loops inside a test
// must reset ui_ themselves.
class MailTransportTest : public testing::Test {
 protected:
  // Starts each test from a request that would succeed: direction "S", format "C" and a usable
  // address. Tests change only the field they are about.
  void SetUp() override {
    folders_ = site_.Paths();
    request_ = {"S", "C", "partner@example.test"};
  }

  // [MAPI] and [MAIL]; extra holds further [MAPI] lines. The loopback server speaks no TLS, so a
  // log-in needs AllowPlainAuth=1.
  void WriteSettings(const std::string& url, const std::string& user = "edi-user",
                     const std::string& extra = "AllowPlainAuth=1\n", const std::string& from = "edi@example.test") {
    // The Password line is written even when the user name is left out, so a test without a user
    // shows that a password alone causes no log-in. The doubled backslash puts a backslash and an
    // n into the file, which the mail body turns into a line break.
    site_.WriteSettingsText("[MAPI]\nProfileName=" + user + "\nPassword=" + kPassword + "\nSmtpUrl=" + url + "\nFrom=" +
                            from + "\n" + extra + "[MAIL]\nMAIL-TEXT=お世話になります\\nファイルを送付します\n");
  }

  // Every text the operator was shown.
  std::string AllOutput() const {
    // Joins progress lines and messages so that one search for the password covers both. The
    // recorded events are not included.
    std::string all;
    for (const auto& l : ui_.mailLines) all += l + "\n";
    for (const auto& m : ui_.messages) all += m + "\n";
    return all;
  }

  test::Site site_;
  test::RecordingOperator ui_;
  std::string SettingsPath() const { return site_.SettingsPath(); }

  // The transport for serial 123 of the center, with the settings as a run reads them.
  ResultCode Send(const MailRequest& request, const std::string& center = "C01",
                  const std::function<bool()>& stopRequested = {}) {
    // The settings file is read again on each call, so a test may rewrite it between two sends.
    const app::Settings settings = app::ReadSettings(SettingsPath(), site_.Base());
    // Only the result code is returned; tests that need the reason or mayPass call MailTransport
    // themselves.
    return MailTransport(app::MakeRunContext(123, center, folders_), request, settings.mail, ui_, stopRequested).code;
  }

  // The one message the server received, taken apart by Python's mail parser into a folder.
  std::string ParsedMessage(const test::SmtpSink& server) {
    auto messages = server.Messages();
    EXPECT_EQ(messages.size(), 1u);
    // EXPECT_EQ only records the failure and goes on, so this return is what keeps messages[0]
    // from being read on an empty list.
    if (messages.size() != 1) return {};
    const std::string parsed = site_.File("parsed");
    // Attachments left by an earlier parse would otherwise be counted with this message's.
    fs::remove_all(parsed);
    EXPECT_TRUE(test::ParseMail(messages[0], parsed));
    return parsed;
  }

  app::PathSettings folders_;
  MailRequest request_;
};

// The full successful path: the operator's lines in order, the envelope, the subject, the body,
// the attachment byte for byte and the headers.
TEST_F(MailTransportTest, MailsTheRunsFileReadableByAnOrdinaryParser) {
  test::SmtpSink& server = site_.StartMailServer({"--user", "edi-user", "--password", kPassword});
  WriteSettings(server.Url());
  // The explicit length of 12 keeps the NUL and the byte after it; without it the string would end
  // at the NUL. The content thus shows that the attachment is carried as bytes, not as text.
  const std::string content = std::string("\x82\xa0\x82\xa2 CII\r\n\0\xff", 12);
  WriteFileBytes(folders_.outFolder + "00000123_SND_C01_________.CII", content);
  // The name differs only in the serial, 124 instead of 123, so it must not be attached; the
  // attachment count of 1 below checks that.
  WriteFileBytes(folders_.outFolder + "00000124_SND_C01_________.CII", "other run");

  EXPECT_EQ(Send(request_), "0000");
  EXPECT_TRUE(ui_.messages.empty()) << AllOutput();
  // The whole list is compared, so a missing, added or reordered progress line fails the test.
  EXPECT_EQ(ui_.mailLines,
            (std::vector<std::string>{"パラメータチェック", "INIファイル読込み", "送信処理開始", "ログオン",
                                      "メッセージを作成", "Pi_Rec.Pi_相手先メールアドレス", "partner@example.test",
                                      "受信者オブジェクトの作成", "添付ファイル作成", "送信", "ログオフ"}));
  EXPECT_EQ(ui_.events.front(), "ShowMailForm");
  EXPECT_EQ(ui_.events.back(), "CloseMailForm");

  auto messages = server.Messages();
  ASSERT_EQ(messages.size(), 1u);
  // The envelope file shares the message's stem: dropping the four characters of ".eml" and adding
  // ".env" gives its path.
  std::string envelope = ReadFileBytes(messages[0].substr(0, messages[0].size() - 4) + ".env");
  EXPECT_NE(envelope.find("to=partner@example.test"), std::string::npos);
  EXPECT_NE(envelope.find("login=yes"), std::string::npos);

  const std::string parsed = site_.File("parsed");
  ASSERT_TRUE(test::ParseMail(messages[0], parsed));
  // The time of sending is not known to the test, so the subject is matched by its form, not by a
  // value.
  EXPECT_TRUE(std::regex_match(ReadFileBytes(parsed + "/subject.txt"),
                               std::regex("EDIデータ\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d送信")))
      << ReadFileBytes(parsed + "/subject.txt");
  std::string body = ReadFileBytes(parsed + "/body.txt");
  // The mail has CR LF line ends; taking out the CRs lets the text be compared with plain \n.
  body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());
  EXPECT_EQ(body, "お世話になります\nファイルを送付します");
  EXPECT_EQ(ReadFileBytes(parsed + "/attachments/00000123_SND_C01_________.CII"), content);
  EXPECT_EQ(std::distance(fs::directory_iterator(parsed + "/attachments"), fs::directory_iterator()), 1);
  // A sender, a date and a message ID of its own in the sender's domain.
  const std::string headers = ReadFileBytes(parsed + "/headers.txt");
  EXPECT_NE(headers.find("From: edi@example.test\n"), std::string::npos) << headers;
  EXPECT_TRUE(std::regex_search(headers, std::regex("\nDate: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} "
                                                    "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\n")))
      << headers;
  // The pattern asks for 16 hex digits, a dot, a decimal number and the domain of the From
  // address, here example.test.
  EXPECT_TRUE(std::regex_search(headers, std::regex("\nMessage-ID: <[0-9a-f]{16}\\.\\d+@example\\.test>\n")))
      << headers;
}

// Exactly the run's file(s), matched by their whole name: a copy or a backup that merely holds
// the run's name stays at home.
TEST_F(MailTransportTest, AttachesOnlyFilesThatAreWhollyTheRunsName) {
  test::SmtpSink& server = site_.StartMailServer();
  WriteSettings(server.Url(), "");
  // Each stray breaks the whole-name match in one way: text before the name, text after it, a
  // longer extension, or five digits where an XML document has four.
  for (const char* stray :
       {"resent-00000123_SND_C01_________.CII", "00000123_SND_C01_________.CII.bak", "00000123_SND_C01_________.CIIX",
        "resent-00000123_SND_C01_________0001.XML", "00000123_SND_C01_________00001.XML"}) {
    WriteFileBytes(folders_.outFolder + stray, "not the run's");
  }
  WriteFileBytes(folders_.outFolder + "00000123_SND_C01_________.CII", "the run's");
  EXPECT_EQ(Send(request_), "0000") << AllOutput();
  const std::string parsed = ParsedMessage(server);
  EXPECT_EQ(ReadFileBytes(parsed + "/attachments/00000123_SND_C01_________.CII"), "the run's");
  EXPECT_EQ(std::distance(fs::directory_iterator(parsed + "/attachments"), fs::directory_iterator()), 1);

  // Format "X" with only stray documents: nothing of the run to mail.
  fs::remove(folders_.outFolder + "00000123_SND_C01_________.CII");
  // Format "X" looks for XML documents only, and the two XML strays have a prefix or a fifth
  // digit, so nothing matches.
  request_.dataFormat = "X";
  EXPECT_EQ(Send(request_), "0000");
  EXPECT_EQ(ui_.mailLines.back(), "送信添付ファイルなし");
  // Still the one message of the first send: the second call returned "0000" without mailing
  // anything.
  EXPECT_EQ(server.Messages().size(), 1u);
}

// A file larger than the pieces the message is read in arrives whole.
TEST_F(MailTransportTest, ALargeAttachmentArrivesWhole) {
  test::SmtpSink& server = site_.StartMailServer();
  WriteSettings(server.Url(), "");
  std::string content(300000, '\0');
  // The multiplication spreads the index over the byte values, so a lost, repeated or swapped
  // piece changes the content. For i = 1 the product 2654435761 shifted right by 13 is 324027,
  // whose low byte is 187; for i = 2 the low byte is 119.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
  WriteFileBytes(folders_.outFolder + "00000123_SND_C01_________.CII", content);
  EXPECT_EQ(Send(request_), "0000") << AllOutput();
  EXPECT_EQ(ReadFileBytes(ParsedMessage(server) + "/attachments/00000123_SND_C01_________.CII"), content);
}

// A center code (and so a file name) holding characters that mean something in a MIME header:
// the parser finds exactly one name parameter and one filename parameter, each the whole name.
TEST_F(MailTransportTest, FileNamesCannotAddParametersOfTheirOwn) {
  test::SmtpSink& server = site_.StartMailServer();
  WriteSettings(server.Url(), "");
  const std::string center = "A\"; x=\"1\\";  // A"; x="1\ .
  // The name comes from the run context itself, so the file on disk has the same name that the
  // transport looks for.
  const std::string name = app::MakeRunContext(123, center, folders_).FileName(".CII");
  WriteFileBytes(folders_.outFolder + name, "data");
  EXPECT_EQ(Send(request_, center), "0000") << AllOutput();
  const std::string parsed = ParsedMessage(server);
  auto hex = [](const std::string& text) {
    std::string out;
    char b[3];
    for (unsigned char c : text) std::snprintf(b, sizeof b, "%02x", c), out += b;
    return out;
  };
  // The names are compared in hex, so quotes and backslashes cannot blur the result. The whole
  // file is compared, so a third parameter would fail the test as well as a wrong name.
  EXPECT_EQ(ReadFileBytes(parsed + "/params.txt"),
            "0 content-type name " + hex(name) + "\n0 content-disposition filename " + hex(name) + "\n");
  EXPECT_EQ(ReadFileBytes(parsed + "/attachments/" + name), "data");
}

// Without [MAPI] From the request is refused before anything is sent, with a message.
TEST_F(MailTransportTest, NoSenderFailsTheRequest) {
  test::SmtpSink& server = site_.StartMailServer();
  // From holds two blanks, which must count as not set just like a missing value.
  WriteSettings(server.Url(), "", "", "  ");
  WriteFileBytes(folders_.outFolder + "00000123_SND_C01_________.CII", "data");
  // MailTransport is called directly here because Send would drop the reason.
  const app::Settings settings = app::ReadSettings(SettingsPath(), site_.Base());
  Outcome outcome = MailTransport(app::MakeRunContext(123, "C01", folders_), request_, settings.mail, ui_);
  EXPECT_EQ(outcome.code, "9999");
  EXPECT_NE(outcome.reason.find("[MAPI] From"), std::string::npos) << outcome.reason;
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_NE(ui_.messages[0].find("[MAPI] From"), std::string::npos);
  // No progress line at all: the refusal comes before the first step is shown.
  EXPECT_TRUE(ui_.mailLines.empty());
  EXPECT_TRUE(server.Messages().empty());
}

// A user name over a connection that offers no TLS: the password is not sent, unless
// AllowPlainAuth=1 says it may be.
TEST_F(MailTransportTest, APasswordGoesOnlyOverTls) {
  test::SmtpSink& server = site_.StartMailServer({"--user", "edi-user", "--password", kPassword});
  WriteFileBytes(folders_.outFolder + "00000123_SND_C01_________.CII", "data");
  // Leaving the key out and setting it to 0 must both refuse, so plain log-in is off by default.
  for (const char* extra : {"", "AllowPlainAuth=0\n"}) {
    SCOPED_TRACE(extra);
    // Without this reset the second pass would find two messages and fail the size check.
    ui_ = {};
    WriteSettings(server.Url(), "edi-user", extra);
    EXPECT_EQ(Send(request_), "9999");
    ASSERT_EQ(ui_.messages.size(), 1u);
    // rfind with position 0 tests for a prefix. 64 is libcurl's CURLE_USE_SSL_FAILED; the text
    // after it is left open.
    EXPECT_EQ(ui_.messages[0].rfind("メールを送信できませんでした。\n(Error 64: ", 0), 0u) << ui_.messages[0];
    EXPECT_NE(ui_.messages[0].find("AllowPlainAuth=1"), std::string::npos);
    // The log-on line must be missing because the log-in never took place.
    EXPECT_EQ(std::find(ui_.mailLines.begin(), ui_.mailLines.end(), "ログオン"), ui_.mailLines.end());
    EXPECT_EQ(AllOutput().find(kPassword), std::string::npos);
  }
  EXPECT_TRUE(server.Messages().empty());
  ui_ = {};
  WriteSettings(server.Url(), "edi-user", "AllowPlainAuth=1\n");
  EXPECT_EQ(Send(request_), "0000") << AllOutput();
  // The count is 1, not 3: only the send with AllowPlainAuth=1 delivered anything.
  EXPECT_EQ(server.Messages().size(), 1u);
}

// The stop is requested from the first time it is asked. The run ends with kRunStopped, and the
// operator gets no error message, since a stop is not a failure to report.
TEST_F(MailTransportTest, AStopEndsTheSending) {
  test::SmtpSink& server = site_.StartMailServer();
  WriteSettings(server.Url(), "");
  WriteFileBytes(folders_.outFolder + "00000123_SND_C01_________.CII", "data");
  EXPECT_EQ(Send(request_, "C01", [] { return true; }), kRunStopped);
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_TRUE(server.Messages().empty());
}

// Format "X" takes each file with the run's name, four digits and .XML in any letter case. The
// .CII file and the one with two digits stay behind, so two attachments arrive.
TEST_F(MailTransportTest, XmlFormatAttachesEveryDocumentOfTheRun) {
  test::SmtpSink& server = site_.StartMailServer();
  WriteSettings(server.Url(), "");  // no login
  request_.dataFormat = "X";
  WriteFileBytes(folders_.outFolder + "00000123_SND_C01_________0001.XML", "<a/>");
  WriteFileBytes(folders_.outFolder + "00000123_snd_c01_________0002.xml", "<b/>");  // any letter case
  WriteFileBytes(folders_.outFolder + "00000123_SND_C01_________.CII", "not for format X");
  WriteFileBytes(folders_.outFolder + "00000123_SND_C01_________01.XML", "not four digits");

  EXPECT_EQ(Send(request_), "0000") << AllOutput();
  auto messages = server.Messages();
  ASSERT_EQ(messages.size(), 1u);
  const std::string parsed = site_.File("parsed");
  ASSERT_TRUE(test::ParseMail(messages[0], parsed));
  EXPECT_EQ(ReadFileBytes(parsed + "/attachments/00000123_SND_C01_________0001.XML"), "<a/>");
  EXPECT_EQ(ReadFileBytes(parsed + "/attachments/00000123_snd_c01_________0002.xml"), "<b/>");
  EXPECT_EQ(std::distance(fs::directory_iterator(parsed + "/attachments"), fs::directory_iterator()), 2);
  // The settings hold a password but no user name, and the server saw no log-in.
  EXPECT_NE(ReadFileBytes(messages[0].substr(0, messages[0].size() - 4) + ".env").find("login=no"), std::string::npos);
}

// Having nothing to send counts as success: the code is "0000", the last progress line says there
// is no attachment, and no mail without a file goes out.
TEST_F(MailTransportTest, NoMatchingFileSendsNothing) {
  test::SmtpSink& server = site_.StartMailServer();
  WriteSettings(server.Url());
  WriteFileBytes(folders_.outFolder + "00000124_SND_C01_________.CII", "other run");
  EXPECT_EQ(Send(request_), "0000");
  EXPECT_EQ(ui_.mailLines.back(), "送信添付ファイルなし");
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(MailTransportTest, IncompleteRequestFailsWithoutSigningOn) {
  // Nothing listens at this address: a connection attempt would show an "Error" message.
  WriteSettings("smtp://127.0.0.1:1");
  WriteFileBytes(folders_.outFolder + "00000123_SND_C01_________.CII", "data");
  struct Case {
    const char* what;
    const char* center;
    MailRequest request;
  };
  // Each case spoils one field of a request that is otherwise valid, so the refusal can only come
  // from that field. The format is compared exactly, so "c" and the full-width letter are not "C".
  // A line break in the address would otherwise put a further command line into the SMTP dialogue.
  for (const Case& c :
       {Case{"lower-case format", "C01", {"S", "c", "p@example.test"}},
        Case{"full-width format", "C01", {"S", "Ｃ", "p@example.test"}}, Case{"empty address", "C01", {"S", "C", ""}},
        Case{"empty center", "", {"S", "C", "p@example.test"}},
        Case{"other direction", "C01", {"X", "C", "p@example.test"}},
        Case{"line break in address", "C01", {"S", "C", "p@example.test\r\nRCPT TO:<x@y>"}}}) {
    SCOPED_TRACE(c.what);
    ui_ = {};
    EXPECT_EQ(Send(c.request, c.center), "9999");
    EXPECT_TRUE(ui_.mailLines.empty());
    // Unlike a missing sender, which is shown to the operator, a bad request is reported by its
    // code alone.
    EXPECT_TRUE(ui_.messages.empty());
  }
}

TEST_F(MailTransportTest, RefusedLoginShowsTheErrorWithoutThePassword) {
  test::SmtpSink& server = site_.StartMailServer({"--refuse-login"});
  WriteSettings(server.Url());
  WriteFileBytes(folders_.outFolder + "00000123_SND_C01_________.CII", "data");
  EXPECT_EQ(Send(request_), "9999");
  ASSERT_EQ(ui_.messages.size(), 1u);
  // 67 is libcurl's CURLE_LOGIN_DENIED. The full text is compared, so neither the password nor
  // other detail can be added unnoticed.
  EXPECT_EQ(ui_.messages[0], "メールを送信できませんでした。\n(Error 67: Login denied)");
  EXPECT_EQ(std::find(ui_.mailLines.begin(), ui_.mailLines.end(), "ログオン"), ui_.mailLines.end());
  EXPECT_EQ(AllOutput().find(kPassword), std::string::npos);
  EXPECT_TRUE(server.Messages().empty());
}

// Which failures may pass when the mail is sent again later, against a real server: one that
// answers 4xx (451 to the recipient) and one that cannot be reached may; a 5xx reply (550 to the
// recipient, 535 to the log-in) is final. The server's reply is in the reason.
TEST_F(MailTransportTest, FailuresThatMayPass) {
  WriteFileBytes(folders_.outFolder + "00000123_SND_C01_________.CII", "data");
  struct Case {
    std::vector<std::string> server;  // empty: none listens
    bool mayPass;
    const char* reply;  // in the reason
  };
  for (const Case& c : {Case{{"--tempfail", "1"}, true, "451"}, Case{{"--permfail"}, false, "550"},
                        Case{{"--refuse-login"}, false, "535"}, Case{{}, true, ""}}) {
    SCOPED_TRACE(c.server.empty() ? "no server" : c.server[0]);
    // Messages() lists whatever .eml files are in the folder, so it is emptied before each case to
    // keep the cases apart.
    fs::remove_all(site_.File("mail"));
    std::unique_ptr<test::SmtpSink> server;
    // Held by a pointer so that one case can run without a server; at the end of each pass the
    // destructor closes the server's input and waits for it to exit.
    if (!c.server.empty()) server = std::make_unique<test::SmtpSink>(site_.File("mail"), c.server);
    WriteSettings(server ? server->Url() : "smtp://127.0.0.1:1");
    const app::Settings settings = app::ReadSettings(SettingsPath(), site_.Base());
    const Outcome outcome = MailTransport(app::MakeRunContext(123, "C01", folders_), request_, settings.mail, ui_);
    EXPECT_EQ(outcome.code, "9999");
    EXPECT_EQ(outcome.mayPass, c.mayPass) << outcome.reason;
    EXPECT_NE(outcome.reason.find(c.reply), std::string::npos) << outcome.reason;
    if (server) {
      EXPECT_TRUE(server->Messages().empty());
    }
  }
}

TEST(MailPiecesTest, FailuresThatMayPassByCode) {
  // Checks the decision without a server. A reply of 4xx may pass and one of 5xx may not, whatever
  // the curl code. Without such a reply, a failed connection or name lookup may pass, and so may a
  // timeout while only logging on. A timeout after 354, the server's go-ahead for the mail data,
  // may not: the mail could already have been taken. A refused TLS may not pass either.
  const struct {
    long curlCode, reply;
    bool loggingOnOnly, mayPass;
  } cases[] = {
      {CURLE_COULDNT_CONNECT, 0, false, true},     {CURLE_COULDNT_RESOLVE_HOST, 0, true, true},
      {CURLE_OPERATION_TIMEDOUT, 0, true, true},   {CURLE_OPERATION_TIMEDOUT, 354, false, false},
      {CURLE_SEND_ERROR, 451, false, true},        {CURLE_SEND_ERROR, 550, false, false},
      {CURLE_LOGIN_DENIED, 454, true, true},       {CURLE_LOGIN_DENIED, 535, true, false},
      {CURLE_WEIRD_SERVER_REPLY, 421, true, true}, {CURLE_RECV_ERROR, 250, false, false},
      {CURLE_SEND_ERROR, 0, false, false},         {CURLE_USE_SSL_FAILED, 250, true, false},
  };
  for (const auto& c : cases) {
    // The row's values are printed on failure because the loop gives no other hint which case
    // failed.
    EXPECT_EQ(MailFailureMayPass(c.curlCode, c.reply, c.loggingOnOnly), c.mayPass)
        << c.curlCode << " " << c.reply << " " << c.loggingOnOnly;
  }
}

TEST(MailPiecesTest, BodyAndSubject) {
  EXPECT_EQ(MailBody("Dear partner\\nPlease find the file attached"), "Dear partner\r\nPlease find the file attached");
  // Written out, the input is a, two backslashes, n, b and a backslash. Only the second backslash
  // joins the n to make CR LF; the first stays, so a doubled backslash is no escape, and the lone
  // one at the end is kept.
  EXPECT_EQ(MailBody("a\\\\nb\\"), "a\\\r\nb\\");
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so 102 and 10 give 2002/11. Minute 3 and second 5
  // check the padding to two digits.
  t.tm_year = 102;
  t.tm_mon = 10;
  t.tm_mday = 25;
  t.tm_hour = 14;
  t.tm_min = 3;
  t.tm_sec = 5;
  EXPECT_EQ(MailSubject(t), "EDIデータ2002/11/25 14:03:05送信");
}

}  // namespace
}  // namespace edi::transport
