// The start tags whose ">" lies past the first two blocks of the mask reader's window.
#include "XmlTagScan.h"

namespace xmlchar {

#ifdef XML_SCAN_SSE2
bool ScanGrownStartTag(const XD_CHAR* text, int at, int textEnd, __m128i low, __m128i high, StartTagScan& tag) {
  TagWindowMasks<uint64_t> masks(low, 0);
  masks.Add(high, 0, 16);
  for (int first = 32; first < kTagWindow; first += 16) {
    if (at + 1 + first + 16 > textEnd) return false;
    const __m128i block = LoadBlock(text + at + 1 + first);
    const unsigned closers = CharMask(block, '>');
    masks.Add(block, closers, first);
    if (closers) return AcceptStartTag(text, at, masks, tag);
  }
  return false;
}
#endif

}  // namespace xmlchar
