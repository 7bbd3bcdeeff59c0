// Lookup in the table of named character references (internal to the library).
#ifndef BRINDLE_MARKUP_XMLENTITIES_H_
#define BRINDLE_MARKUP_XMLENTITIES_H_

// The code point of the lower-case entity name of length characters; 0 when unknown.
int XmlEntityCodePoint(const char* name, int length);

#endif  // BRINDLE_MARKUP_XMLENTITIES_H_
