#pragma once
// One libcurl easy handle for every transport that uses it (mail, SFTP).
#include <string>

#include "transport/Libcurl.h"

namespace edi::transport {

// One libcurl handle, cleaned up with its connection when it goes; null when libcurl could not be
// loaded (libcurl::LoadProblem() says why).
class CurlHandle {
 public:
  CurlHandle() : handle_(libcurl::EasyInit()) {}
  ~CurlHandle() { Close(); }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  CURL* get() const { return handle_; }
  void Close() {
    libcurl::EasyCleanup(handle_);
    handle_ = nullptr;
  }

 private:
  CURL* handle_;
};

// Why a session could not be had or set up: the reason libcurl could not be loaded, when it
// could not.
inline std::string SessionProblem() {
  return libcurl::Loaded() ? "libcurl could not set it up" : libcurl::LoadProblem();
}

}  // namespace edi::transport
