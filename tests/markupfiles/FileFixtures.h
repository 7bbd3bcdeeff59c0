// Helpers of the file-layer tests: fixture bytes made with the platform converter directly,
// so that the library's own conversions are checked against an independent one.
#ifndef BRINDLE_TESTS_MARKUPFILES_FILEFIXTURES_H_
#define BRINDLE_TESTS_MARKUPFILES_FILEFIXTURES_H_

#include <iconv.h>

#include <stdexcept>
#include <string>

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

}  // namespace markupfiles

#endif  // BRINDLE_TESTS_MARKUPFILES_FILEFIXTURES_H_
