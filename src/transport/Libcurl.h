#pragma once
// libcurl, loaded the first time a transport needs it instead of at the start of every program:
// with the libraries it brings (TLS, Kerberos, LDAP, SSH and more) it costs about 11 ms to load
// and relocate, which every command and every run paid even when nothing went by mail or SFTP.
// The functions here are libcurl's own under our names; each returns libcurl's failure value
// (CURLE_FAILED_INIT, CURLUE_BAD_HANDLE, a null pointer) when the library cannot be loaded.
#include <curl/curl.h>

#include <string>

namespace edi::transport::libcurl {

// The functions taken from the library.
struct Functions {
  CURL* (*easyInit)();
  void (*easyCleanup)(CURL*);
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyPerform)(CURL*);
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
  const char* (*easyStrerror)(CURLcode);
  void (*free)(void*);
  curl_slist* (*slistAppend)(curl_slist*, const char*);
  void (*slistFreeAll)(curl_slist*);
  CURLU* (*url)();
  void (*urlCleanup)(CURLU*);
  CURLUcode (*urlGet)(const CURLU*, CURLUPart, char**, unsigned int);
  CURLUcode (*urlSet)(CURLU*, CURLUPart, const char*, unsigned int);
};

// The library, loaded and set up (its global initialisation) once for the process; nullptr when
// it could not be, LoadProblem() saying why.
const Functions* Loaded();
// Why the library could not be loaded; empty when it was.
const std::string& LoadProblem();

inline CURL* EasyInit() { return Loaded() ? Loaded()->easyInit() : nullptr; }
inline void EasyCleanup(CURL* handle) {
  if (handle) Loaded()->easyCleanup(handle);
}
template <typename Value>
CURLcode EasySetopt(CURL* handle, CURLoption option, Value value) {
  return handle ? Loaded()->easySetopt(handle, option, value) : CURLE_FAILED_INIT;
}
inline CURLcode EasyPerform(CURL* handle) { return handle ? Loaded()->easyPerform(handle) : CURLE_FAILED_INIT; }
template <typename Value>
CURLcode EasyGetinfo(CURL* handle, CURLINFO info, Value* value) {
  return handle ? Loaded()->easyGetinfo(handle, info, value) : CURLE_FAILED_INIT;
}
// libcurl's text for the code; the reason the library could not be loaded when it could not.
const char* EasyStrerror(CURLcode code);
inline void Free(void* memory) {
  if (memory) Loaded()->free(memory);
}
inline curl_slist* SlistAppend(curl_slist* list, const char* text) {
  return Loaded() ? Loaded()->slistAppend(list, text) : nullptr;
}
inline void SlistFreeAll(curl_slist* list) {
  if (list) Loaded()->slistFreeAll(list);
}
inline CURLU* Url() { return Loaded() ? Loaded()->url() : nullptr; }
inline void UrlCleanup(CURLU* url) {
  if (url) Loaded()->urlCleanup(url);
}
inline CURLUcode UrlGet(const CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  return url ? Loaded()->urlGet(url, part, text, flags) : CURLUE_BAD_HANDLE;
}
inline CURLUcode UrlSet(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  return url ? Loaded()->urlSet(url, part, text, flags) : CURLUE_BAD_HANDLE;
}

}  // namespace edi::transport::libcurl
