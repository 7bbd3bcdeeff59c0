// kitrunner built with an operator new that fails on demand (FailingAllocation.h), applying a
// kit with stand-in children on the simulated machine: whichever allocation fails, the
// program ends with status 0 (its flow ran) or 1 (an allocation failed), never with an abort.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "FailurePoints.h"
#include "KitMachine.h"

namespace kittest {
namespace {

void WriteProgram(const std::string& hostPath, const std::string& script) {
  std::filesystem::create_directories(hostPath.substr(0, hostPath.rfind('/')));
  testsupport::WriteFile(hostPath, "#!/bin/sh\n" + script);
  chmod(hostPath.c_str(), 0755);
}

class KitRunnerAllocationTest : public KitMachineTest {
 protected:
  void Arrange() {
    CreateKitMachine(64);
    WriteProgram(Host(kKitRoot) + "/Bin/drvsetup.exe", "exit 0\n");
    for (const char* folder : {"BRD32", "BRD64"}) WriteProgram(Host(kKitRoot) + "/Bin/" + folder + "/winsetup.exe", "exit 0\n");
  }
  testsupport::ProcessResult Run(const std::map<std::string, std::string>& environment) {
    std::map<std::string, std::string> all = environment;
    all["WINPLAT_MACHINE"] = m_dir.path();
    all["LSAN_OPTIONS"] = testsupport::kKnownLeaksOption;
    return testsupport::RunProcess({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", Host(kKitRoot), KITRUNNER_FAILING_PROGRAM},
                                   "\n", all);
  }
};

TEST_F(KitRunnerAllocationTest, FailingAllocationsEndWithStatusOne) {
  testsupport::TempDir scratch;
  const std::string countFile = scratch.File("count");
  Arrange();
  ASSERT_EQ(Run({{"BRINDLE_ALLOCATION_COUNT", countFile}}).exitCode, 0);
  const unsigned long total = testsupport::AllocationCount(countFile);
  ASSERT_GT(total, 0u);
  int failed = 0;
  for (unsigned long n : testsupport::FailurePoints(total, 40)) {
    Arrange();
    const testsupport::ProcessResult result = Run({{"BRINDLE_FAIL_ALLOCATION", std::to_string(n)}});
    EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1)
        << "allocation " << n << ": status " << result.exitCode << "\n" << result.err;
    if (result.exitCode == 1) ++failed;
  }
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace kittest
