// libcurl loaded on first use.
#include "transport/Libcurl.h"

#include <dlfcn.h>

namespace edi::transport::libcurl {
namespace {

// The soname the programs were built against.
constexpr const char* kLibraryName = "libcurl.so.4";

// The outcome of the one attempt to load. The functions may be used only when loaded is true:
// after a missing symbol some pointers are set and others null.
struct Library {
  Functions functions{};
  bool loaded = false;
  std::string problem;
};

template <typename Pointer>
bool Take(void* library, const char* name, Pointer& pointer, std::string& problem) {
  pointer = reinterpret_cast<Pointer>(dlsym(library, name));
  // Only the first missing name is kept as the reason.
  if (!pointer && problem.empty()) problem = std::string(kLibraryName) + " has no " + name;
  return pointer != nullptr;
}

Library Load() {
  Library library;
  // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load instead of
  // a later call.
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    library.problem = std::string(kLibraryName) + " could not be loaded: " + (why ? why : "unknown reason");
    return library;
  }
  using GlobalInit = CURLcode (*)(long);
  GlobalInit globalInit = nullptr;
  Functions& f = library.functions;
  std::string& problem = library.problem;
  bool all = Take(handle, "curl_global_init", globalInit, problem);
  // &= does not short-circuit: the remaining symbols are still looked up after a miss, and all
  // stays false.
  all &= Take(handle, "curl_easy_init", f.easyInit, problem);
  all &= Take(handle, "curl_easy_cleanup", f.easyCleanup, problem);
  all &= Take(handle, "curl_easy_setopt", f.easySetopt, problem);
  all &= Take(handle, "curl_easy_perform", f.easyPerform, problem);
  all &= Take(handle, "curl_easy_getinfo", f.easyGetinfo, problem);
  all &= Take(handle, "curl_easy_strerror", f.easyStrerror, problem);
  all &= Take(handle, "curl_free", f.free, problem);
  all &= Take(handle, "curl_slist_append", f.slistAppend, problem);
  all &= Take(handle, "curl_slist_free_all", f.slistFreeAll, problem);
  all &= Take(handle, "curl_url", f.url, problem);
  all &= Take(handle, "curl_url_cleanup", f.urlCleanup, problem);
  all &= Take(handle, "curl_url_get", f.urlGet, problem);
  all &= Take(handle, "curl_url_set", f.urlSet, problem);
  if (!all) return library;  // the library stays loaded: it is never unloaded anyway
  // libcurl's global set-up has to come before its other functions are used, so loaded turns true
  // only after it.
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    library.problem = std::string(kLibraryName) + " could not be set up";
    return library;
  }
  library.loaded = true;
  return library;
}

const Library& TheLibrary() {
  // Initialised once even when several threads arrive together. A failed load is kept as well and
  // not tried again.
  static const Library library = Load();
  return library;
}

}  // namespace

const Functions* Loaded() { return TheLibrary().loaded ? &TheLibrary().functions : nullptr; }

const std::string& LoadProblem() { return TheLibrary().problem; }

// The pointer to the problem text stays valid because the string belongs to the static Library.
const char* EasyStrerror(CURLcode code) { return Loaded() ? Loaded()->easyStrerror(code) : LoadProblem().c_str(); }

}  // namespace edi::transport::libcurl
