// TextEncoding of the wide build: one conversion of a text from one encoding into another.
//
// The same job as the narrow build's (TextEncoding.h): made with the source encoding's name
// (a wide string), the source data and its length in source units (4 bytes for UTF-32, 2 for
// UTF-16, 1 otherwise; host byte order); PerformConversion with a null target measures, and
// the measured length becomes the capacity of the converting pass that follows.
//
// UTF-8, UTF-16 and UTF-32 convert among themselves natively: a character that cannot be
// decoded becomes one '?' target unit without a loss count, and an incomplete UTF-8 sequence at
// the very end of the source ends the conversion there; out of UTF-16, a lone surrogate (also
// one at the very end) is one '?' and counts as a loss. Every other encoding goes through the
// platform's code pages: MultiByteToWideChar into UTF-16, WideCharToMultiByte out of it (both
// in turn, through a temporary UTF-16 text, when neither side is UTF-16). A name the code-page
// table does not know, and the empty name, stand for code page 0, the system's ANSI code page.
// A conversion out of UTF-16 counts one loss when the platform reports that it used its
// default character; that question is not asked for the code pages that do not support it.
//
// Wide build only. A job is used by one thread; jobs share no state.
#ifndef BRINDLE_MARKUP_TEXTENCODINGWIDE_H_
#define BRINDLE_MARKUP_TEXTENCODINGWIDE_H_

#ifdef XD_WIDE

#include <vector>

#include "XmlChar.h"

class TextEncoding {
 public:
  TextEncoding(XD_CSTR sourceName, const void* source, int sourceLength);

  // Converts the source. A non-null targetName replaces the job's target name. With target
  // null only the length is counted; otherwise at most the capacity (the length of the last
  // pass, or SetTargetCapacity) is written. Returns the length in target units.
  int PerformConversion(void* target, XD_CSTR targetName = nullptr);

  // True when both encodings are native or code pages the platform knows.
  static bool CanConvert(XD_CSTR targetName, XD_CSTR sourceName);
  // Bytes per unit of an encoding: 4 for UTF-32 (65005), 2 for UTF-16 (1200), else 1.
  static int UnitSize(XD_CSTR name);
  // The platform code page of a name: the table's, or 0 for empty and unknown names.
  static unsigned int CodePage(XD_CSTR name);
  // Whether the platform can say, for this code page, that it used its default character.
  static bool ReportsDefaultCharacter(unsigned int codePage);

  void SetTargetCapacity(int units) { m_targetLength = units; }
  int TargetLength() const { return m_targetLength; }
  int LossCount() const { return m_lossCount; }

 private:
  // The source as UTF-16 units.
  std::vector<XD_UTF16> SourceAsUtf16() const;
  // Writes units of UTF-16 into the target encoding; counts when target is null.
  int FromUtf16(const XD_UTF16* units, int count, void* target, int capacity);

  XD_STR m_targetName;
  XD_STR m_sourceName;
  const void* m_source;
  int m_sourceLength;
  int m_targetLength = 0;  // capacity before a converting pass; length after any pass
  int m_lossCount = 0;
};

#endif  // XD_WIDE

#endif  // BRINDLE_MARKUP_TEXTENCODINGWIDE_H_
