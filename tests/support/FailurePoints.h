// Which allocations a test makes fail in a test build of a program (FailingAllocation.h):
// it first runs the program with BRINDLE_ALLOCATION_COUNT to learn how many allocations a
// whole run makes, then runs it once for each chosen allocation with BRINDLE_FAIL_ALLOCATION.
#ifndef BRINDLE_TESTS_FAILUREPOINTS_H_
#define BRINDLE_TESTS_FAILUREPOINTS_H_

#include <cstdlib>
#include <string>
#include <vector>

#include "Process.h"

namespace testsupport {

// LSAN_OPTIONS for the programs a test runs with failing allocations: the places outside the
// code under test that are known to leak then (the file lists them) are not reported.
constexpr char kKnownLeaksOption[] = "suppressions=" BRINDLE_KNOWN_LEAKS_FILE;

// Every allocation of a run of `total`, or, when there are more than `most`, `most` of them
// spread evenly from the first to the last.
inline std::vector<unsigned long> FailurePoints(unsigned long total, unsigned long most) {
  std::vector<unsigned long> points;
  if (total <= most) {
    for (unsigned long n = 1; n <= total; ++n) points.push_back(n);
    return points;
  }
  for (unsigned long i = 0; i < most; ++i) points.push_back(1 + i * (total - 1) / (most - 1));
  return points;
}

// The count a run with BRINDLE_ALLOCATION_COUNT=`file` wrote; 0 when there is none.
inline unsigned long AllocationCount(const std::string& file) {
  return Exists(file) ? strtoul(ReadFile(file).c_str(), nullptr, 10) : 0;
}

}  // namespace testsupport

#endif  // BRINDLE_TESTS_FAILUREPOINTS_H_
