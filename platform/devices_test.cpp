// Tests of the OEM helper device, volume opens, the hardware flags and the simulated bus.
#include "platform/devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/testing/test_machine.h"

namespace {

// Runs the device, volume and port calls of kyr against a test machine and compares return codes
// and answer bytes with literal values. A test first builds a HardwareConfig and hands it to
// SetHardwareConfig, then opens a handle or works ports, since the answers are looked up in the
// machine at the moment of each call. The port tests add a layer that saves and restores two bus
// registers, because the simulated bus is one object that outlives each fixture. The last test
// swaps that bus for a recording one and must put it back before it ends.
class DeviceTest : public ::testing::Test {
protected:
    DeviceTest() : machine(Options()) {}

    // Static, because the constructor calls it while `machine` is still being built. The four
    // drives cover both answers to the removable question and, with A:, a drive whose open must
    // fail as not ready.
    static kyr::testing::TestMachineOptions Options() {
        kyr::testing::TestMachineOptions options;
        options.drives = {{'C', "fixed", true, ""},
                          {'A', "removable", false, ""},
                          {'B', "removable", true, ""},
                          {'N', "remote", true, ""}};
        return options;
    }

    // Sends one OEM helper request; the answer bytes (8 of them, preset to 0xEE) in `answer`.
    kyr::ApiRet OemRequest(uint32_t category, uint32_t function, std::vector<uint8_t>& answer) {
        kyr::HFILE device = 0;
        kyr::ApiRet rc = kyr::OpenDevice("OEMHLP$ ", &device);
        // A failed open leaves `answer` as the caller passed it, so callers must check its size
        // before looking at bytes.
        if (rc != kyr::NO_ERROR) return rc;
        // The 0xEE preset makes bytes that the request did not write stand out, such as the
        // leading zeros expected of function 0x05.
        answer.assign(8, 0xEE);
        uint8_t parameter = 0;
        rc = kyr::DeviceIoctl(device, category, function, &parameter, 1, answer.data(),
                              static_cast<uint32_t>(answer.size()));
        kyr::CloseFile(device);
        return rc;
    }

    kyr::testing::TestMachine machine;
};

// One row of the OEM helper table. An empty `answer` compares no bytes, so such a row checks the
// return code alone.
struct OemCase {
    const char* what;
    kyr::HardwareConfig hardware;
    uint32_t category;
    uint32_t function;
    kyr::ApiRet expected;
    std::vector<uint8_t> answer;   // the leading answer bytes that must match
};

// Builds a configuration from the defaults with a few fields changed, so that a table row can do
// it inline. A plain function pointer is enough because the lambdas capture nothing.
kyr::HardwareConfig Hardware(void (*set)(kyr::HardwareConfig&)) {
    kyr::HardwareConfig hardware;
    set(hardware);
    return hardware;
}

TEST_F(DeviceTest, OemHelperAnswersFromTheHardwareKeys) {
    const OemCase cases[] = {
        {"firmware word at offset 6", Hardware([](kyr::HardwareConfig& h) { h.firmwareWord = 0x1234; }),
         0x80, 0x05, kyr::NO_ERROR, {0, 0, 0, 0, 0, 0, 0x34, 0x12}},
        {"no firmware word", kyr::HardwareConfig{}, 0x80, 0x05, kyr::ERROR_INVALID_FUNCTION, {}},
        {"adapter class", Hardware([](kyr::HardwareConfig& h) { h.adapterBits = 0x0C; }), 0x80, 0x07,
         kyr::NO_ERROR, {0x0C}},
        {"no adapter class", kyr::HardwareConfig{}, 0x80, 0x07, kyr::ERROR_INVALID_FUNCTION, {}},
        {"super VGA", Hardware([](kyr::HardwareConfig& h) {
             h.svgaVendor = 3;
             h.svgaChip = 0x20;
             // Above 16 bits on purpose, so that both halves show: the low word 0x0400 gives 00 04
             // at offset 4, the high word 0x0001 gives 01 00 at offset 6.
             h.svgaMemory = 0x10400;
         }),
         0x80, 0x08, kyr::NO_ERROR, {3, 0, 0x20, 0, 0x00, 0x04, 0x01, 0x00}},
        {"no super VGA", kyr::HardwareConfig{}, 0x80, 0x08, kyr::ERROR_INVALID_FUNCTION, {}},
        {"unknown function", Hardware([](kyr::HardwareConfig& h) { h.adapterBits = 0x0C; }), 0x80, 0x09,
         kyr::ERROR_INVALID_FUNCTION, {}},
        {"disk category", kyr::HardwareConfig{}, 0x08, 0x20, kyr::ERROR_INVALID_CATEGORY, {}},
        {"unknown category", kyr::HardwareConfig{}, 0x81, 0x05, kyr::ERROR_INVALID_CATEGORY, {}},
    };
    for (const OemCase& test : cases) {
        kyr::SetHardwareConfig(test.hardware);
        std::vector<uint8_t> answer;
        EXPECT_EQ(OemRequest(test.category, test.function, answer), test.expected) << test.what;
        // Must stop the test when it fails: the next statement would otherwise form an iterator
        // beyond the end of a shorter vector.
        ASSERT_GE(answer.size(), test.answer.size());
        EXPECT_EQ(std::vector<uint8_t>(answer.begin(), answer.begin() + test.answer.size()), test.answer)
            << test.what;
    }
}

TEST_F(DeviceTest, OemHelperOpensOnlyWhenTheMachineHasIt) {
    kyr::HFILE device = 0;
    // Lower case and without the padding blank: the name is compared without regard to case, after
    // trailing blanks are dropped.
    EXPECT_EQ(kyr::OpenDevice("oemhlp$", &device), kyr::NO_ERROR);
    kyr::CloseFile(device);
    EXPECT_EQ(kyr::OpenDevice("SCREEN$ ", &device), kyr::ERROR_OPEN_FAILED);
    kyr::HardwareConfig hardware;
    hardware.oemhlp = false;
    kyr::SetHardwareConfig(hardware);
    EXPECT_EQ(kyr::OpenDevice("OEMHLP$ ", &device), kyr::ERROR_OPEN_FAILED);
}

// The type alone decides the answer: the remote drive N: counts as fixed and gives 1. "b:" also
// checks that the letter is raised to upper case before the lookup.
TEST_F(DeviceTest, VolumesAnswerWhetherTheirMediumIsRemovable) {
    const struct {
        const char* drive;
        kyr::ApiRet open;
        uint8_t answer;
    } cases[] = {
        {"C:", kyr::NO_ERROR, 1},
        {"b:", kyr::NO_ERROR, 0},
        {"N:", kyr::NO_ERROR, 1},
        {"A:", kyr::ERROR_NOT_READY, 0},
        {"Z:", kyr::ERROR_INVALID_DRIVE, 0},
        {"C", kyr::ERROR_INVALID_DRIVE, 0},
    };
    for (const auto& test : cases) {
        kyr::HFILE volume = 0;
        ASSERT_EQ(kyr::OpenVolume(test.drive, &volume), test.open) << test.drive;
        // A refused open gives no handle, so there is nothing to ask or close.
        if (test.open != kyr::NO_ERROR) continue;
        uint8_t parameter = 0, answer = 0xEE;
        EXPECT_EQ(kyr::DeviceIoctl(volume, 8, 0x20, &parameter, 1, &answer, 1), kyr::NO_ERROR);
        EXPECT_EQ(answer, test.answer) << test.drive;
        EXPECT_EQ(kyr::DeviceIoctl(volume, 8, 0x21, &parameter, 1, &answer, 1), kyr::ERROR_INVALID_FUNCTION);
        EXPECT_EQ(kyr::DeviceIoctl(volume, 0x80, 0x05, nullptr, 0, &answer, 1), kyr::ERROR_INVALID_CATEGORY);
        kyr::CloseFile(volume);
    }
}

TEST_F(DeviceTest, ClosedDeviceHandleReusedForAFileIsNoDevice) {
    kyr::HardwareConfig hardware;
    // With this key set, a live device would answer function 0x07, so the errors below can only
    // come from the handle check.
    hardware.adapterBits = 0x08;
    kyr::SetHardwareConfig(hardware);
    kyr::HFILE device = 0;
    ASSERT_EQ(kyr::OpenDevice("OEMHLP$ ", &device), kyr::NO_ERROR);
    ASSERT_EQ(kyr::CloseFile(device), kyr::NO_ERROR);
    machine.WriteFile("C:\\PLAIN.TXT", "x");
    int file = open(machine.HostPath("C:\\PLAIN.TXT").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(file, static_cast<int>(device));   // the host hands out the lowest free number
    uint8_t answer = 0;
    // The number is still recorded as a device, but the file's device and inode differ from those
    // noted at open; the record is dropped and the call refused.
    EXPECT_EQ(kyr::DeviceIoctl(device, 0x80, 0x07, nullptr, 0, &answer, 1), kyr::ERROR_INVALID_FUNCTION);
    close(file);
    // Now the descriptor itself is closed, so fstat fails and the error changes to an invalid
    // handle.
    EXPECT_EQ(kyr::DeviceIoctl(device, 0x80, 0x07, nullptr, 0, &answer, 1), kyr::ERROR_INVALID_HANDLE);
}

TEST_F(DeviceTest, HardwareConfigurationFlagsComeFromTheMachine) {
    kyr::HardwareConfig hardware;
    hardware.hwConfigFlags = 0x04;
    kyr::SetHardwareConfig(hardware);
    uint32_t flags = 0;
    ASSERT_EQ(kyr::QueryHwConfigFlags(&flags), kyr::NO_ERROR);
    EXPECT_EQ(flags, 0x04u);
}

// The bus tests leave both setup registers as they found them.
class BusTest : public DeviceTest {
protected:
    void SetUp() override {
        // Both registers read back the last byte written, which is what makes saving them
        // possible. The index and echo registers are not saved; the tests write those before
        // reading them.
        savedBoard = bus().InByte(0x94);
        savedSlot = bus().InByte(0x96);
    }
    void TearDown() override {
        bus().OutByte(0x94, savedBoard);
        bus().OutByte(0x96, savedSlot);
    }
    static kyr::PortIo& bus() { return kyr::Ports(); }

    // The display id through index 0x52 of the register block of `instance`.
    static uint8_t DisplayId(uint8_t instance) {
        // Blocks lie 16 ports apart: instance 2 starts at 0x2120, with its index port at 0x212A
        // and data port at 0x212B.
        uint16_t block = static_cast<uint16_t>(0x2100 + 16 * instance);
        bus().OutByte(static_cast<uint16_t>(block + 0x0A), 0x52);
        // A missing block reads 0xFF, which the mask turns into 0x0F.
        return bus().InByte(static_cast<uint16_t>(block + 0x0B)) & 0x0F;
    }

    uint8_t savedBoard = 0;
    uint8_t savedSlot = 0;
};

TEST_F(BusTest, XgaOnTheSystemBoardAnswersInBoardSetupMode) {
    kyr::HardwareConfig hardware;
    // Slot value 8 stands for the system board; 0 to 7 are the slots that port 0x96 selects with 8
    // to 15.
    hardware.xgaSlot = 8;
    hardware.xgaId = 0x8FDA;
    hardware.xgaDisplayId = 10;
    kyr::SetHardwareConfig(hardware);

    bus().OutByte(0x96, 0);
    bus().OutByte(0x94, 0xFF);
    EXPECT_EQ(bus().InWord(0x100), 0xFFFF);
    bus().OutByte(0x94, 0xDF);
    EXPECT_EQ(bus().InByte(0x94), 0xDF);
    EXPECT_EQ(bus().InWord(0x100), 0x8FDA);
    EXPECT_EQ((bus().InByte(0x102) >> 1) & 0x07, 0);
    EXPECT_EQ(DisplayId(0), 10);
    // The slots hold nothing.
    bus().OutByte(0x94, 0xFF);
    // Port 0x94 had to leave 0xDF first, since board setup takes precedence over any slot
    // selection.
    for (uint8_t select = 8; select <= 15; ++select) {
        bus().OutByte(0x96, select);
        EXPECT_EQ(bus().InWord(0x100), 0xFFFF) << int(select);
    }
}

TEST_F(BusTest, XgaInASlotAnswersWhenItsSlotIsSelected) {
    kyr::HardwareConfig hardware;
    hardware.xgaSlot = 3;
    hardware.xgaId = 0x8FD9;
    hardware.xgaInstance = 2;
    hardware.xgaDisplayId = 13;
    kyr::SetHardwareConfig(hardware);

    bus().OutByte(0x94, 0xDF);
    EXPECT_EQ(bus().InWord(0x100), 0xFFFF);   // the board's own video is no adapter
    bus().OutByte(0x94, 0xFF);
    for (uint8_t select = 8; select <= 15; ++select) {
        bus().OutByte(0x96, select);
        EXPECT_EQ(bus().InByte(0x96), select);
        EXPECT_EQ(bus().InWord(0x100), select == 8 + 3 ? 0x8FD9 : 0xFFFF) << int(select);
    }
    // The loop left 15 selected. Selecting 11 again makes port 0x102 answer 2 << 1 = 4, from which
    // the shift below recovers instance 2.
    bus().OutByte(0x96, 8 + 3);
    uint8_t instance = (bus().InByte(0x102) >> 1) & 0x07;
    EXPECT_EQ(instance, 2);
    EXPECT_EQ(DisplayId(instance), 13);
    EXPECT_EQ(DisplayId(0), 0x0F);   // no register block at instance 0
    bus().OutByte(0x96, 0);
    EXPECT_EQ(bus().InWord(0x100), 0xFFFF);
}

TEST_F(BusTest, Adapter8514EchoesAndReportsItsStatus) {
    kyr::HardwareConfig hardware;
    hardware.adapter8514 = true;
    hardware.status8514 = 0xA0;
    kyr::SetHardwareConfig(hardware);
    EXPECT_EQ(bus().InByte(0x9AE9), 0);
    bus().OutWord(0x92E8, 0x5555);
    EXPECT_EQ(bus().InWord(0x92E8), 0x5555);
    // Unequal bytes show that each half of the echo lands in its own place, which 0x5555 could
    // not.
    bus().OutWord(0x92E8, 0x1234);
    EXPECT_EQ(bus().InWord(0x92E8), 0x1234);
    EXPECT_EQ(bus().InByte(0x42E8), 0xA0);

    kyr::SetHardwareConfig(kyr::HardwareConfig{});
    EXPECT_EQ(bus().InByte(0x9AE9), 0xFF);
    // Without the adapter the write is dropped, and both byte reads give 0xFF.
    bus().OutWord(0x92E8, 0x5555);
    EXPECT_EQ(bus().InWord(0x92E8), 0xFFFF);
    EXPECT_EQ(bus().InByte(0x42E8), 0xFF);
    EXPECT_EQ(bus().InWord(0x3C0), 0xFFFF);
}

// Notes the port of each write and drops the value; a word write is one entry, not split into two
// bytes.
class RecordingPorts : public kyr::PortIo {
public:
    uint8_t InByte(uint16_t port) override { return static_cast<uint8_t>(port); }
    uint16_t InWord(uint16_t port) override { return port; }
    void OutByte(uint16_t port, uint8_t) override { written.push_back(port); }
    void OutWord(uint16_t port, uint16_t) override { written.push_back(port); }
    void IoDelay() override {}
    void DisableInterrupts() override {}
    void EnableInterrupts() override {}
    std::vector<uint16_t> written;
};

TEST(SetPorts, PutsAnotherPortInterfaceInPlaceUntilRestored) {
    RecordingPorts recording;
    kyr::PortIo* simulated = kyr::SetPorts(&recording);
    EXPECT_EQ(&kyr::Ports(), &recording);
    kyr::Ports().OutByte(0x94, 0xDF);
    EXPECT_EQ(recording.written, std::vector<uint16_t>{0x94});
    // Restoring is needed before `recording` goes out of scope, as the port pointer would
    // otherwise outlive it. The checks before this are EXPECTs, so their failure does not skip it.
    EXPECT_EQ(kyr::SetPorts(nullptr), &recording);
    EXPECT_EQ(&kyr::Ports(), simulated);
}

}  // namespace
