// The table of encoding names and their code-page numbers.
//
// The table has kEncodingNameBuckets buckets. A bucket is one text of entries laid end to end,
// each entry being two decimal digits giving the length of the name, five decimal digits giving
// the code page (leading zeros kept), then the name in lower case; an empty bucket is "". A name
// stands in bucket CXmlDoc::x_Hash(name, kEncodingNameBuckets). The numbers are Windows
// code-page identifiers; the names are the registered character-set names and their usual
// aliases (365 names for 110 code pages). Constant data, safe to read from any thread.
#ifndef BRINDLE_MARKUP_ENCODINGNAMES_H_
#define BRINDLE_MARKUP_ENCODINGNAMES_H_

#include "XmlChar.h"

constexpr int kEncodingNameBuckets = 155;
constexpr int kEncodingEntryHeaderLength = 7;  // two length digits and five code-page digits
constexpr int kEncodingNameMaxLength = 99;     // longer names are never looked up

// Code-page numbers with a meaning of their own.
enum EncodingCodePage : int {
  CodePageUnknown = -1,   // a name that is not in the table
  CodePageDefault = 0,    // the empty name: the platform's default encoding
  CodePageUtf16 = 1200,   // UTF-16 in host byte order
  CodePageUtf8 = 65001,
  CodePageUtf32 = 65005,  // UTF-32 in host byte order: names beginning "UTF-32" in upper case
};

extern const char* const g_encodingNameTable[kEncodingNameBuckets];

// The code page of an encoding name: 0 for an empty name, 65005 for a name beginning with
// "UTF-32" (compared with case), -1 for a name of 100 characters or more or one that is not in
// the table; otherwise the table's number for the name compared without ASCII letter case.
// A null name counts as empty.
int x_GetEncodingCodePage(XD_CSTR name);

#endif  // BRINDLE_MARKUP_ENCODINGNAMES_H_
