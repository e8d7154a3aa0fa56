// Code page 932 to UTF-8 and back through iconv, one converter per direction and thread.
#include "platform/Cp932.h"

#include <iconv.h>
#include <cerrno>

namespace edi {
namespace {

// One converter per direction and thread, opened on first use and reset before each conversion.
class Converter {
 public:
  // A failed iconv_open does not throw here; cd_ keeps the value -1 and Convert reports it. The
  // names are stored as pointers, so they must outlive the object, as string literals do.
  Converter(const char* to, const char* from) : to_(to), from_(from) { cd_ = iconv_open(to, from); }
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::string Convert(std::string_view in) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw EncodingError(std::string("no converter from ") + from_ + " to " + to_);
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    // Only a first guess: 100 half-width katakana bytes get 216 bytes but need 300 in UTF-8, so
    // the loop doubles the buffer once.
    out.resize(in.size() * 2 + 16);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    std::size_t written = 0;
    while (inLeft > 0) {
      // Recomputed on each pass because resize may move the buffer.
      char* outPtr = out.data() + written;
      std::size_t outLeft = out.size() - written;
      std::size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      written = out.size() - outLeft;
      if (rc == static_cast<std::size_t>(-1)) {
        // iconv has already moved inPtr and inLeft past what it converted, so the next pass
        // resumes there.
        if (errno == E2BIG) {
          out.resize(out.size() * 2);
          continue;
        }
        throw EncodingError(std::string("text cannot be converted from ") + from_ + " to " + to_ + " at byte " +
                            std::to_string(in.size() - inLeft));
      }
    }
    out.resize(written);
    return out;
  }

 private:
  const char* to_;
  const char* from_;
  iconv_t cd_;
};

}  // namespace

SjisBytes ToSjis(std::string_view utf8) {
  // One per thread because a descriptor carries conversion state and cannot serve two threads at
  // once.
  thread_local Converter converter("CP932", "UTF-8");
  return SjisBytes(converter.Convert(utf8));
}

std::string FromSjis(std::string_view sjis) {
  thread_local Converter converter("UTF-8", "CP932");
  return converter.Convert(sjis);
}

}  // namespace edi
