// CDeviceClock: the time source and the sleeps the device connection measures its limits with
// (the open retries, the query's power checks and overall limits).
//
// The system clock reads FUNCTIONS::GetTickCount and really sleeps; tests put a clock of
// their own in its place so that limits of minutes run in milliseconds. Readings are
// milliseconds truncated to 32 bits: only the unsigned difference of two readings means
// anything. Implementations are called from the thread that runs the device operation only.
#ifndef BRINDLE_REPLACE_DEVICECLOCK_H_
#define BRINDLE_REPLACE_DEVICECLOCK_H_

class CDeviceClock {
 public:
  virtual ~CDeviceClock() = default;

  virtual unsigned int GetTickCount() = 0;
  virtual void Sleep(unsigned int milliseconds) = 0;

  // The real clock; lives as long as the program.
  static CDeviceClock& System();
};

#endif  // BRINDLE_REPLACE_DEVICECLOCK_H_
