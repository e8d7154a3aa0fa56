// The mail transport: the run's files as attachments of one message over SMTP.
#include "transport/MailTransport.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <system_error>

#include "platform/LocalTime.h"
#include "transport/MailMessage.h"

namespace edi::transport {

namespace fs = std::filesystem;

namespace {

// A failure of one stage of the mail session: its number and the standard text for it.
struct MailError {
  long number;
  std::string text;
};

std::string ErrorMessage(const MailError& e) {
  return "Error " + std::to_string(e.number) + ": " + e.text;
}

MailError CurlFailure(CURLcode code) { return {static_cast<long>(code), curl_easy_strerror(code)}; }

MailError SystemFailure(const std::error_code& ec) {
  return {static_cast<long>(ec.value()), ec.message()};
}

// One libcurl handle, cleaned up with its connection when it goes.
class CurlHandle {
 public:
  CurlHandle() : handle_(curl_easy_init()) {}
  ~CurlHandle() { Close(); }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  CURL* get() const { return handle_; }
  void Close() {
    if (handle_) curl_easy_cleanup(handle_);
    handle_ = nullptr;
  }

 private:
  CURL* handle_;
};

void EnsureCurlInitialised() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

// Server, login and time limits common to the logon and the send session.
CURLcode ConfigureSession(CURL* curl, const MailSettings& settings) {
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_URL, settings.smtpUrl.c_str());
  set(CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, 60L);
  set(CURLOPT_TIMEOUT, 600L);
  set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  if (!settings.profileName.empty()) {
    set(CURLOPT_USERNAME, settings.profileName.c_str());
    set(CURLOPT_PASSWORD, settings.password.c_str());
  }
  return rc;
}

struct UploadSource {
  const std::string* data;
  std::size_t offset = 0;
};

std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* source = static_cast<UploadSource*>(user);
  std::size_t n = std::min(size * count, source->data->size() - source->offset);
  std::memcpy(buffer, source->data->data() + source->offset, n);
  source->offset += n;
  return n;
}

std::string RandomBoundary() {
  std::random_device rd;
  std::mt19937_64 gen(rd());
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "=_edi_%016llx", static_cast<unsigned long long>(gen()));
  return buffer;
}

// An address that can go into an SMTP command and a header as it is.
bool IsUsableAddress(const std::string& address) {
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7F || c == '<' || c == '>') return false;
  }
  return true;
}

std::string EscapeForRegex(const std::string& text) {
  static const std::string special = R"(\^$.|?*+()[]{}-)";
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string ReadWholeFile(const std::string& path, std::error_code& ec) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ec = std::error_code(errno ? errno : ENOENT, std::generic_category());
    return {};
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) ec = std::error_code(EIO, std::generic_category());
  return bytes;
}

class MailRun {
 public:
  MailRun(const app::RunContext& run, const MailRequest& request, const app::Checked<MailSettings>& settings,
          app::OperatorInterface& ui)
      : run_(run), request_(request), settingsRead_(settings), ui_(ui) {}

  bool Run() {
    if (!RequestIsComplete()) return Fail("the mail request is incomplete (address, data format or direction)");
    AddLine("パラメータチェック");
    if (!settingsRead_.Ok()) {
      ui_.ShowMessage(app::kSettingsErrorMessage);
      return Fail(settingsRead_.error);
    }
    settings_ = settingsRead_.value;
    AddLine("INIファイル読込み");
    AddLine("送信処理開始");
    try {
      return SendProcedure();
    } catch (const std::exception& e) {
      Show({9999, e.what()});
      return false;
    }
  }

  const std::string& Reason() const { return reason_; }

 private:
  bool RequestIsComplete() const {
    const MailRequest& r = request_;
    return !run_.centerCode.empty() && (r.direction == "R" || r.direction == "S") &&
           (r.dataFormat == "C" || r.dataFormat == "X") && !r.mailAddress.empty() &&
           IsUsableAddress(r.mailAddress);
  }

  bool Fail(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
    return false;
  }

  bool SendProcedure() {
    std::vector<std::string> names;
    try {
      names = FindAttachments(run_.folders.OutFolder, AttachmentPattern(run_, request_.dataFormat));
    } catch (const fs::filesystem_error& e) {
      Show(SystemFailure(e.code()));
      return false;
    }
    if (names.empty()) {
      AddLine("送信添付ファイルなし");
      return true;
    }
    if (!IsUsableAddress(settings_.from)) {
      Show({static_cast<long>(CURLE_SEND_ERROR), "invalid sender address"});
      return false;
    }

    EnsureCurlInitialised();
    // Sign on: connect and log in; the session stays open until the sign-off.
    CurlHandle session;
    if (!session.get()) return Show(CurlFailure(CURLE_FAILED_INIT)), false;
    CURLcode rc = ConfigureSession(session.get(), settings_);
    if (rc == CURLE_OK) rc = curl_easy_setopt(session.get(), CURLOPT_CONNECT_ONLY, 1L);
    if (rc == CURLE_OK) rc = curl_easy_perform(session.get());
    if (rc != CURLE_OK) return Show(CurlFailure(rc)), false;
    AddLine("ログオン");

    MailMessage message;
    message.from = settings_.from;
    message.subject = MailSubject(platform::LocalNow());
    message.body = MailBody(settings_.mailText);
    AddLine("メッセージを作成");

    message.to = request_.mailAddress;
    AddLine("Pi_Rec.Pi_相手先メールアドレス");
    AddLine(message.to);  // the recipient's name after resolution: the address itself
    AddLine("受信者オブジェクトの作成");

    for (const std::string& name : names) {
      std::error_code ec;
      std::string content = ReadWholeFile(run_.folders.OutFolder + name, ec);
      if (ec) return Show(SystemFailure(ec)), false;
      message.attachments.push_back({name, std::move(content)});
    }
    AddLine("添付ファイル作成");

    std::string text = FormatMimeMessage(message, platform::LocalNow(), RandomBoundary());
    if (CURLcode sent = Deliver(message, text); sent != CURLE_OK) return Show(CurlFailure(sent)), false;
    AddLine("送信");

    session.Close();
    AddLine("ログオフ");
    return true;
  }

  CURLcode Deliver(const MailMessage& message, const std::string& text) {
    CurlHandle curl;
    if (!curl.get()) return CURLE_FAILED_INIT;
    UploadSource source{&text};
    std::string sender = "<" + message.from + ">";
    curl_slist* recipients = curl_slist_append(nullptr, ("<" + message.to + ">").c_str());
    CURLcode rc = ConfigureSession(curl.get(), settings_);
    auto set = [&](CURLoption option, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(curl.get(), option, value);
    };
    set(CURLOPT_MAIL_FROM, sender.c_str());
    set(CURLOPT_MAIL_RCPT, recipients);
    set(CURLOPT_UPLOAD, 1L);
    set(CURLOPT_READFUNCTION, &ReadUpload);
    set(CURLOPT_READDATA, &source);
    set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
    if (rc == CURLE_OK) rc = curl_easy_perform(curl.get());
    curl_slist_free_all(recipients);
    return rc;
  }

  void AddLine(const std::string& line) {
    try {
      ui_.AddMailLine(line);
    } catch (const std::exception& e) {
      Show({9999, e.what()});
    }
  }

  void Show(const MailError& e) {
    Fail(ErrorMessage(e));
    ui_.ShowMessage(ErrorMessage(e));
  }

  const app::RunContext& run_;
  const MailRequest& request_;
  const app::Checked<MailSettings>& settingsRead_;
  app::OperatorInterface& ui_;
  MailSettings settings_;
  std::string reason_;
};

}  // namespace

std::string MailBody(const std::string& mailText) {
  std::string out;
  for (std::size_t i = 0; i < mailText.size(); ++i) {
    if (mailText[i] == '\\' && i + 1 < mailText.size() && mailText[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += mailText[i];
    }
  }
  return out;
}

std::string MailSubject(const std::tm& now) {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d", now.tm_year + 1900,
                now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  return std::string("EDIデータ") + buffer + "送信";
}

std::string AttachmentPattern(const app::RunContext& run, const std::string& dataFormat) {
  std::string stem = EscapeForRegex(run.stem);
  return dataFormat == "X" ? stem + "([0-9]{4})\\.XML" : stem + "\\.CII";
}

std::vector<std::string> FindAttachments(const std::string& folder, const std::string& pattern) {
  const std::regex re(pattern, std::regex::icase);
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    if (std::regex_search(name, re)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Outcome MailTransport(const app::RunContext& run, const MailRequest& request,
                      const app::Checked<MailSettings>& settings, app::OperatorInterface& ui) {
  ui.ShowMailForm();
  MailRun mail(run, request, settings, ui);
  bool ok = mail.Run();
  ui.CloseMailForm();
  if (ok) return Outcome::Success();
  return Outcome::Failure(kResultFailure, mail.Reason().empty() ? "the mail was not sent" : mail.Reason());
}

}  // namespace edi::transport
