// Numbers in the stand-ins' state and scenario files: decimal digits, or hexadecimal digits
// after "0x" (or "0X"), of at most 32 bits. A sign, an octal reading of leading zeros, spaces
// or any other byte make the word a fault rather than another number. Standard C++ only, like
// StateEscape.h.
#ifndef BRINDLE_STANDINS_COMMON_STATENUMBER_H_
#define BRINDLE_STANDINS_COMMON_STATENUMBER_H_

#include <string>

namespace statenumber {

inline bool ParseNumber(const std::string& word, unsigned int* value) {
  const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  const std::string digits = hex ? word.substr(2) : word;
  if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
    return false;
  }
  unsigned long long number = 0;
  for (char c : digits) {
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    number = number * (hex ? 16 : 10) + static_cast<unsigned int>(digit);
    if (number > 0xFFFFFFFFull) return false;
  }
  *value = static_cast<unsigned int>(number);
  return true;
}

}  // namespace statenumber

#endif  // BRINDLE_STANDINS_COMMON_STATENUMBER_H_
