#include "Event.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

CLock CEvent::s_lock;

CEvent::CEvent(bool manualReset, bool initiallySignalled)
    : m_manualReset(manualReset), m_signalled(initiallySignalled) {
  CLockEnter hold(&s_lock);
  pthread_cond_init(&m_condition, nullptr);
  m_wakeSet.insert(&m_condition);
}

CEvent::~CEvent() {
  CLockEnter hold(&s_lock);
  WakeAll();
  m_wakeSet.clear();
  pthread_cond_destroy(&m_condition);
}

void CEvent::WakeAll() {
  for (pthread_cond_t* condition : m_wakeSet) pthread_cond_broadcast(condition);
}

void CEvent::Set(bool signalled) {
  CLockEnter hold(&s_lock);
  m_signalled = signalled;
  if (signalled) WakeAll();
}

void CEvent::Reset() {
  CLockEnter hold(&s_lock);
  m_signalled = false;
}

void CEvent::Pulse() {
  CLockEnter hold(&s_lock);
  WakeAll();
  m_signalled = false;
}

bool CEvent::SleepOn(pthread_cond_t* condition, unsigned int milliseconds) {
  if (milliseconds == kInfinite) {
    pthread_cond_wait(condition, s_lock.NativeHandle());
    return true;
  }
  timespec deadline{};
  getTimeout(&deadline, milliseconds);
  return pthread_cond_timedwait(condition, s_lock.NativeHandle(), &deadline) != ETIMEDOUT;
}

bool CEvent::Wait(unsigned int milliseconds) {
  s_lock.Enter();
  bool woken = m_signalled;
  if (!woken) woken = milliseconds != 0 && SleepOn(&m_condition, milliseconds);
  if (!m_manualReset && m_signalled) m_signalled = false;
  s_lock.Leave();
  return woken;
}

bool CEvent::IsSet(unsigned int milliseconds) { return Wait(milliseconds); }

CEvent* CEvent::GetReference() { return this; }

int CEvent::Wait(unsigned int milliseconds, CEvent* first, CEvent* second, CEvent* third, CEvent* fourth,
                 CEvent* fifth) {
  CEvent* events[] = {first, second, third, fourth, fifth};
  return Wait(milliseconds, 5, events);
}

int CEvent::Wait(unsigned int milliseconds, unsigned int count, CEvent** events) {
  if (events == nullptr) return -1;
  auto firstSignalled = [&]() -> int {
    for (unsigned int i = 0; i < count; ++i) {
      if (events[i] != nullptr && events[i]->m_signalled) return static_cast<int>(i);
    }
    return -1;
  };
  s_lock.Enter();
  int found = firstSignalled();
  if (found < 0 && milliseconds != 0) {
    pthread_cond_t condition;
    pthread_cond_init(&condition, nullptr);
    for (unsigned int i = 0; i < count; ++i) {
      if (events[i] != nullptr) events[i]->m_wakeSet.insert(&condition);
    }
    SleepOn(&condition, milliseconds);
    for (unsigned int i = 0; i < count; ++i) {
      if (events[i] != nullptr) events[i]->m_wakeSet.erase(&condition);
    }
    pthread_cond_destroy(&condition);
    found = firstSignalled();
  }
  if (found >= 0 && !events[found]->m_manualReset) events[found]->m_signalled = false;
  s_lock.Leave();
  return found;
}

timespec* CEvent::getTimeout(timespec* deadline, unsigned long milliseconds) {
  timeval now{};
  gettimeofday(&now, nullptr);
  const unsigned int total = static_cast<unsigned int>(now.tv_usec / 1000 + milliseconds);
  deadline->tv_sec = now.tv_sec + total / 1000;
  deadline->tv_nsec = static_cast<long>(total % 1000) * 1000000L;
  return deadline;
}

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
  if (shared->references.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0) {
    shared->~Block();
    free(shared);
  }
}

CData::Block* CData::Build(const unsigned char* first, unsigned int firstLength, const unsigned char* second,
                           unsigned int secondLength) {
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
