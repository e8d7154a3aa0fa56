// Any bytes as an XML document to turn back into CII. Must end without a crash, a hang or a
// sanitizer report; documents with DOCTYPE or entities are refused.
#include <cstdint>
#include <string>

#include "fuzz/FuzzDefinitions.h"
#include "xml/XmlToCii.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  edi::fuzz::FuzzDefinitions definitions;
  std::string cii;
  edi::xml::XmlToCiiBytes(definitions, nullptr, std::string_view(reinterpret_cast<const char*>(data), size), cii);
  return 0;
}
