// CDeviceIO's binding and connection against the printer simulator: loading, Open with its
// retries and limit, Close, Terminate, power state and liveness.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ResultCodes.h"
#include "SimulatorFixture.h"

namespace {

// Ends with a newline so that tests can append further lines, which then belong to USB1 until
// another "printer" line begins.
constexpr char kPrinter[] = "printer USB1\nmodel QL-R55IV\ndevice-id 32\n";

class DeviceIOTest : public SimulatorTest {
 protected:
  // Tests call this after writing the scenario. Its ASSERT returns from Load only, so a test goes
  // on after a failed load.
  void Load() { ASSERT_EQ(m_device->Initialize(LibraryPath().c_str()), ResultCode::kOk); }
};

// Both failures leave the object unbound, which the Open at the end shows: it is refused with
// kGeneralFailure.
TEST_F(DeviceIOTest, InitializeRejectsNullAndUnloadablePaths) {
  EXPECT_EQ(m_device->Initialize(nullptr), ResultCode::kBadArgument);
  EXPECT_EQ(m_device->Initialize(m_state.File("missing.so").c_str()), ResultCode::kLibraryUnavailable);
  EXPECT_EQ(m_device->Open(0, "USB1"), ResultCode::kGeneralFailure);
}

class MissingEntryPointTest : public SimulatorTest, public ::testing::WithParamInterface<const char*> {};

// One missing function must undo the whole binding. The variant without BR_Close, for example,
// still exports BR_IsPortAlive, yet the liveness call has to answer as if no library had been
// loaded.
TEST_P(MissingEntryPointTest, LibraryWithoutOneEntryPointIsRefusedAndLeftUnloaded) {
  WriteScenario(kPrinter);
  const std::string variant = std::string("printersim-without-") + GetParam();
  EXPECT_EQ(m_device->Initialize(LibraryPath(variant).c_str()), ResultCode::kLibraryUnavailable);
  EXPECT_EQ(m_device->Open(0, "USB1"), ResultCode::kGeneralFailure);
  EXPECT_EQ(m_device->IsPortAlive("USB1"), ResultCode::kNoLivenessCheck);
  EXPECT_EQ(m_device->GetPortPower(), CDeviceIO::kPowerOff);
}

INSTANTIATE_TEST_SUITE_P(EveryEntryPoint, MissingEntryPointTest,
                         ::testing::Values("BR_Open", "BR_Close", "BR_Lock", "BR_Unlock", "BR_Send",
                                           "BR_RegisterCallback", "BR_UnRegisterCallback", "BR_GetProperty",
                                           "BR_SetProperty", "BR_IsPortAlive"));

// Two "not yet" answers mean two waits of 100 ms on the virtual clock, hence 200, and three
// BR_Open calls. The callback is registered once, after the attempt that succeeded.
TEST_F(DeviceIOTest, OpenRetriesWhileNotYetPossibleThenRegistersTheCallback) {
  WriteScenario(std::string(kPrinter) + "open-not-yet 2\n");
  Load();
  EXPECT_EQ(m_device->Open(7, "USB1"), ResultCode::kOk);
  EXPECT_EQ(m_clock.Elapsed(), 200u);
  const std::vector<std::string> opens = JournalOf("BR_Open");
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_NE(opens[0].find("id=USB1 mode=7 handle=0 rc=0x40000004"), std::string::npos) << opens[0];
  EXPECT_NE(opens[2].find("rc=0x0"), std::string::npos) << opens[2];
  EXPECT_EQ(JournalOf("BR_RegisterCallback").size(), 1u);
}

// Attempts fall at 0, 100, ... 120000 ms, which makes 1201. The limit has to be exceeded, not just
// reached, so the device waits once more and gives up at no more than 120100 ms. The clock is
// declared before the device that points to it and so outlives it.
TEST_F(DeviceIOTest, OpenGivesUpAfter120SecondsOfNotYet) {
  VirtualClock fast(0);
  CDeviceIO device(&fast);
  WriteScenario(std::string(kPrinter) + "open-not-yet 1000000\n");
  ASSERT_EQ(device.Initialize(LibraryPath().c_str()), ResultCode::kOk);
  EXPECT_EQ(device.Open(0, "USB1"), ResultCode::kNoConnection);
  EXPECT_GT(fast.Elapsed(), 120000u);
  EXPECT_LE(fast.Elapsed(), 120100u);
  EXPECT_EQ(JournalOf("BR_Open").size(), 1201u);
  EXPECT_TRUE(JournalOf("BR_RegisterCallback").empty());
}

// "OTHER" is not in the scenario, yet opening it succeeds: with a connection open, Open returns
// before it uses the identifier. The result therefore does not prove that the named printer is the
// connected one.
TEST_F(DeviceIOTest, OpenOnAnOpenConnectionDoesNothing) {
  WriteScenario(kPrinter);
  Load();
  ASSERT_EQ(m_device->Open(0, "USB1"), ResultCode::kOk);
  EXPECT_EQ(m_device->Open(0, "USB1"), ResultCode::kOk);
  EXPECT_EQ(m_device->Open(0, "OTHER"), ResultCode::kOk);
  EXPECT_EQ(JournalOf("BR_Open").size(), 1u);
}

// The fault applies once, so the second refusal comes from the object and not from the simulator.
// The null identifier still gives kBadArgument, which shows that arguments are checked before the
// connection's state.
TEST_F(DeviceIOTest, FailedOpenPassesTheCodeOnAndBlocksAnotherOpen) {
  WriteScenario(kPrinter);
  WriteFaults({"BR_Open 0x80000007 id=USB1 times=1"});
  Load();
  EXPECT_EQ(m_device->Open(0, "USB1"), 0x80000007u);
  EXPECT_EQ(m_device->Open(0, "USB1"), ResultCode::kGeneralFailure);
  EXPECT_EQ(m_device->Open(0, nullptr), ResultCode::kBadArgument);
}

// BR_Open itself succeeds here; a caller sees the registration's code as the result of Open.
TEST_F(DeviceIOTest, OpenReturnsTheRegistrationResult) {
  WriteScenario(kPrinter);
  WriteFaults({"BR_RegisterCallback 0x80000005"});
  Load();
  EXPECT_EQ(m_device->Open(0, "USB1"), 0x80000005u);
}

// The second Close must not reach the library, as the single BR_UnRegisterCallback and BR_Close
// entries show. Opening a different printer then proves that no trace of USB1 blocks the object.
TEST_F(DeviceIOTest, CloseEmptiesTheIdentifierSoTheObjectOpensAgain) {
  WriteScenario(std::string(kPrinter) + "printer USB2\nmodel B\n");
  Load();
  ASSERT_EQ(m_device->Open(0, "USB1"), ResultCode::kOk);
  m_device->Close();
  m_device->Close();
  ASSERT_EQ(m_device->Open(0, "USB2"), ResultCode::kOk);
  EXPECT_EQ(JournalOf("BR_UnRegisterCallback").size(), 1u);
  EXPECT_EQ(JournalOf("BR_Close").size(), 1u);
  EXPECT_EQ(JournalOf("BR_Open").size(), 2u);
}

// Terminate closes the open connection itself, without a Close before it. Afterwards the object
// answers like one that was never initialized.
TEST_F(DeviceIOTest, TerminateClosesUnloadsAndMayBeRepeated) {
  WriteScenario(kPrinter);
  Load();
  ASSERT_EQ(m_device->Open(0, "USB1"), ResultCode::kOk);
  m_device->Terminate();
  m_device->Terminate();
  EXPECT_EQ(JournalOf("BR_Close").size(), 1u);
  EXPECT_EQ(m_device->IsPortAlive("USB1"), ResultCode::kNoLivenessCheck);
  EXPECT_EQ(m_device->Open(0, "USB1"), ResultCode::kGeneralFailure);
  std::string model;
  unsigned int deviceId = 0;
  EXPECT_EQ(m_device->GetDeviceInfo(&model, &deviceId), ResultCode::kGeneralFailure);
}

// The two power values are handed out by successive reads, offline (1) and then online (0). The
// call before Load reaches no device and uses up neither. Once reading fails, the answer is off,
// not the last state known.
TEST_F(DeviceIOTest, PowerStateIsReadFromTheDeviceOrOffWhenUnreadable) {
  WriteScenario(std::string(kPrinter) + "power 1 0\n");
  EXPECT_EQ(m_device->GetPortPower(), CDeviceIO::kPowerOff);
  Load();
  ASSERT_EQ(m_device->Open(0, "USB1"), ResultCode::kOk);
  EXPECT_EQ(m_device->GetPortPower(), CDeviceIO::kPowerOffline);
  EXPECT_EQ(m_device->GetPortPower(), CDeviceIO::kPowerOnline);
  WriteFaults({"BR_GetProperty 0x80000001"});
  EXPECT_EQ(m_device->GetPortPower(), CDeviceIO::kPowerOff);
}

// GONE is listed but not present, NOWHERE is not listed at all. Both are checked only for not
// being kOk, so the test does not depend on which code the library gives.
TEST_F(DeviceIOTest, LivenessOfOtherConnectionsNeedsNoOpenConnection) {
  WriteScenario(std::string(kPrinter) + "printer GONE\npresent no\n");
  EXPECT_EQ(m_device->IsPortAlive("USB1"), ResultCode::kNoLivenessCheck);
  Load();
  EXPECT_EQ(m_device->IsPortAlive("USB1"), ResultCode::kOk);
  EXPECT_NE(m_device->IsPortAlive("GONE"), ResultCode::kOk);
  EXPECT_NE(m_device->IsPortAlive("NOWHERE"), ResultCode::kOk);
  EXPECT_EQ(m_device->IsPortAlive(nullptr), ResultCode::kBadArgument);
  EXPECT_TRUE(JournalOf("BR_Open").empty());
}

// Each call lacks one thing: the context, a length, the bytes, or a known event code. All of them
// return 0, and the object needs no loaded library for this.
TEST_F(DeviceIOTest, CallbackWithoutContextOrBytesChangesNothing) {
  unsigned char byte = 0x20;
  EXPECT_EQ(CDeviceIO::PnPPortConnectorEvent(CDeviceIO::kReceivedData, 0, nullptr, 1, &byte, nullptr), 0u);
  EXPECT_EQ(m_device->PortConnectorEvent(CDeviceIO::kReceivedData, 0, nullptr, 0, &byte), 0u);
  EXPECT_EQ(m_device->PortConnectorEvent(CDeviceIO::kReceivedData, 0, nullptr, 1, nullptr), 0u);
  EXPECT_EQ(m_device->PortConnectorEvent(0x20000000, 0, nullptr, 1, &byte), 0u);
}

// Chatter keeps the delivery thread calling back; after Close returns, no callback may reach
// the object, which is destroyed at once (ASan and TSan report a late callback).
TEST_F(DeviceIOTest, NoCallbackReachesTheObjectAfterClose) {
  WriteScenario(std::string(kPrinter) + "chatter 1 14 00 00 0F\n");
  for (int round = 0; round < 5; ++round) {
    auto device = std::make_unique<CDeviceIO>(&m_clock);
    ASSERT_EQ(device->Initialize(LibraryPath().c_str()), ResultCode::kOk);
    ASSERT_EQ(device->Open(0, "USB1"), ResultCode::kOk);
    // Gives the chatter time to start, so that Close meets a delivery thread that is already
    // calling back.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    device->Close();
    device.reset();
    // Leaves time for a late callback to hit the destroyed object within this round, where the
    // sanitizers can report it.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
}

}  // namespace
