// Recursive lock and its scoped holder: the plug-in's library-wide lock, and the lock its
// events wait under.
//
// CLock is a recursive mutex: a thread that holds it may lock it again, and it is free when
// it has been unlocked as often as locked. CLockEnter holds a CLock for its own lifetime.
// Both are safe to use from any thread; neither may be copied.
#ifndef BRINDLE_BASE_LOCK_H_
#define BRINDLE_BASE_LOCK_H_

#include <pthread.h>

class CLock {
 public:
  CLock();
  ~CLock();
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;

  void Enter();
  // Unlocks, then yields the processor so that a waiting thread gets its turn.
  void Leave();
  // The underlying mutex, for condition waits that sleep on this lock (CEvent).
  pthread_mutex_t* NativeHandle() { return &m_mutex; }

 private:
  pthread_mutex_t m_mutex;
};

// Locks the given CLock on construction and leaves it on destruction. A null pointer makes
// a holder that neither locks nor unlocks.
class CLockEnter {
 public:
  explicit CLockEnter(CLock* lock);
  virtual ~CLockEnter();
  CLockEnter(const CLockEnter&) = delete;
  CLockEnter& operator=(const CLockEnter&) = delete;

 private:
  CLock* m_lock;
};

#endif  // BRINDLE_BASE_LOCK_H_
