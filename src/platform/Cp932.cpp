#include "platform/Cp932.h"

#include <cerrno>
#include <iconv.h>

namespace edi {
namespace {

// One conversion through a fresh iconv descriptor; small inputs only pay for the open.
std::string Convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw EncodingError(std::string("no converter from ") + from + " to " + to);
  }
  std::string out;
  out.resize(in.size() * 2 + 16);
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  std::size_t written = 0;
  while (inLeft > 0) {
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    written = out.size() - outLeft;
    if (rc == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      iconv_close(cd);
      throw EncodingError(std::string("text cannot be converted from ") + from + " to " + to +
                          " at byte " + std::to_string(in.size() - inLeft));
    }
  }
  iconv_close(cd);
  out.resize(written);
  return out;
}

}  // namespace

SjisBytes ToSjis(std::string_view utf8) { return SjisBytes(Convert("CP932", "UTF-8", utf8)); }

std::string FromSjis(std::string_view sjis) { return Convert("UTF-8", "CP932", sjis); }

}  // namespace edi
