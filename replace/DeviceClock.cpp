/*
 * Supplies the default clock behind CDeviceClock: one stateless object over
 * FUNCTIONS::GetTickCount and usleep, built on the first System() call and shared afterwards.
 */
#include "DeviceClock.h"

#include <unistd.h>

#include "Functions.h"

namespace {

class CSystemClock final : public CDeviceClock {
 public:
  unsigned int GetTickCount() override { return FUNCTIONS::GetTickCount(); }
  void Sleep(unsigned int milliseconds) override { usleep(static_cast<useconds_t>(milliseconds) * 1000); }
};

}  // namespace

CDeviceClock& CDeviceClock::System() {
  static CSystemClock clock;
  return clock;
}
