#pragma once
// Code page 932 for the XML parser: "Shift_JIS" and its other names read (and written) as code
// page 932, so that the whole Windows repertoire reads back, decoded through the code page 932
// table where it holds the bytes (most documents are mostly ASCII) and by iconv elsewhere.

namespace edi::xml {

// Registers the encoding handler with the parser. Safe to call more than once.
void RegisterCp932Encoding();

// The handler's input function: code page 932 bytes to UTF-8, with the parser's conventions
// (inlen and outlen in: the bytes given and the room; out: the bytes read and written; returns
// 0 when all was read, -1 when the output is full, -2 for bytes that are no character, -3 for a
// character cut off at the end of the input).
int Cp932ToUtf8(unsigned char* out, int* outlen, const unsigned char* in, int* inlen);
// The same through iconv alone: what Cp932ToUtf8 must give.
int Cp932ToUtf8ByIconv(unsigned char* out, int* outlen, const unsigned char* in, int* inlen);

}  // namespace edi::xml
