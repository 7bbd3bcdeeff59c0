// CData: an immutable, reference-counted byte buffer. Blocks are shared between copies and
// may be read by several threads at once (the count changes atomically, the bytes never); a
// CData object itself is not thread-safe. The device connection hands received bytes over in
// it and the property store passes binary values as it.
#ifndef BRINDLE_BASE_DATA_H_
#define BRINDLE_BASE_DATA_H_

#include <atomic>

class CData {
 public:
  // An empty buffer.
  CData() = default;
  // A copy of `length` bytes; empty when `bytes` is null or `length` is 0.
  CData(const unsigned char* bytes, unsigned int length);
  // `head`'s bytes followed by the given ones. Shares `head`'s block when nothing is added.
  CData(const CData& head, const unsigned char* bytes, unsigned int length);
  CData(const CData& other);
  CData& operator=(const CData& other);
  ~CData();

  unsigned int Length() const;
  // The bytes; null for an empty buffer.
  const unsigned char* Bytes() const;

  // Releases one reference to a block; frees it when the count drops to 0 or below. A null
  // pointer is ignored.
  static void ClearReference(void* block);

 private:
  // The bytes follow the header in the same allocation.
  struct Block {
    std::atomic<int> references;
    unsigned int length;
  };
  // A new block with count 1 holding `first` then `second`; null when it cannot be built.
  static Block* Build(const unsigned char* first, unsigned int firstLength, const unsigned char* second,
                      unsigned int secondLength);
  static Block* Share(Block* block);

  Block* m_block = nullptr;
};

#endif  // BRINDLE_BASE_DATA_H_
