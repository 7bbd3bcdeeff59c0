// The escaping that keeps a text on one line, and within one field, of a state file: bytes
// below 0x21, '%', bytes from 0x7F on (and any byte of `alsoEscaped`) become %XX; an empty
// text is written as "%". Unescaping reverses it and keeps a '%' that is not followed by two
// hexadecimal digits as it stands. Standard C++ only, so that the stand-ins built as Windows
// DLLs and the simulated Windows machine share it with the Linux stand-ins.
#ifndef BRINDLE_BASE_STATEESCAPE_H_
#define BRINDLE_BASE_STATEESCAPE_H_

#include <cstring>
#include <string>

namespace stateescape {

inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline std::string Escape(const std::string& text, const char* alsoEscaped = "") {
  if (text.empty()) return "%";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x21 || c == '%' || c >= 0x7F || (c != 0 && strchr(alsoEscaped, c) != nullptr)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

inline std::string Unescape(const std::string& text) {
  if (text == "%") return std::string();
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
    if (text[i] == '%' && high >= 0 && low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace stateescape

#endif  // BRINDLE_BASE_STATEESCAPE_H_
