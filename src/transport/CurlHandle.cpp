// libcurl's one-time set-up.
#include "transport/CurlHandle.h"

namespace edi::transport {

void EnsureCurlInitialised() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

}  // namespace edi::transport
