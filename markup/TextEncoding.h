// TextEncoding: one conversion of a text from one encoding into another.
//
// A job is made with the source encoding's name, the source data and its length in source
// units (4 bytes for UTF-32, 2 for UTF-16, 1 for any other encoding; UTF-16 and UTF-32 units in
// host byte order). The data is borrowed and must outlive the job. PerformConversion is run
// twice: with a null target it only measures, and the measured length becomes the capacity of
// the converting pass that follows, which writes exactly that many target units.
//
// Between UTF-8, UTF-16 and UTF-32 the job converts by itself (UTF-8 to UTF-8 is a validating
// copy that treats invalid bytes as the platform converter does); every other pair goes through
// the platform's character-set converter (iconv). Encodings are told apart by their code page
// (EncodingNames.h): 65001 UTF-8, 1200 UTF-16, 65005 UTF-32, all others through the converter.
// A character that cannot be converted or decoded becomes one '?' target unit and counts in
// LossCount(), as does every irreversible conversion the converter reports. An incomplete
// sequence at the very end of the source ends the conversion there. When the converter cannot
// be opened for the pair, the result is 0 units.
//
// Narrow build; the wide build's job, over the platform's code pages, is in
// TextEncodingWide.h. A job is used by one thread; jobs share no state.
#ifndef BRINDLE_MARKUP_TEXTENCODING_H_
#define BRINDLE_MARKUP_TEXTENCODING_H_

#ifndef XD_WIDE

#include <string>

class TextEncoding {
 public:
  TextEncoding(const char* sourceName, const void* source, int sourceLength);

  // Converts the source. A non-null targetName replaces the job's target name. With target
  // null only the length is counted; otherwise at most the capacity (the length of the last
  // pass, or SetTargetCapacity) is written. Returns the length in target units, which also
  // becomes TargetLength().
  int PerformConversion(void* target, const char* targetName = nullptr);

  // True when the platform converter knows the pair (UTF-8 to UTF-8 included).
  static bool CanConvert(const char* targetName, const char* sourceName);
  // Bytes per unit of an encoding: 4 for UTF-32 (65005), 2 for UTF-16 (1200), else 1.
  static int UnitSize(const char* name);

  void SetTargetCapacity(int units) { m_targetLength = units; }
  int TargetLength() const { return m_targetLength; }
  int LossCount() const { return m_lossCount; }

 private:
  int IConv(void* target, int targetUnitSize, int sourceUnitSize);
  // The converter's name for an encoding name: upper case; "UTF-16" and "UTF-32" in host order.
  static std::string IConvName(const std::string& name);

  int CopyUtf8(void* target);
  int FromUtf32(void* target, int targetCodePage);
  int FromUtf16(void* target, int targetCodePage);
  int FromUtf8(void* target, int targetCodePage);
  int ToUtf32ThroughUtf16(void* target);

  std::string m_targetName;
  std::string m_sourceName;
  const void* m_source;
  int m_sourceLength;
  int m_targetLength = 0;  // capacity before a converting pass; length after any pass
  int m_lossCount = 0;
};

#else
#include "TextEncodingWide.h"
#endif  // XD_WIDE

#endif  // BRINDLE_MARKUP_TEXTENCODING_H_
