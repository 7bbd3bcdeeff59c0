// The peers' side of the streaming benchmark: expat, libxml2's text reader and plain fwrite.
#include <expat.h>
#include <libxml/xmlreader.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <memory>

#include "StreamWalks.h"

namespace {

// Blocks handed to XML_Parse.
constexpr size_t kExpatChunk = 64 * 1024;

// expat hands back the pointer given to XML_SetUserData, which is how the count reaches the
// caller's result.
void XMLCALL CountStart(void* userData, const XML_Char*, const XML_Char**) {
  ++static_cast<WalkResult*>(userData)->elements;
}

void XMLCALL IgnoreEnd(void*, const XML_Char*) {}

}  // namespace

bool WalkExpat(const char* path, WalkResult& result) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &result);
  XML_SetElementHandler(parser, CountStart, IgnoreEnd);
  std::unique_ptr<char[]> chunk(new char[kExpatChunk]);
  bool ok = true;
  for (;;) {
    const size_t got = std::fread(chunk.get(), 1, kExpatChunk, file);
    // A short read marks the end. A file of exactly 131072 bytes gives two full chunks, then an
    // empty one that still has to be passed on as the last, so that expat can report an unfinished
    // document.
    const bool last = got < kExpatChunk;
    if (last && std::ferror(file)) ok = false;
    if (XML_Parse(parser, chunk.get(), static_cast<int>(got), last) != XML_STATUS_OK) ok = false;
    if (last || !ok) break;
  }
  XML_ParserFree(parser);
  std::fclose(file);
  return ok;
}

bool WalkLibxml2Reader(const char* path, WalkResult& result) {
  xmlTextReaderPtr reader = xmlReaderForFile(path, nullptr, 0);
  if (!reader) return false;
  int status;
  while ((status = xmlTextReaderRead(reader)) == 1) {
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
    ++result.elements;
    // The reader returns a copy that the caller must release with xmlFree; an element without an
    // id gives null and adds no bytes.
    if (xmlChar* id = xmlTextReaderGetAttribute(reader, BAD_CAST "id")) {
      result.attributeBytes += xmlStrlen(id);
      xmlFree(id);
    }
  }
  xmlFreeTextReader(reader);
  // xmlTextReaderRead gives 0 at the end of the document and a negative value on a parse error.
  return status == 0;
}

bool WriteFwrite(const char* path, long long count, bool sync) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  bool ok = std::fwrite("<root>\r\n", 1, 8, file) == 8;
  // The prefix takes 10 bytes, the number at most 19 and the tail 5, so 34 of the 40 are used at
  // most; element 17 makes 17 bytes.
  char element[40] = "<item id=\"";
  for (long long i = 0; i < count && ok; ++i) {
    char* end = std::to_chars(element + 10, element + 30, i).ptr;
    for (const char* tail = "\"/>\r\n"; *tail; ++tail) *end++ = *tail;
    const size_t length = static_cast<size_t>(end - element);
    ok = std::fwrite(element, 1, length, file) == length;
  }
  ok = ok && std::fwrite("</root>\r\n", 1, 9, file) == 9;
  // fsync sees only what the kernel already has, so the stdio buffer must be flushed first.
  if (sync) ok = ok && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  return std::fclose(file) == 0 && ok;
}
