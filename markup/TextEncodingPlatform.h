// TextEncodingPlatform: the platform's character-set converter under the conversion engine
// (TextEncoding.h), the one thing the engine does differently in the two builds. The engine
// converts between UTF-8, UTF-16 and UTF-32 by itself and hands every other pair to this
// converter, or, where it takes no such pair in one pass, converts through UTF-16.
//
//                     narrow build: iconv                 wide build: the Windows code pages
//   names             what iconv knows ("UTF-16" and      the code page of the name-table
//                     "UTF-32" in host order, no mark)    (EncodingNames.h); the empty name and
//                                                         names it lacks are code page 0, the
//                                                         system's ANSI code page
//   pairs in one      any pair except into UTF-32         between UTF-16 and one code page
//   pass              (which goes through UTF-16)         (MultiByteToWideChar into UTF-16,
//                                                         WideCharToMultiByte out of it)
//   faults            a sequence that is illegal, or      decoding replaces faults silently;
//                     that the target lacks, becomes      encoding counts one loss when the
//                     '?' and one loss; irreversible      platform used its default character
//                     conversions count as losses         (where a code page can tell)
//   cannot convert    0 units, when iconv cannot open     0 units, for a code page the machine
//                     the pair                            lacks
//   a character cut   iconv's incomplete-sequence report  multi-byte code pages only: the
//   off at the end    (EINVAL), invalid bytes passed      smallest cut of 0 to 3 bytes after
//                     over as conversions do              which a strict conversion succeeds
//
// The native decoders of UTF-8 and UTF-32 do as the build's converter does with a sequence that
// is no character: it becomes '?', counted as a loss only where the converter counts one
// (kCountsDecodingLoss). A lone surrogate out of UTF-16 is a loss in both builds.
//
// No state; callable from any thread.
#ifndef BRINDLE_MARKUP_TEXTENCODINGPLATFORM_H_
#define BRINDLE_MARKUP_TEXTENCODINGPLATFORM_H_

#include "XmlChar.h"

class TextEncodingPlatform {
 public:
  // Whether a sequence of UTF-8 or UTF-32 that decodes to no character counts as a loss.
#ifdef XD_WIDE
  static constexpr bool kCountsDecodingLoss = false;
#else
  static constexpr bool kCountsDecodingLoss = true;
#endif

  // True when the converter takes both names.
  static bool CanConvert(XD_CSTR targetName, XD_CSTR sourceName);
  // Whether the converter converts from the one code page (EncodingNames.h) into the other in
  // one pass; the engine converts other pairs through UTF-16.
  static bool ConvertsPair(int sourceCodePage, int targetCodePage);
  // Converts sourceLength units of source (of sourceUnitSize bytes) into target, units of
  // targetUnitSize bytes; with target null only counts. At most capacity units are written.
  // Returns the length in target units and adds the losses to lossCount.
  // How many of the last bytes of source (length bytes in encoding name, beginning at a
  // character's start) are a character cut off by its end: 0 when none is; -1 when the end
  // cannot be found (the wide build: no cut leaves bytes that convert without fault). An empty
  // name is the platform's default code page; a name the converter lacks has no cut.
  static int FindIncompleteEnd(XD_CSTR name, const char* source, int length);
  static int Convert(XD_CSTR targetName, XD_CSTR sourceName, const void* source, int sourceLength,
                     int sourceUnitSize, void* target, int capacity, int targetUnitSize, int& lossCount);
};

#endif  // BRINDLE_MARKUP_TEXTENCODINGPLATFORM_H_
