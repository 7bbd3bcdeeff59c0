// Allocation failures on demand: a program (a test host or a test build of a tool) that links
// the failing_allocation object library gets a global operator new and delete of its own,
// which count the allocations that one module asks for and make a chosen one fail: the
// throwing forms throw std::bad_alloc, the nothrow forms return null.
//
// An allocation belongs to the module whose code asked for it, directly or through the
// language runtime (a std::string growing in libstdc++ on the module's behalf): the innermost
// frame of the call stack outside libc, libstdc++, libgcc, the loader and the sanitizer
// runtimes. Allocations of other modules, such as the service's stand-in libraries that the
// plug-in loads, are neither counted nor failed: they stand for libraries in C that no
// exception ever leaves.
//
// In-process use (the stepping tests), counting for the module that holds `target`:
//   failalloc::Arm(n, target);  ... code under test ...;  bool reached = failalloc::Disarm();
// Programs that cannot call Arm are armed from their environment at start-up, counting for
// the program itself:
//   BRINDLE_FAIL_ALLOCATION=N    its N-th allocation fails (counting from 1)
//   BRINDLE_ALLOCATION_COUNT=F   at exit, the number of its allocations is written to file F
// The counter is shared by all threads and safe to use from any of them.
#ifndef BRINDLE_TESTS_FAILINGALLOCATION_H_
#define BRINDLE_TESTS_FAILINGALLOCATION_H_

namespace failalloc {

// Counts the allocations of the module holding the address `target` from now on; the n-th
// one fails (n >= 1).
void Arm(unsigned long n, const void* target);
// Stops failing; true when the armed allocation was reached (and failed).
bool Disarm();

}  // namespace failalloc

#endif  // BRINDLE_TESTS_FAILINGALLOCATION_H_
