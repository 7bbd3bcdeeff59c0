#include "SplitString.h"

void SplitString(char* text, unsigned int length, std::list<std::string>* names) {
  std::string current;
  for (unsigned int i = 0; i < length; ++i) {
    if (text[i] == '\0') {
      names->push_back(current);
      current.clear();
    } else {
      current += text[i];
    }
  }
  // std::string compares its characters as unsigned bytes.
  names->sort();
}
