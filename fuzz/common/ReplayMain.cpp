// Replays inputs through a fuzz target's entry point, for the builds without libFuzzer.
//
//   <target>_replay PATH...
//
// Every file named, and every file below every folder named (in path order), is read whole
// and passed once to LLVMFuzzerTestOneInput, after LLVMFuzzerInitialize where the target has
// one. A path that does not exist counts as an empty folder, so a target without regressions
// needs no folder. A fault ends the program as it ends the fuzzer (abort, a sanitizer report),
// after the input's path was printed to standard error; otherwise the program prints how many
// inputs it replayed and exits with 0. An unreadable file is a failure (exit status 1).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsBelow(const fs::path& path) {
  std::vector<fs::path> inputs;
  std::error_code error;
  if (fs::is_regular_file(path, error)) {
    inputs.push_back(path);
  } else if (fs::is_directory(path, error)) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, error)) {
      if (entry.is_regular_file(error)) inputs.push_back(entry.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

bool ReadWhole(const fs::path& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const fs::path& input : InputsBelow(argv[i])) {
      std::vector<uint8_t> bytes;
      if (!ReadWhole(input, &bytes)) {
        std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
        return 1;
      }
      std::fprintf(stderr, "replay: %s\n", input.c_str());
      // A block of exactly the input's length, so that a sanitizer sees any read past its end
      // (libFuzzer passes a valid pointer for an empty input too).
      std::vector<uint8_t> exact(bytes.begin(), bytes.end());
      static uint8_t empty;
      LLVMFuzzerTestOneInput(exact.empty() ? &empty : exact.data(), exact.size());
      ++replayed;
    }
  }
  std::printf("replayed %zu input(s)\n", replayed);
  return 0;
}
