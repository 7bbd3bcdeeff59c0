// Reply forms, by their first byte (the header). The first row that matches decides.
//
//   form                 bytes                          online                  offline
//   status block         4 bytes, (b & 0x93) == 0x10    skipped                 skipped
//   name reply           37 'M' 'C' name NUL            model := name           model := name
//   device-ID reply      37 'L' '1' v NUL               other text              ID := v; done unless v == 1
//                                                                               (without the NUL: other text)
//   short ID reply       31 bytes NUL                   ID := first byte; ok    other text
//   decimal ID reply     3D '$' digits NUL              ID := digits; ok        other text
//   underscore name      5F name NUL                    model := name, unless   header skipped alone
//                                                       a name reply was seen
//   other text           (b & 0xF1) == 0x31             skipped to its NUL      skipped to its NUL
//   extended-ID marker   01                             ends the scan           skipped
//   single ID byte       b != 0, (b & 0x10) == 0        ID := b; ok; ends scan  skipped
//   anything else        one byte                       skipped                 skipped
//
// A name ends at NUL or at a 0x1D byte, after which the rest up to the NUL is skipped.
#include "DeviceReply.h"

namespace DeviceReply {

namespace {

constexpr unsigned char kNul = 0x00;
constexpr unsigned char kNameEnd = 0x1D;
constexpr unsigned char kShortIdHeader = 0x31;
constexpr unsigned char kUnderscoreHeader = 0x5F;
constexpr unsigned char kExtendedMarker = 0x01;
constexpr unsigned int kStatusBlockLength = 4;
constexpr unsigned int kDeviceIdReplyLength = 5;

// The received bytes of one scan with bounds-checked access.
class CReplyBytes {
 public:
  CReplyBytes(const unsigned char* data, unsigned int length) : m_data(data), m_length(data ? length : 0) {}

  unsigned int Length() const { return m_length; }
  unsigned char At(unsigned int i) const { return m_data[i]; }
  // True when the bytes at `i` begin with `selector`; bytes beyond the data never match.
  bool Matches(unsigned int i, const char* selector, unsigned int count) const {
    if (i > m_length || count > m_length - i) return false;
    for (unsigned int k = 0; k < count; ++k) {
      if (m_data[i + k] != static_cast<unsigned char>(selector[k])) return false;
    }
    return true;
  }
  // Position of the first NUL at or after `i`, or Length() when none has arrived yet.
  unsigned int NulFrom(unsigned int i) const {
    while (i < m_length && m_data[i] != kNul) ++i;
    return i;
  }

 private:
  const unsigned char* m_data;
  unsigned int m_length;
};

bool IsStatusBlock(unsigned char b) { return (b & 0x93) == 0x10; }
bool IsText(unsigned char b) { return (b & 0xF1) == 0x31; }
bool IsSingleIdByte(unsigned char b) { return b != kNul && (b & 0x10) == 0; }

// Replaces `model` with the name from `start` up to NUL or 0x1D.
void TakeName(const CReplyBytes& bytes, unsigned int start, std::string* model) {
  model->clear();
  for (unsigned int i = start; i < bytes.Length(); ++i) {
    const unsigned char b = bytes.At(i);
    if (b == kNul || b == kNameEnd) break;
    model->push_back(static_cast<char>(b));
  }
}

unsigned int DecimalValue(const CReplyBytes& bytes, unsigned int start, unsigned int end) {
  unsigned int value = 0;
  for (unsigned int i = start; i < end; ++i) value = value * 10 + (bytes.At(i) - 0x30u);
  return value;
}

}  // namespace

OnlineScan ScanOnline(const unsigned char* data, unsigned int length, std::string* model,
                      unsigned int* deviceId, bool* nameReplySeen) {
  const CReplyBytes bytes(data, length);
  OnlineScan scan;
  unsigned int i = 0;
  while (i < bytes.Length()) {
    const unsigned char header = bytes.At(i);
    if (IsStatusBlock(header)) {
      i += kStatusBlockLength;
      continue;
    }
    const bool nameReply = bytes.Matches(i, "\x37MC", 3);
    const bool decimalReply = bytes.Matches(i, "\x3D$", 2);
    const bool withNul = nameReply || decimalReply || header == kShortIdHeader || header == kUnderscoreHeader ||
                         IsText(header);
    if (withNul) {
      const unsigned int nul = bytes.NulFrom(i);
      if (nul >= bytes.Length()) {
        scan.end = ScanEnd::kIncompleteReply;
        return scan;
      }
      if (nameReply) {
        TakeName(bytes, i + 3, model);
        *nameReplySeen = true;
      } else if (header == kShortIdHeader) {
        if (i + 1 < nul) *deviceId = bytes.At(i + 1);
        scan.success = true;
      } else if (decimalReply) {
        *deviceId = DecimalValue(bytes, i + 2, nul);
        scan.success = true;
      } else if (header == kUnderscoreHeader && !*nameReplySeen) {
        TakeName(bytes, i + 1, model);
      }
      i = nul + 1;
      continue;
    }
    if (header == kExtendedMarker) {
      scan.end = ScanEnd::kExtendedMarker;
      return scan;
    }
    if (IsSingleIdByte(header)) {
      *deviceId = header;
      scan.success = true;
      scan.end = ScanEnd::kIdByte;
      return scan;
    }
    ++i;
  }
  return scan;
}

bool ScanOffline(const unsigned char* data, unsigned int length, std::string* model, unsigned int* deviceId) {
  const CReplyBytes bytes(data, length);
  unsigned int i = 0;
  while (i < bytes.Length()) {
    const unsigned char header = bytes.At(i);
    if (IsStatusBlock(header)) {
      i += kStatusBlockLength;
      continue;
    }
    if (bytes.Matches(i, "\x37MC", 3)) {
      const unsigned int nul = bytes.NulFrom(i);
      if (nul >= bytes.Length()) return false;
      TakeName(bytes, i + 3, model);
      i = nul + 1;
      continue;
    }
    if (bytes.Matches(i, "\x37L1", 3)) {
      if (bytes.Length() - i < kDeviceIdReplyLength) return false;  // the rest has not arrived yet
      if (bytes.At(i + kDeviceIdReplyLength - 1) == kNul) {
        *deviceId = bytes.At(i + 3);
        if (*deviceId != 1) return true;
        i += kDeviceIdReplyLength;
        continue;
      }
      // Not closed after its ID byte: another text, skipped to its NUL below.
    }
    if (IsText(header)) {
      const unsigned int nul = bytes.NulFrom(i);
      if (nul >= bytes.Length()) return false;
      i = nul + 1;
      continue;
    }
    ++i;
  }
  return false;
}

}  // namespace DeviceReply
