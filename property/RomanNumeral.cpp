// CPropertyHandler::GetRomanNumeral: reads a Roman numeral for the model-generation rule.
#include "PropertyHandler.h"

namespace {

unsigned int RomanValue(char c) {
  switch (c) {
    case 'C': case 'c': return 100;
    case 'D': case 'd': return 500;
    case 'I': case 'i': return 1;
    case 'L': case 'l': return 50;
    case 'M': case 'm': return 1000;
    case 'V': case 'v': return 5;
    case 'X': case 'x': return 10;
    default: return 0;
  }
}

bool SameLetter(char a, char b) { return RomanValue(a) != 0 && (a | 0x20) == (b | 0x20); }

}  // namespace

unsigned int CPropertyHandler::GetRomanNumeral(char*& text) {
  unsigned int sum = 0;
  unsigned int previousGroup = 5000;
  unsigned int previousUnit = 5000;
  while (*text != '\0') {
    const unsigned int unit = RomanValue(*text);
    if (unit == 0) break;
    unsigned int group = unit;
    while (SameLetter(text[1], *text)) {
      group += unit;
      ++text;
    }
    if (group > previousGroup) {
      // A subtractive pair is only read after a single letter; otherwise reading stops on
      // the last letter of this run.
      if (previousUnit < previousGroup) break;
      sum = sum - 2 * previousGroup + group;
    } else {
      sum += group;
    }
    ++text;
    previousUnit = unit;
    previousGroup = group;
  }
  return sum;
}
