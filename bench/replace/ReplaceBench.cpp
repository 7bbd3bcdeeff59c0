// Benchmarks of the plug-in's real work, run inside a sandbox like the service simulator:
//  - a class-0 DeviceReplace for a new printer against a registry of 1,000 ports and a
//    compatible-device table of 1,000 registered models (the printer simulator answers);
//  - Get and Set on a property file of 1,000 entries.
// The class-0 call includes two fixed 100 ms waits for the line to fall quiet (before the
// model query and before the extended device-ID request); the counter "beyond_waits_ms"
// reports the time per call without them.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PortStore.h"
#include "PropertyHandler.h"
#include "Sandbox.h"
#include "StandinState.h"

namespace {

// Must match the signature of the plug-in's exported DeviceReplace, since dlsym gives an untyped
// address that the compiler can't check.
typedef unsigned int (*DeviceReplaceFunction)(const char*, unsigned int, const char*, unsigned int*, char*);

const char kCommunicationLibrary[] = "/opt/norde/brindle/libbrcomm.so";
const int kPorts = 1000;
const int kModels = 1000;
const double kFixedWaitsMs = 200.0;

// Set once by main, which exits if the symbol isn't found, so the benchmark calls it without a
// check.
DeviceReplaceFunction g_deviceReplace = nullptr;

void SeedRegistryAndTable() {
  standin::PortTable table;
  for (int i = 0; i < kPorts; ++i) {
    char name[32], connection[32], model[32];
    snprintf(name, sizeof name, "PORT%04d", i);
    snprintf(connection, sizeof connection, "USB-OLD%04d", i);
    // With as many models as ports each port has its own model; the remainder matters only if
    // kPorts grows past kModels.
    snprintf(model, sizeof model, "QL-%04d", i % kModels);
    table.ports.push_back(standin::MakePort(name, 0, connection, 32, model));
  }
  // Lies above the seeded numbers, which run from 0 to 999.
  table.nextNumber = kPorts + 1;
  standin::PortStore().Replace(table);

  // Every registered model may be replaced by two others; the new printer is none of them.
  std::string text = "<xmlroot>\r\n<type value=\"32\">\r\n";
  for (int i = 0; i < kModels; ++i) {
    char entry[256];
    snprintf(entry, sizeof entry,
             "<type value=\"QL-%04d\">\r\n<property id=\"QL-%04dII\" valuetype=\"string\" value=\"\"/>\r\n"
             "<property id=\"PT-%04d\" valuetype=\"string\" value=\"\"/>\r\n</type>\r\n",
             i, i, i);
    text += entry;
  }
  text += "</type>\r\n</xmlroot>\r\n";
  // mkdir makes one level at a time, so the parent comes first.
  mkdir("/var/norde", 0775);
  mkdir("/var/norde/brindle", 0775);
  FILE* file = fopen("/var/norde/brindle/brd.devicereplace", "wb");
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);

  // The new printer shares the number 32 with the seeded ports and the table, but its connection
  // and model match no seeded entry.
  standin::WriteFileAtomically(standin::StatePath("printers"), "printer USB-NEW\nmodel QL-NEW9\ndevice-id 32\n");
}

// Times each call with its own clock as well, so that the counter covers the plug-in call alone.
// An outcome of 3 with a zero return is what counts as a created port.
void BM_ClassZeroNewPrinter(benchmark::State& state) {
  double totalMs = 0;
  for (auto _ : state) {
    unsigned int outcome = 0;
    char port[256] = "";
    const auto start = std::chrono::steady_clock::now();
    const unsigned int rc = g_deviceReplace(kCommunicationLibrary, 0, "USB-NEW", &outcome, port);
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0 || outcome != 3) state.SkipWithError("the call did not create a port");
    state.PauseTiming();
    // Takes the new port out again, untimed, so that the next call meets the same 1,000 ports and
    // USB-NEW is again unknown.
    standin::PortStore().Update([&](standin::PortTable& table) { return table.Remove(port); });
    state.ResumeTiming();
  }
  // For example, ten calls taking 2,500 ms together average 250 ms, which leaves 50 ms beyond the
  // waits.
  state.counters["beyond_waits_ms"] = totalMs / static_cast<double>(state.iterations()) - kFixedWaitsMs;
}
// Real time is used because the waits consume almost no CPU time; the fixed count keeps a run of
// such slow calls short.
BENCHMARK(BM_ClassZeroNewPrinter)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Rewrites the whole file on each call, so every run loads the same start values: KEY0000 is 0,
// KEY0999 is 999.
std::string PropertyFile() {
  const std::string path = "/var/norde/brindle/bench.setting";
  std::string text = "<xmlroot>\r\n";
  for (int i = 0; i < 1000; ++i) {
    char entry[160];
    snprintf(entry, sizeof entry, "<property id=\"KEY%04d\" valuetype=\"number\" value=\"%d\"/>\r\n", i, i);
    text += entry;
  }
  text += "</xmlroot>\r\n";
  FILE* file = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
  return path;
}

void BM_PropertyGet(benchmark::State& state) {
  CPropertyHandler store;
  store.Load(PropertyFile().c_str());
  unsigned int value = 0;
  int i = 0;
  for (auto _ : state) {
    char key[16];
    // 37 shares no factor with 1,000, so all keys are visited before one repeats: KEY0000,
    // KEY0037, KEY0074 and so on.
    snprintf(key, sizeof key, "KEY%04d", (i++ * 37) % 1000);
    benchmark::DoNotOptimize(store.Get(key, &value));
  }
}
BENCHMARK(BM_PropertyGet)->Unit(benchmark::kMicrosecond);

void BM_PropertySet(benchmark::State& state) {
  CPropertyHandler store;
  store.Load(PropertyFile().c_str());
  int i = 0;
  for (auto _ : state) {
    char key[16];
    snprintf(key, sizeof key, "KEY%04d", (i * 37) % 1000);
    // The value is the running count, so a key gets a different value on its next visit: KEY0037
    // is set to 1, then to 1001.
    benchmark::DoNotOptimize(store.Set(key, static_cast<unsigned int>(i++)));
  }
}
BENCHMARK(BM_PropertySet)->Unit(benchmark::kMicrosecond);

}  // namespace

// The order matters: the sandbox supplies the paths used afterwards, and the state variable and
// seeded files must be in place before the plug-in is loaded and called.
int main(int argc, char** argv) {
  const std::string folder = "/opt/norde/brindle";
  std::string error;
  if (!sandbox::EnterSandbox({{BRINDLE_PLUGIN_PATH, folder + "/libreplace.so", 0755},
                              {BRINDLE_STANDINS_DIR "/libportconfig.so", folder + "/libportconfig.so", 0755},
                              {BRINDLE_STANDINS_DIR "/libprintersim.so", kCommunicationLibrary, 0755}},
                             &error)) {
    fprintf(stderr, "replace_bench: cannot prepare the sandbox: %s\n", error.c_str());
    return 1;
  }
  setenv("NORDE_STANDIN_STATE", "/var/norde/standin", 1);
  SeedRegistryAndTable();
  // RTLD_NOW resolves the plug-in's functions here, so an unresolved one fails at start-up and not
  // inside a timed call.
  void* plugin = dlopen((folder + "/libreplace.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  g_deviceReplace = plugin ? reinterpret_cast<DeviceReplaceFunction>(dlsym(plugin, "DeviceReplace")) : nullptr;
  if (g_deviceReplace == nullptr) {
    fprintf(stderr, "replace_bench: cannot load the plug-in\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
