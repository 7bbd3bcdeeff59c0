/*
 * Builds manual- and auto-reset events on POSIX condition variables. One static lock guards the
 * flags and wake sets of all events, so a wait on several can test them in one step. Each event
 * keeps its own condition in its wake set; a multi-event wait adds a temporary one to the set of
 * each event it watches, so a Set on whichever comes first wakes it.
 */
#include "Event.h"

#include <sys/time.h>

#include <cerrno>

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

// Called with s_lock held, which the pthread wait releases while asleep and holds again on return.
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
  // An auto-reset event gives its signal to one wait, so the flag is cleared before the lock is
  // released.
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

// With events 1 and 3 set, the result is 1 and event 3 keeps its signal. Null entries are skipped
// but keep their index.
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
    // The condition lives in this stack frame, so it must leave the wake sets before it is
    // destroyed.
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

// At 950000 microseconds and a 100 ms wait, total is 1050: one second carries over and tv_nsec
// becomes 50000000, below the one-second bound the timed wait demands.
timespec* CEvent::getTimeout(timespec* deadline, unsigned long milliseconds) {
  timeval now{};
  gettimeofday(&now, nullptr);
  const unsigned int total = static_cast<unsigned int>(now.tv_usec / 1000 + milliseconds);
  deadline->tv_sec = now.tv_sec + total / 1000;
  deadline->tv_nsec = static_cast<long>(total % 1000) * 1000000L;
  return deadline;
}
