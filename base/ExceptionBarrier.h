// CallWithBarrier: the exception barrier where our code meets a caller that cannot take an
// exception: the plug-in's exported function, called by the service's C code, and the entry
// of every program.
//
// The code behind a barrier reports its failures as result codes, but an exception can still
// leave it (an allocation that fails, above all). The barrier runs `body` and returns its
// result; if an exception leaves it, the exception is caught and destroyed, then `fallback` is
// called with its kind and its result is returned instead. `fallback` must not throw: it runs
// outside any handler, so it may allocate again only if it can do without. Header-only, no
// state; usable from any thread.
#ifndef BRINDLE_BASE_EXCEPTIONBARRIER_H_
#define BRINDLE_BASE_EXCEPTIONBARRIER_H_

#include <new>

enum class BarrierFault {
  kMemory,  // std::bad_alloc: an allocation failed
  kOther,   // any other exception
};

template <typename Body, typename Fallback>
auto CallWithBarrier(Body&& body, Fallback&& fallback) noexcept -> decltype(body()) {
  BarrierFault fault = BarrierFault::kOther;
  try {
    return body();
  } catch (const std::bad_alloc&) {
    fault = BarrierFault::kMemory;
  } catch (...) {
    fault = BarrierFault::kOther;
  }
  return fallback(fault);
}

#endif  // BRINDLE_BASE_EXCEPTIONBARRIER_H_
