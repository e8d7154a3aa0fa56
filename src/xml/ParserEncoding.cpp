// The XML parser's code page 932 encoding: decoding by table and iconv, encoding by iconv.
#include "xml/ParserEncoding.h"

#include <iconv.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

#include <libxml/encoding.h>

#include "cii/Cp932Table.h"

namespace edi::xml {
namespace {

int IconvStep(iconv_t cd, unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char* inPtr = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
  char* outPtr = reinterpret_cast<char*>(out);
  std::size_t inLeft = static_cast<std::size_t>(*inlen);
  std::size_t outLeft = static_cast<std::size_t>(*outlen);
  std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  int err = errno;
  *inlen -= static_cast<int>(inLeft);
  *outlen -= static_cast<int>(outLeft);
  if (rc != static_cast<std::size_t>(-1)) return 0;
  if (err == EINVAL) return -3;  // a character cut at the end of the chunk
  if (err == E2BIG) return -1;
  return -2;
}

}  // namespace

// Decoded through the code page 932 table as far as it holds the bytes and the output has room,
// the rest by iconv: as iconv reads one character after the other and keeps no state between
// them, the result (bytes, counts and return value) is what iconv alone gives.
int Cp932ToUtf8(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  const cii::Cp932Table& table = cii::Cp932Table::Get();
  const int n = *inlen, room = *outlen;
  int i = 0, o = 0;
  if (table.AsciiIsAscii()) {
    std::string_view bytes(reinterpret_cast<const char*>(in), static_cast<std::size_t>(n));
    while (i < n) {
      // Sixteen, then eight ASCII bytes at a time.
      while (i + 16 <= n && o + 16 <= room) {
        std::uint64_t w[2];
        std::memcpy(w, in + i, 16);
        if (((w[0] | w[1]) & 0x8080808080808080ull) != 0) break;
        std::memcpy(out + o, w, 16);
        i += 16;
        o += 16;
      }
      if (i == n) break;
      if (i + 8 <= n && o + 8 <= room) {
        std::uint64_t w;
        std::memcpy(&w, in + i, 8);
        if ((w & 0x8080808080808080ull) == 0) {
          std::memcpy(out + o, &w, 8);
          i += 8;
          o += 8;
          continue;
        }
      }
      if (in[i] < 0x80) {
        if (o >= room) break;
        out[o++] = in[i++];
        continue;
      }
      std::size_t count;
      const cii::Cp932Table::Char* c = table.At(bytes, static_cast<std::size_t>(i), count);
      if (!c || o + c->size > room) break;
      std::memcpy(out + o, c->utf8, c->size);
      o += c->size;
      i += static_cast<int>(count);
    }
  }
  if (i == n) {
    *outlen = o;
    return 0;
  }
  int inRest = n - i, outRest = room - o;
  int rc = IconvStep(cd, out + o, &outRest, in + i, &inRest);
  *inlen = i + inRest;
  *outlen = o + outRest;
  return rc;
}

int Cp932ToUtf8ByIconv(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  return IconvStep(cd, out, outlen, in, inlen);
}

namespace {

int Utf8ToCp932(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  static iconv_t cd = iconv_open("CP932", "UTF-8");
  return IconvStep(cd, out, outlen, in, inlen);
}

}  // namespace

void RegisterCp932Encoding() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* name :
         {"Shift_JIS", "Shift-JIS", "SJIS", "CP932", "Windows-31J", "MS_Kanji", "csShiftJIS", "x-sjis"}) {
      xmlNewCharEncodingHandler(name, Cp932ToUtf8, Utf8ToCp932);
    }
  });
}

}  // namespace edi::xml
