// The document library's streaming file mode against expat, libxml2's text reader, our own
// whole-document load, and fwrite, in one process on the same files:
//   read/...   a generated file of BRINDLE_STREAM_READ_SIZE bytes (default 64M) walked depth
//              first, every element visited and its "id" read (expat: counted only);
//              read/ours_whole_document is CXmlDoc::Load of the file plus the same walk
//   write/...  <root> holding BRINDLE_STREAM_WRITE_COUNT elements <item id="N"/> (default
//              10000000), the streaming writer flushing every 10,000, against fwrite of the same
//              text, one call per element; our writer syncs the file before Close returns, so
//              write/fwrite_fsync does the same with an fsync at the end
// The files live in a temporary folder under $TMPDIR (else /tmp), removed at exit. After the
// usual table it prints, per pair, our throughput divided by the peer's (above 1: we are faster),
// over CPU time and over wall time.
//
// `stream_bench --memory` measures memory instead (StreamMemory.h).
//
// Run: cmake --preset bench && cmake --build --preset bench -j2 --target stream_bench &&
//      build/bench/bench/stream/stream_bench [--benchmark_repetitions=5]
// With repetitions, the ratios are of the medians.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "StreamFiles.h"
#include "StreamMemory.h"
#include "StreamWalks.h"

namespace {

constexpr long long kFlushEvery = 10000;

TempFolder& Folder() {
  static TempFolder folder("stream-bench");
  return folder;
}

struct ReadInput {
  std::string path;
  GeneratedFile file;
};

const ReadInput& Input() {
  static const ReadInput input = [] {
    ReadInput in;
    in.path = Folder().File("read.xml");
    const long long size = SizesFromEnvironment("BRINDLE_STREAM_READ_SIZE", "64M").front();
    if (!WriteGeneratedFile(in.path, size, in.file)) {
      std::perror(in.path.c_str());
      std::exit(1);
    }
    return in;
  }();
  return input;
}

long long FileSize(const std::string& path) {
  struct stat about;
  return stat(path.c_str(), &about) == 0 ? static_cast<long long>(about.st_size) : 0;
}

using Walk = bool (*)(const char*, WalkResult&);

// One walk of the read file per iteration; a walk that fails or sees another document than the
// one generated ends the benchmark with an error.
void BM_Read(benchmark::State& state, Walk walk, bool readsIds) {
  const ReadInput& input = Input();
  for (auto _ : state) {
    WalkResult result;
    if (!walk(input.path.c_str(), result)) {
      state.SkipWithError("the walk failed");
      break;
    }
    if (result.elements != input.file.elements || result.attributeBytes != (readsIds ? input.file.idBytes : 0)) {
      state.SkipWithError("the walk saw other elements than were written");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * input.file.bytes);
  state.counters["elements"] = static_cast<double>(input.file.elements);
}

long long WriteCount() {
  static const long long count = CountFromEnvironment("BRINDLE_STREAM_WRITE_COUNT", 10000000);
  return count;
}

void BM_WriteOurs(benchmark::State& state) {
  const std::string path = Folder().File("written-ours.xml");
  for (auto _ : state) {
    if (!WriteOursStreaming(path.c_str(), WriteCount(), kFlushEvery)) {
      state.SkipWithError("the write failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
  state.SetItemsProcessed(state.iterations() * WriteCount());
}

void BM_WriteFwrite(benchmark::State& state, bool sync) {
  const std::string path = Folder().File("written-fwrite.xml");
  for (auto _ : state) {
    if (!WriteFwrite(path.c_str(), WriteCount(), sync)) {
      state.SkipWithError("the write failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
  state.SetItemsProcessed(state.iterations() * WriteCount());
}

// Whether both writers make the same bytes for a few elements, so that the write pair compares
// like with like.
bool WritersAgree() {
  const std::string ours = Folder().File("agree-ours.xml");
  const std::string peer = Folder().File("agree-fwrite.xml");
  std::string texts[2];
  if (!WriteOursStreaming(ours.c_str(), 25, 10) || !WriteFwrite(peer.c_str(), 25, false)) return false;
  const std::string* path = &ours;
  for (std::string& text : texts) {
    if (FILE* file = std::fopen(path->c_str(), "rb")) {
      char block[4096];
      for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, got);
      std::fclose(file);
    }
    path = &peer;
  }
  return !texts[0].empty() && texts[0] == texts[1];
}

// Prints the usual table, then our throughput over the peer's for each pair of runs, from the
// median when the runs were repeated: over CPU time (the machine may be shared) and over wall
// time (which also counts waiting for the disk, e.g. a writer's sync).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved log stays plain text.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string& name = run.run_name.function_name;
      auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end() || (!median && rates.count(name) && rates[name].median)) continue;
      const double cpu = run.GetAdjustedCPUTime();
      const double real = run.GetAdjustedRealTime();
      if (cpu <= 0 || real <= 0) continue;
      rates[name] = {rate->second.value, rate->second.value * cpu / real, median};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const char* const pairs[][3] = {
        {"read: ours streaming / expat", "read/ours_streaming", "read/expat"},
        {"read: ours streaming / libxml2 reader", "read/ours_streaming", "read/libxml2_reader"},
        {"read: ours streaming / ours whole document", "read/ours_streaming", "read/ours_whole_document"},
        {"write: ours streaming / fwrite", "write/ours_streaming", "write/fwrite"},
        {"write: ours streaming / fwrite + fsync", "write/ours_streaming", "write/fwrite_fsync"},
    };
    std::printf("\n%-44s %16s %16s\n", "throughput, ours / peer", "over CPU time", "over wall time");
    for (const auto& pair : pairs) {
      if (!rates.count(pair[1]) || !rates.count(pair[2])) continue;
      const Rate& ours = rates[pair[1]];
      const Rate& peer = rates[pair[2]];
      std::printf("%-44s %16.2f %16.2f\n", pair[0], ours.cpu / peer.cpu, ours.wall / peer.wall);
    }
  }

 private:
  // Bytes per second of one benchmark.
  struct Rate {
    double cpu = 0;
    double wall = 0;
    bool median = false;  // from the median of repeated runs
  };
  std::map<std::string, Rate> rates;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--memory") == 0) return RunMemoryMeasurement();
  benchmark::RegisterBenchmark("read/ours_streaming", BM_Read, WalkOursStreaming, true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("read/expat", BM_Read, WalkExpat, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("read/libxml2_reader", BM_Read, WalkLibxml2Reader, true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("read/ours_whole_document", BM_Read, WalkOursWholeDocument, true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("write/ours_streaming", BM_WriteOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("write/fwrite", BM_WriteFwrite, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("write/fwrite_fsync", BM_WriteFwrite, true)->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("fwrite writes the same bytes as our streaming writer: %s\n", WritersAgree() ? "yes" : "no");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
