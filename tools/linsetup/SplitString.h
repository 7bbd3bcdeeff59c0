// SplitString: turns the port configuration library's list of port names (names one after
// another, each ended by a NUL byte) into a list of names in ascending byte order.
#ifndef BRINDLE_TOOLS_LINSETUP_SPLITSTRING_H_
#define BRINDLE_TOOLS_LINSETUP_SPLITSTRING_H_

#include <list>
#include <string>

// Walks the `length` bytes of `text`: every NUL byte ends a name, which is appended to `names`
// even when it is empty; bytes after the last NUL are dropped. Then sorts `names` (all of it,
// including names it held before) in ascending byte order. `text` may be null when `length`
// is 0.
void SplitString(char* text, unsigned int length, std::list<std::string>* names);

#endif  // BRINDLE_TOOLS_LINSETUP_SPLITSTRING_H_
