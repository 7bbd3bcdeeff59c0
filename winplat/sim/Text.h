// Text helpers of the simulated machine: UTF-16 and UTF-8, case folding of Windows names.
#ifndef BRINDLE_WINPLAT_SIM_TEXT_H_
#define BRINDLE_WINPLAT_SIM_TEXT_H_

#include <string>

#include "Win32Types.h"

namespace winplat {
namespace sim {

typedef std::basic_string<WCHAR> WideText;

// UTF-8 of a NUL-terminated UTF-16 text (a null pointer gives ""), by the kit's codec
// (UnicodeCodec.h): each unpaired surrogate becomes U+FFFD.
std::string Narrow(const WCHAR* text);
std::string Narrow(const WideText& text);
// UTF-16 of UTF-8 text; each faulty stretch of bytes (a bad lead, or a lead with the
// continuation bytes it has before the fault) becomes one U+FFFD.
WideText Widen(const std::string& text);

// ASCII lower case, as Windows compares names of keys, services and files.
std::string Lower(const std::string& text);
bool EqualNoCase(const std::string& left, const std::string& right);
bool StartsWithNoCase(const std::string& text, const std::string& prefix);

}  // namespace sim
}  // namespace winplat

#endif  // BRINDLE_WINPLAT_SIM_TEXT_H_
