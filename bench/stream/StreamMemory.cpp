// The memory measurement of the streaming read: one forked child writes each file, another
// walks it and reports its peak resident memory above its baseline.
#include "StreamMemory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "StreamFiles.h"
#include "StreamWalks.h"

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1 when it cannot be read.
long long StatusKiB(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  const size_t length = std::strlen(field);
  long long value = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    // The colon test keeps a name that only begins a longer field name from matching. For "VmRSS:
    // 1234 kB", strtoll starts after the colon, skips the blanks and stops at " kB", giving 1234.
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      value = std::strtoll(line + length + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return value;
}

// Sets VmHWM back to the current VmRSS; false on kernels that cannot.
bool ResetPeak() {
  FILE* refs = std::fopen("/proc/self/clear_refs", "w");
  if (!refs) return false;
  const bool written = std::fputs("5", refs) >= 0;
  // fputs may only fill the stdio buffer, so a refusal by the kernel can show up first in fclose.
  // Calling fclose first in the test also closes the file when fputs failed.
  return std::fclose(refs) == 0 && written;
}

// Runs work in a forked child and returns the numbers it returned, passed back through a pipe;
// empty when the child could not be started or did not finish normally.
std::vector<long long> InChild(const std::function<std::vector<long long>()>& work) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  // Empties the stdio buffers before the fork, so that the child inherits no pending output it
  // could write a second time.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return {};
  }
  if (child == 0) {
    close(ends[0]);
    const std::vector<long long> values = work();
    const size_t bytes = values.size() * sizeof(long long);
    // The callers return four or six numbers, 32 or 48 bytes, which a pipe takes in one piece, so
    // a short count is treated as a failure.
    const bool sent = write(ends[1], values.data(), bytes) == static_cast<ssize_t>(bytes);
    // The child has to end here: returning would run the caller's code in a second process, up to
    // removing the TempFolder the parent still uses. _exit also skips exit handlers and buffers
    // copied from the parent.
    _exit(sent ? 0 : 1);
  }
  // While the parent holds its own copy of the write end, the read loop below would never see end
  // of file.
  close(ends[1]);
  std::vector<long long> values;
  long long value;
  while (read(ends[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) values.push_back(value);
  close(ends[0]);
  int status = 0;
  // Numbers that did arrive are dropped when the child was killed by a signal or exited with a
  // nonzero status.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return values;
}

// One column of the table.
struct Column {
  std::string label;
  GeneratedFile file;
  bool generated = false;
  bool walked = false;  // the walk ran and saw every element and id that was written
  // This and the next are -1 when the status file gave no value, and stay 0 when the walking child
  // returned nothing.
  long long baselineKiB = 0;
  long long peakKiB = 0;
  double seconds = 0;
};

// Fills column in two stages. What a child stores in captured variables stays in its own memory,
// so results come back only as the returned numbers. A stage that fails leaves the later fields at
// their defaults.
void Measure(const std::string& path, long long size, Column& column) {
  const std::vector<long long> made = InChild([&path, size] {
    GeneratedFile file;
    const bool ok = WriteGeneratedFile(path, size, file);
    return std::vector<long long>{ok, file.bytes, file.elements, file.idBytes};
  });
  // The size is tested first because a failed child yields an empty vector, where made[0] must not
  // be read.
  if (made.size() != 4 || !made[0]) return;
  column.generated = true;
  column.file.bytes = made[1];
  column.file.elements = made[2];
  column.file.idBytes = made[3];

  const std::vector<long long> seen = InChild([&path] {
    ResetPeak();
    const long long baseline = StatusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    WalkResult result;
    const bool ok = WalkOursStreaming(path.c_str(), result);
    const auto end = std::chrono::steady_clock::now();
    const long long nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    // VmHWM keeps the highest value reached, so it can be read after the walk has closed the file
    // and freed its memory.
    return std::vector<long long>{ok, result.elements, result.attributeBytes, baseline, StatusKiB("VmHWM"),
                                  nanoseconds};
  });
  // Removed whether or not the walk succeeded, since the next size is written to the same path.
  unlink(path.c_str());
  if (seen.size() != 6) return;
  // A walk that reports success but stopped early is caught here, because its counts fall short of
  // those the writer returned.
  column.walked = seen[0] && seen[1] == column.file.elements && seen[2] == column.file.idBytes;
  column.baselineKiB = seen[3];
  column.peakKiB = seen[4];
  column.seconds = static_cast<double>(seen[5]) / 1e9;
}

// Title and cells are padded to fixed widths, so rows line up under each other; a longer text
// widens its row and is not cut.
void PrintRow(const char* title, const std::vector<Column>& columns,
              const std::function<std::string(const Column&)>& cell) {
  std::printf("%-34s", title);
  for (const Column& column : columns) std::printf(" %14s", cell(column).c_str());
  std::printf("\n");
}

std::string Number(double value, const char* format) {
  char text[40];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

int RunMemoryMeasurement() {
  const std::vector<long long> sizes = SizesFromEnvironment("BRINDLE_STREAM_SIZES", "256M,1G,4G");
  TempFolder folder("stream-memory");
  const std::string path = folder.File("walked.xml");
  std::vector<Column> columns;
  for (long long size : sizes) {
    columns.emplace_back();
    columns.back().label = SizeLabel(size);
    std::fprintf(stderr, "stream_bench --memory: %s file...\n", columns.back().label.c_str());
    Measure(path, size, columns.back());
  }

  // This reset is made in the parent only to choose the wording of the heading; each walking child
  // makes its own.
  const bool resettable = ResetPeak();
  std::printf("streaming read: peak resident memory above the baseline (VmHWM after the walk minus VmRSS\n"
              "before opening, each walk in its own process%s)\n\n",
              resettable ? ", its peak reset first" : "; this kernel cannot reset the peak");
  PrintRow("file", columns, [](const Column& c) { return c.label; });
  PrintRow("bytes", columns, [](const Column& c) { return std::to_string(c.file.bytes); });
  PrintRow("elements", columns, [](const Column& c) { return std::to_string(c.file.elements); });
  PrintRow("walk", columns, [](const Column& c) {
    return std::string(!c.generated ? "not written" : c.walked ? "complete" : "FAILED");
  });
  PrintRow("baseline VmRSS (KiB)", columns, [](const Column& c) { return std::to_string(c.baselineKiB); });
  PrintRow("peak VmHWM (KiB)", columns, [](const Column& c) { return std::to_string(c.peakKiB); });
  PrintRow("peak above baseline (KiB)", columns,
           [](const Column& c) { return std::to_string(c.peakKiB - c.baselineKiB); });
  PrintRow("peak above baseline (MiB)", columns, [](const Column& c) {
    return Number(static_cast<double>(c.peakKiB - c.baselineKiB) / 1024, "%.1f");
  });
  PrintRow("walk throughput (MB/s, wall)", columns, [](const Column& c) {
    // MB here means a million bytes: 268435456 bytes in 2 seconds print as 134.
    return c.seconds > 0 ? Number(static_cast<double>(c.file.bytes) / 1e6 / c.seconds, "%.0f") : std::string("-");
  });
  // Checked after the table is printed, so one failed or unwritten file still leaves the other
  // columns readable.
  for (const Column& column : columns) {
    if (!column.walked) return 1;
  }
  return 0;
}
