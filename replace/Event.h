// Events: the primitive the device connection hands received data over with (together with
// the shared byte buffer CData of the base layer, which this header brings along).
//
// CEvent is an event with manual or automatic reset on which threads wait with a time limit.
// Every event shares the class-wide lock CEvent::s_lock: it guards each event's state and
// wake set and is the mutex all waits sleep on. Lock order: a thread that holds another lock
// may take s_lock; nothing that holds s_lock takes another lock. All operations are
// thread-safe; an event must not be destroyed while a thread waits on it.
#ifndef BRINDLE_REPLACE_EVENT_H_
#define BRINDLE_REPLACE_EVENT_H_

#include <pthread.h>
#include <time.h>

#include <set>

#include "Data.h"
#include "Lock.h"

class CEvent {
 public:
  // Waits given this many milliseconds never time out.
  static constexpr unsigned int kInfinite = 0xFFFFFFFF;

  CEvent(bool manualReset, bool initiallySignalled);
  // Wakes every thread still sleeping on this event's wake set.
  virtual ~CEvent();
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  // Sets the signalled state; true wakes every waiter, false resets without waking anyone.
  virtual void Set(bool signalled = true);
  virtual void Reset();
  // Wakes every waiter (their waits succeed) and leaves the event reset. Nothing is
  // remembered when nobody waits.
  virtual void Pulse();
  // Waits up to `milliseconds` (kInfinite: no limit) for the event. True unless the time ran
  // out: a wake-up by Set, Pulse or the destructor counts as success even when the event is
  // no longer signalled, so callers re-check what they wait for. A successful wait resets an
  // automatic-reset event. Wait(0) answers whether the event is signalled now.
  virtual bool Wait(unsigned int milliseconds);
  // The same as Wait.
  virtual bool IsSet(unsigned int milliseconds);
  virtual CEvent* GetReference();

  // Waits on up to five events (null ones are ignored). Returns the position (0 to 4) of the
  // first signalled event in argument order, resetting it if it is an automatic-reset event,
  // or -1 when none is signalled at the end of the wait.
  static int Wait(unsigned int milliseconds, CEvent* first, CEvent* second = nullptr,
                  CEvent* third = nullptr, CEvent* fourth = nullptr, CEvent* fifth = nullptr);
  // The same over an array of `count` events; returns an index into the array, or -1.
  static int Wait(unsigned int milliseconds, unsigned int count, CEvent** events);

  // Fills `deadline` with the wall-clock time `milliseconds` from now (the sub-millisecond
  // part of now is dropped) and returns it.
  static timespec* getTimeout(timespec* deadline, unsigned long milliseconds);

  static CLock s_lock;

 private:
  // Sleeps on `condition` with s_lock held; false when the deadline passed.
  static bool SleepOn(pthread_cond_t* condition, unsigned int milliseconds);
  // Wakes every condition of the wake set. Caller holds s_lock.
  void WakeAll();

  pthread_cond_t m_condition;
  bool m_manualReset;
  bool m_signalled;
  std::set<pthread_cond_t*> m_wakeSet;
};

#endif  // BRINDLE_REPLACE_EVENT_H_
