// The character type of the markup library's build.
//
// The library is compiled twice from one source: the narrow build holds text as UTF-8 in
// `char`; the wide build (XD_WIDE defined) holds text as UTF-16 units, in `wchar_t` on
// Windows and in `char16_t` elsewhere. Code of the library spells characters and strings
// with the names below so that it reads the same in both builds.
#ifndef BRINDLE_MARKUP_XMLCHAR_H_
#define BRINDLE_MARKUP_XMLCHAR_H_

#include <cstring>
#include <string>
#include <string_view>

#ifdef XD_WIDE
#ifdef _WIN32
typedef wchar_t XD_CHAR;
#define XD_T_(text) L##text
#else
typedef char16_t XD_CHAR;
#define XD_T_(text) u##text
#endif
#else
typedef char XD_CHAR;
#define XD_T_(text) text
#endif

// A string literal of the build's character type: XD_T("xmlroot").
#define XD_T(text) XD_T_(text)

// String argument: a NUL-terminated string of the build's character type.
typedef const XD_CHAR* XD_CSTR;
// Owned text of the build's character type.
typedef std::basic_string<XD_CHAR> XD_STR;

// A run of text of the build's character type, not owned.
typedef std::basic_string_view<XD_CHAR> XD_STRVIEW;

// Equality of two runs of text, compared as bytes (the standard comparison of 16-bit units goes
// a unit at a time); the key comparison of hashed containers keyed by text.
struct XdSameText {
  bool operator()(XD_STRVIEW a, XD_STRVIEW b) const noexcept {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(XD_CHAR)) == 0);
  }
};

// A UTF-16 code unit, in both builds (the wide build's XD_CHAR is this type).
#ifdef _WIN32
typedef wchar_t XD_UTF16;
#else
typedef char16_t XD_UTF16;
#endif

#endif  // BRINDLE_MARKUP_XMLCHAR_H_
