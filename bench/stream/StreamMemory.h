// Peak resident memory of the streaming read, on generated files of the sizes listed in
// BRINDLE_STREAM_SIZES (default "256M,1G,4G"; e.g. "16M,64M" for a quick run).
//
// Each file is generated in turn in a temporary folder under $TMPDIR (else /tmp) and removed
// before the next one. Generation and measurement each run in a forked child, so that no peak,
// and no memory the allocator keeps, passes from one to another. The measuring child resets
// its peak (/proc/self/clear_refs), takes VmRSS as its baseline before opening the file, walks
// it as read/ours_streaming does, and reports VmHWM minus the baseline through a pipe. The
// figures are printed side by side, one column per size.
#ifndef BRINDLE_BENCH_STREAM_STREAMMEMORY_H_
#define BRINDLE_BENCH_STREAM_STREAMMEMORY_H_

// Runs the measurement and prints it; returns the program's exit code (0 when every walk
// saw the file that was written).
int RunMemoryMeasurement();

#endif  // BRINDLE_BENCH_STREAM_STREAMMEMORY_H_
