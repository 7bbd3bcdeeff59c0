// The character type of the markup library's build.
//
// The library is compiled twice from one source: the narrow build holds text as UTF-8 in
// `char`; the wide build (XD_WIDE defined) holds text as UTF-16 units, in `wchar_t` on
// Windows and in `char16_t` elsewhere. Code of the library spells characters and strings
// with the names below so that it reads the same in both builds.
#ifndef BRINDLE_MARKUP_XMLCHAR_H_
#define BRINDLE_MARKUP_XMLCHAR_H_

#include <string>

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

// A UTF-16 code unit, in both builds (the wide build's XD_CHAR is this type).
#ifdef _WIN32
typedef wchar_t XD_UTF16;
#else
typedef char16_t XD_UTF16;
#endif

#endif  // BRINDLE_MARKUP_XMLCHAR_H_
