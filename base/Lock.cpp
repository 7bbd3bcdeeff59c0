/*
 * Builds a recursive pthread mutex and a scoped holder that pairs each lock with one unlock.
 */
#include "Lock.h"

#include <sched.h>

CLock::CLock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

CLock::~CLock() { pthread_mutex_destroy(&m_mutex); }

void CLock::Enter() { pthread_mutex_lock(&m_mutex); }

void CLock::Leave() {
  pthread_mutex_unlock(&m_mutex);
  // The yield follows the unlock, since a waiting thread could not take the mutex before it.
  sched_yield();
}

CLockEnter::CLockEnter(CLock* lock) : m_lock(lock) {
  if (m_lock != nullptr) m_lock->Enter();
}

CLockEnter::~CLockEnter() {
  if (m_lock != nullptr) m_lock->Leave();
}
