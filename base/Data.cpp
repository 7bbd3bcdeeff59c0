/*
 * Keeps a byte buffer as one heap allocation: a counted header with the bytes directly behind it.
 * Constructors either copy through Build or add a reference through Share, and assignment and
 * destruction give references back through ClearReference. The bytes are written before a block
 * reaches its first CData and not afterwards, so holders can read them without a lock.
 */
#include "Data.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

CData::CData(const unsigned char* bytes, unsigned int length) {
  if (bytes != nullptr && length != 0) m_block = Build(bytes, length, nullptr, 0);
}

CData::CData(const CData& head, const unsigned char* bytes, unsigned int length) {
  if (head.m_block == nullptr) {
    if (bytes != nullptr && length != 0) m_block = Build(bytes, length, nullptr, 0);
  } else if (bytes == nullptr || length == 0) {
    m_block = Share(head.m_block);
  } else {
    m_block = Build(head.Bytes(), head.Length(), bytes, length);
  }
}

CData::CData(const CData& other) : m_block(Share(other.m_block)) {}

CData& CData::operator=(const CData& other) {
  // The new reference is taken before the old one is dropped, so self-assignment cannot free the
  // block it keeps.
  Block* taken = Share(other.m_block);
  ClearReference(m_block);
  m_block = taken;
  return *this;
}

CData::~CData() {
  ClearReference(m_block);
  m_block = nullptr;
}

unsigned int CData::Length() const { return m_block == nullptr ? 0 : m_block->length; }

const unsigned char* CData::Bytes() const {
  return m_block == nullptr ? nullptr : reinterpret_cast<const unsigned char*>(m_block + 1);
}

void CData::ClearReference(void* block) {
  if (block == nullptr) return;
  Block* shared = static_cast<Block*>(block);
  // fetch_sub returns the count before the subtraction, so the last holder reads 1 and computes 0.
  if (shared->references.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0) {
    shared->~Block();
    free(shared);
  }
}

CData::Block* CData::Build(const unsigned char* first, unsigned int firstLength, const unsigned char* second,
                           unsigned int secondLength) {
  // Subtracting keeps the test itself from wrapping: for 32-bit lengths 0xFFFFFFF0 and 0x20 the
  // limit is 0xFFFFFFDF, so the result is null and the CData is empty.
  if (firstLength > std::numeric_limits<unsigned int>::max() - secondLength) return nullptr;
  const size_t length = static_cast<size_t>(firstLength) + secondLength;
  void* memory = malloc(sizeof(Block) + length);
  if (memory == nullptr) return nullptr;
  Block* block = new (memory) Block;
  block->references.store(1, std::memory_order_relaxed);
  block->length = static_cast<unsigned int>(length);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(block + 1);
  memcpy(bytes, first, firstLength);
  if (secondLength != 0) memcpy(bytes + firstLength, second, secondLength);
  return block;
}

CData::Block* CData::Share(Block* block) {
  if (block != nullptr) block->references.fetch_add(1, std::memory_order_relaxed);
  return block;
}
