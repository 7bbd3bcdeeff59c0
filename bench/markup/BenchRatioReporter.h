// The console report of the markup benchmarks: the usual table, then pugixml's time divided by
// ours for every pair of rows "<what>/ours/<input>" and "<what>/pugixml/<input>" (above 1: we are
// faster), with the memory each library holds for a parsed document where a row reports it
// (the counter "memory_ratio", bytes held over input bytes). With --benchmark_repetitions the
// ratio is taken between the medians of each row's repetitions, also when only the aggregates
// are reported (--benchmark_report_aggregates_only; the memory columns then stay empty).
#ifndef BRINDLE_BENCH_MARKUP_BENCHRATIOREPORTER_H_
#define BRINDLE_BENCH_MARKUP_BENCHRATIOREPORTER_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      // CPU time: the machine may be shared.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians[name] = run.GetAdjustedCPUTime();
      }
      if (run.run_type != Run::RT_Iteration) continue;
      times[name].push_back(run.GetAdjustedCPUTime());
      auto memory = run.counters.find("memory_ratio");
      if (memory != run.counters.end()) memoryRatios[name] = memory->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& entry : times) medians.emplace(entry.first, Median(entry.second));  // keeps a reported median
    std::printf("\n%-40s %14s %16s %16s\n", "benchmark", "pugixml/ours", "ours mem/input", "pugi mem/input");
    for (const auto& entry : medians) {
      const std::string& name = entry.first;
      size_t at = name.find("/ours/");
      if (at == std::string::npos) continue;
      std::string pugiName = name.substr(0, at) + "/pugixml/" + name.substr(at + 6);
      auto pugi = medians.find(pugiName);
      if (pugi == medians.end()) continue;
      std::string label = name.substr(0, at) + "/" + name.substr(at + 6);
      std::printf("%-40s %14.2f", label.c_str(), pugi->second / entry.second);
      if (memoryRatios.count(name)) std::printf(" %16.2f %16.2f", memoryRatios[name], memoryRatios[pugiName]);
      std::printf("\n");
    }
  }

 private:
  static double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }

  std::map<std::string, std::vector<double>> times;  // each row's single runs
  std::map<std::string, double> medians;              // each row's median, reported or taken from its runs
  std::map<std::string, double> memoryRatios;
};

#endif  // BRINDLE_BENCH_MARKUP_BENCHRATIOREPORTER_H_
