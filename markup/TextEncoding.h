// TextEncoding: one conversion of a text from one encoding into another.
//
// A job is made with the source encoding's name, the source data and its length in source
// units (4 bytes for UTF-32, 2 for UTF-16, 1 for any other encoding; UTF-16 and UTF-32 units in
// host byte order). The data is borrowed and must outlive the job. PerformConversion is run
// twice: with a null target it only measures, and the measured length becomes the capacity of
// the converting pass that follows, which writes exactly that many target units.
//
// Encodings are told apart by their code page (EncodingNames.h): 65001 UTF-8, 1200 UTF-16,
// 65005 UTF-32. Between these three the job converts by itself; every other pair goes through
// the platform's converter, in one pass or through UTF-16, as TextEncodingPlatform.h describes
// for each build (iconv in the narrow build, the Windows code pages in the wide build). That
// converter is the one difference between the builds; names are of the build's character type.
//
// The native conversions: a character that cannot be converted or decoded becomes one '?'
// target unit. Out of UTF-8, each byte that starts no character is one '?' (as the platform
// converter passes it over), and a sequence cut off by the very end of the source ends the
// conversion there; UTF-8 to UTF-8 is a validating copy. Out of UTF-32, a value that is no
// character (a surrogate, or beyond U+10FFFF) is one '?'. These count in LossCount() where the
// build's converter counts such faults (TextEncodingPlatform::kCountsDecodingLoss). Out of
// UTF-16, a lone surrogate (also one at the very end) is one '?' and counts as a loss in both
// builds; UTF-16 to UTF-16 is a plain copy. LossCount() also counts what the platform's
// converter reports. When the converter cannot convert the pair, the result is 0 units.
//
// A job is used by one thread; jobs share no state.
#ifndef BRINDLE_MARKUP_TEXTENCODING_H_
#define BRINDLE_MARKUP_TEXTENCODING_H_

#include <cstddef>

#include "XmlChar.h"

class TextEncoding {
 public:
  TextEncoding(XD_CSTR sourceName, const void* source, int sourceLength);

  // Converts the source. A non-null targetName replaces the job's target name. With target
  // null only the length is counted; otherwise at most the capacity (the length of the last
  // pass, or SetTargetCapacity) is written. Returns the length in target units, which also
  // becomes TargetLength().
  int PerformConversion(void* target, XD_CSTR targetName = nullptr);

  // True when the platform's converter takes both names (TextEncodingPlatform::CanConvert).
  static bool CanConvert(XD_CSTR targetName, XD_CSTR sourceName);
  // Bytes per unit of an encoding: 4 for UTF-32 (65005), 2 for UTF-16 (1200), else 1.
  static int UnitSize(XD_CSTR name);
  // How many of the last bytes of a piece of text in encoding are a character cut off by the
  // piece's end, for the piece to be converted without them (they begin the next piece); -1
  // when that cannot be told. The piece begins at a character's start; UTF-16 and UTF-32 are in
  // host order. UTF-8: back to a lead byte whose sequence is valid so far but incomplete;
  // UTF-16: an odd last byte, and a lead surrogate as the last unit; UTF-32: length % 4; a
  // stateful encoding (ISO-2022, HZ, UTF-7), whose pieces cannot be converted apart: -1. Any
  // other encoding is asked of the platform's converter (TextEncodingPlatform::FindIncompleteEnd)
  // from the last byte below 0x30, which no multi-byte code page uses inside a character.
  static int FindRaggedEnd(XD_CSTR encoding, const char* bytes, int length);
  // True when the bytes are UTF-8 in its canonical form (RFC 3629: no overlong form, no
  // surrogate, nothing beyond U+10FFFF, no sequence cut off by the end).
  static bool IsUtf8(const char* bytes, size_t length);

  void SetTargetCapacity(int units) { m_targetLength = units; }
  int TargetLength() const { return m_targetLength; }
  int LossCount() const { return m_lossCount; }

 private:
  // Between UTF-8, UTF-16 and UTF-32.
  int ConvertNatively(void* target, int sourceCodePage, int targetCodePage);
  int CopyUtf8(void* target);
  int CopyUtf16(void* target);
  // Into UTF-16 with one job and out of it with another.
  int ConvertThroughUtf16(void* target);

  XD_STR m_targetName;
  XD_STR m_sourceName;
  const void* m_source;
  int m_sourceLength;
  int m_targetLength = 0;  // capacity before a converting pass; length after any pass
  int m_lossCount = 0;
};

#endif  // BRINDLE_MARKUP_TEXTENCODING_H_
