#pragma once
// libcurl for every transport that uses it (mail, SFTP): one easy handle, and the library's
// one-time set-up.
#include <curl/curl.h>

namespace edi::transport {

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

// libcurl's global set-up, done once for the process.
void EnsureCurlInitialised();

}  // namespace edi::transport
