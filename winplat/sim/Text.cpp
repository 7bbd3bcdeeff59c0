/*
 * Converts between UTF-16 and UTF-8 through the codec, and compares names by folding both sides
 * with Lower.
 */
#include "Text.h"

#include "UnicodeCodec.h"

namespace winplat {
namespace sim {

std::string Narrow(const WCHAR* text) {
  return text == nullptr ? std::string() : unicode::Utf16ToUtf8(text, std::char_traits<WCHAR>::length(text));
}

std::string Narrow(const WideText& text) { return Narrow(text.c_str()); }

WideText Widen(const std::string& text) { return unicode::Utf8ToUtf16<WCHAR>(text.data(), text.size()); }

std::string Lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Only A to Z change, so the bytes of longer UTF-8 characters and the text's length stay the
    // same.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualNoCase(const std::string& left, const std::string& right) { return Lower(left) == Lower(right); }

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace sim
}  // namespace winplat
