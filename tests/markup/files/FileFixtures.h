// Helpers of the file-layer tests, for both builds: fixture bytes made with the platform
// converter directly, so that the library's own conversions are checked against an independent
// one, and the result records of a load or save read back for checks.
#ifndef BRINDLE_TESTS_MARKUP_FILES_FILEFIXTURES_H_
#define BRINDLE_TESTS_MARKUP_FILES_FILEFIXTURES_H_

#include <iconv.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "UnicodeCodec.h"
#include "XmlDoc.h"

namespace markupfiles {

// text converted from one encoding to another; throws on any fault, so fixtures are exact.
inline std::string Iconv(const std::string& text, const char* from, const char* to) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no converter");
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* at = &out[0];
  size_t outLeft = out.size();
  const size_t result = iconv(converter, &in, &inLeft, &at, &outLeft);
  iconv(converter, nullptr, nullptr, &at, &outLeft);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1)) throw std::runtime_error("fixture not convertible");
  out.resize(at - out.data());
  return out;
}

inline std::string Utf16Le(const std::string& utf8) { return Iconv(utf8, "UTF-8", "UTF-16LE"); }
inline std::string Utf16Be(const std::string& utf8) { return Iconv(utf8, "UTF-8", "UTF-16BE"); }

// A property-file-like text (UTF-8) of at least `size` bytes, its entry ids starting with prefix.
inline std::string Entries(const char* prefix, size_t size) {
  std::string text = "<xmlroot>\r\n";
  for (int i = 0; text.size() < size; ++i) {
    text += "<property id=\"" + std::string(prefix) + std::to_string(i) + "\" valuetype=\"number\" value=\"" +
            std::to_string(i * 7) + "\"/>\r\n";
  }
  return text + "</xmlroot>\r\n";
}

// Text of the build's characters as UTF-8.
inline std::string Utf8Of(const XD_STR& text) {
#ifdef XD_WIDE
  std::string out(CXmlDoc::UTF16To8(nullptr, text.c_str(), 0) + 1, '\0');
  out.resize(CXmlDoc::UTF16To8(&out[0], text.c_str(), static_cast<int>(out.size())));
  return out;
#else
  return text;
#endif
}

// UTF-8 as text of the build's characters.
inline XD_STR TextOf(const std::string& utf8) {
#ifdef XD_WIDE
  return unicode::Utf8ToUtf16<XD_UTF16>(utf8.data(), utf8.size());
#else
  return utf8;
#endif
}

inline XD_STR AsciiText(const char* ascii) { return XD_STR(ascii, ascii + std::strlen(ascii)); }

// The result records of a text, inside a document of their own, before the first.
inline CXmlDoc Records(const XD_STR& results) {
  CXmlDoc records((AsciiText("<r>") + results + AsciiText("</r>")).c_str());
  records.FindElem();
  records.IntoElem();
  return records;
}

// The names of the result records, in order, separated by spaces.
inline std::string RecordNames(const XD_STR& results) {
  CXmlDoc records = Records(results);
  std::string names;
  while (records.FindElem()) names += (names.empty() ? "" : " ") + Utf8Of(records.GetTagName());
  return names;
}

// Attribute attrib of the first result record called name ("-" when there is no such record).
inline std::string RecordAttrib(const XD_STR& results, const char* name, const char* attrib) {
  CXmlDoc records = Records(results);
  return records.FindElem(AsciiText(name).c_str()) ? Utf8Of(records.GetAttrib(AsciiText(attrib).c_str())) : "-";
}

}  // namespace markupfiles

#endif  // BRINDLE_TESTS_MARKUP_FILES_FILEFIXTURES_H_
