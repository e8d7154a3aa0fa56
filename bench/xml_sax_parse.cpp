// The reference of the XML-to-CII benchmark: a bare libxml2 SAX parse of one document, read in
// 64 KiB chunks into the push parser with callbacks that do nothing; the library decodes the
// document's encoding by its own means. Exit status 0 when the document is well-formed.
//
//   xml_sax_parse FILE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <libxml/parser.h>

namespace {

void OnStart(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int, const xmlChar**) {}
void OnEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void OnCharacters(void*, const xmlChar*, int) {}
void OnError(void*, xmlErrorPtr) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xml_sax_parse FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = OnStart;
  sax.endElementNs = OnEnd;
  sax.characters = OnCharacters;
  sax.serror = OnError;

  static char chunk[1 << 16];
  ssize_t got = read(fd, chunk, 4);
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, chunk, got > 0 ? static_cast<int>(got) : 0, argv[1]);
  if (!ctxt) return 1;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  int rc = 0;
  while (rc == 0 && (got = read(fd, chunk, sizeof chunk)) > 0) {
    rc = xmlParseChunk(ctxt, chunk, static_cast<int>(got), 0);
  }
  if (rc == 0) rc = xmlParseChunk(ctxt, nullptr, 0, 1);
  bool wellFormed = rc == 0 && ctxt->wellFormed;
  xmlFreeParserCtxt(ctxt);
  close(fd);
  return wellFormed ? 0 : 1;
}
