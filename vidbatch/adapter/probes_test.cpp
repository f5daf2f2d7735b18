// Tests of the drive-kind table, the volume-label check and display detection on a machine
// whose [hardware] keys describe the adapter bus and the OEM helper device.
#include "vidbatch/adapter/probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/testing/test_machine.h"
#include "vidbatch/adapter/adapter_types.h"
#include "vidbatch/adapter/port_probes.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"

namespace {

using kyr::testing::TestDrive;
using kyr::testing::TestMachine;
using kyr::testing::TestMachineOptions;

// Builds one drive for each situation the two drive tests need: a removable drive without and with
// a medium, a fixed drive, a remote drive that is ready and one that is not. Letters left out,
// such as D and Z, are the unused ones. B is the one drive with a label here; C gets its own
// through a file in the label test.
TestMachineOptions DriveOptions() {
    TestMachineOptions options;
    options.drives = {
        {'A', "removable", false, ""},
        {'B', "removable", true, "DISK 1"},
        {'C', "fixed", true, ""},
        {'N', "remote", true, ""},
        {'R', "remote", false, ""},
    };
    return options;
}

TEST(DriveKinds, EachLetterGetsItsKind) {
    TestMachine machine(DriveOptions());
    // Every entry starts as garbage, so D and Z read 0 only if BuildDriveKindTable writes the
    // unused letters too instead of relying on a zeroed table.
    std::fill(std::begin(ausDriveKind), std::end(ausDriveKind), 0xFFFF);
    ASSERT_TRUE(BuildDriveKindTable());
    const struct {
        char letter;
        uint16_t kind;
    } cases[] = {
        {'A', DRIVE_PRESENT | DRIVE_REMOVABLE},   // removable, no medium
        {'B', DRIVE_PRESENT | DRIVE_REMOVABLE},   // removable with a diskette
        {'C', DRIVE_PRESENT},
        {'N', DRIVE_PRESENT | DRIVE_REMOTE},
        {'R', DRIVE_PRESENT | DRIVE_REMOVABLE},   // remote, not ready: counts as removable
        {'D', 0},                                  // unused letter
        {'Z', 0},
    };
    // The letter is turned into the table index by its distance from A: C is 2, Z is 25, the last
    // of the 26 entries.
    for (const auto& c : cases) EXPECT_EQ(ausDriveKind[c.letter - 'A'], c.kind) << c.letter;
    EXPECT_TRUE(kyr::CriticalErrorsEnabled()) << "the prompts are switched on again";
}

TEST(VolumeLabel, ComparedWithoutRegardToCase) {
    TestMachine machine(DriveOptions());
    // C has an empty label in DriveOptions, so a match can only come from this file. The text ends
    // in a newline, which must not count as part of the label for BOOT DISK to match.
    machine.WriteFile("C:\\.label", "Boot Disk\n");
    EXPECT_EQ(CheckVolumeLabel("disk 1", 'B'), 0);
    EXPECT_EQ(CheckVolumeLabel("DISK 1", 'B'), 0);
    EXPECT_EQ(CheckVolumeLabel("BOOT DISK", 'C'), 0) << "the .label file wins";
    EXPECT_NE(CheckVolumeLabel("DISK 2", 'B'), 0);
    // A mere prefix of the real label "DISK 1" has to fail, so the whole label must be compared.
    EXPECT_NE(CheckVolumeLabel("DISK", 'B'), 0);
    EXPECT_NE(CheckVolumeLabel("DISK 1", 'A'), 0) << "no diskette in the drive";
    // The same empty drive fails one line earlier with a label given; with null the result is 0
    // whatever state the drive is in.
    EXPECT_EQ(CheckVolumeLabel(nullptr, 'A'), 0) << "no label asked for";
    EXPECT_TRUE(kyr::CriticalErrorsEnabled());
}

// One adapter setup with the type and chip code expected for the primary display. The chip code is
// 0 in each case that does not end as Super VGA.
struct DetectCase {
    const char* name;
    kyr::HardwareConfig hardware;
    uint16_t type;
    uint16_t chip;
};

// Starts from a default configuration and lets the callback change it, so a case names just the
// fields that matter to it. The parameter is a plain function pointer, so the lambdas passed in
// cannot capture anything.
kyr::HardwareConfig Hardware(void (*set)(kyr::HardwareConfig&)) {
    kyr::HardwareConfig hardware;
    set(hardware);
    return hardware;
}

// Holds one simulated machine for each test and owns the type names that detection writes into the
// two global display records.
class DetectTest : public ::testing::Test {
protected:
    // TearDown frees the type names but leaves their pointers in g_state; this reset drops them
    // before the next test can detect into the same records.
    void SetUp() override { g_state = InstallState{}; }
    void TearDown() override {
        FreeMem(g_state.displayPrimary.pszTypeName);
        FreeMem(g_state.displaySecondary.pszTypeName);
    }

    // The configuration has to be in place before DetectDisplays runs the probes, and `which`
    // tells detection whether a record is the primary or the secondary. The rest of g_state is
    // kept, so a test may set the revision before calling this.
    void Detect(const kyr::HardwareConfig& hardware) {
        kyr::SetHardwareConfig(hardware);
        g_state.displayPrimary.which = 1;
        g_state.displaySecondary.which = 2;
        // A stale chip code: the cases that expect 0 pass only if detection overwrites the field
        // even when it finds no Super VGA chip.
        g_state.displayPrimary.usChipCode = 99;
        DetectDisplays();
    }

    TestMachine machine_;
};

TEST_F(DetectTest, FirstAnsweringSourceDecidesThePrimaryType) {
    const DetectCase cases[] = {
        {"XGA on the system board", Hardware([](kyr::HardwareConfig& h) {
             h.xgaSlot = 8;
             h.xgaId = 0x8FDA;
             // A usable Super VGA chip is present as well. The expected XGA with chip code 0 shows
             // that the XGA probe is asked first and ends the search.
             h.svgaVendor = 3;
             h.svgaMemory = 1024;
         }),
         ADAPTER_XGA, 0},
        {"XGA in a slot", Hardware([](kyr::HardwareConfig& h) { h.xgaSlot = 5; }), ADAPTER_XGA, 0},
        {"XGA id outside the range", Hardware([](kyr::HardwareConfig& h) {
             h.xgaSlot = 8;
             h.xgaId = 0x8FDC;
         }),
         ADAPTER_NONE, 0},
        {"8514 high-res with large memory", Hardware([](kyr::HardwareConfig& h) {
             h.adapter8514 = true;
             h.status8514 = 0xA0;   // 0x0109
         }),
         ADAPTER_8514, 0},
        {"8514 without large memory", Hardware([](kyr::HardwareConfig& h) {
             h.adapter8514 = true;
             // The class bits stay at their default, which gives None in the "nothing answers"
             // case, so the VGA result must come from the 8514 answer itself and not from a later
             // source.
             h.status8514 = 0x20;   // 0x0009
         }),
         ADAPTER_VGA, 0},
        {"8514 with a low-res monitor", Hardware([](kyr::HardwareConfig& h) {
             h.adapter8514 = true;
             h.status8514 = 0x90;   // 0x010B
         }),
         ADAPTER_VGA, 0},
        {"8514 answering 0 falls through", Hardware([](kyr::HardwareConfig& h) {
             h.adapter8514 = true;
             h.status8514 = 0x70;
             h.svgaVendor = 3;
             h.svgaMemory = 1024;
         }),
         ADAPTER_SVGA, 3},
        {"Super VGA", Hardware([](kyr::HardwareConfig& h) {
             h.svgaVendor = 10;
             h.svgaMemory = 512;
         }),
         ADAPTER_SVGA, 10},
        {"Super VGA id out of range", Hardware([](kyr::HardwareConfig& h) {
             h.svgaVendor = 11;
             h.svgaMemory = 1024;
             // 11 is one above the highest chip maker id, so the class bits decide. 0x0C holds
             // both 0x08 (VGA) and 0x04 (EGA), and the higher class wins.
             h.adapterBits = 0x0C;
         }),
         ADAPTER_VGA, 0},
        {"Super VGA id 0", Hardware([](kyr::HardwareConfig& h) {
             h.svgaVendor = 0;
             h.svgaMemory = 1024;
             h.adapterBits = 0x06;
         }),
         ADAPTER_EGA, 0},
        {"Super VGA with too little memory", Hardware([](kyr::HardwareConfig& h) {
             h.svgaVendor = 3;
             // 512 KiB was enough for chip maker 10 above; 256 KiB is not, although id 3 is valid,
             // and the class bit 0x02 then gives CGA.
             h.svgaMemory = 256;
             h.adapterBits = 0x02;
         }),
         ADAPTER_CGA, 0},
        {"class bits without a known bit", Hardware([](kyr::HardwareConfig& h) { h.adapterBits = 0x01; }),
         ADAPTER_NONE, 0},
        {"nothing answers", kyr::HardwareConfig{}, ADAPTER_NONE, 0},
        {"no OEM helper device", Hardware([](kyr::HardwareConfig& h) {
             // Both the Super VGA query and the class bits would answer here, yet the result is
             // None, because both are asked through the helper device.
             h.oemhlp = false;
             h.svgaVendor = 3;
             h.svgaMemory = 1024;
             h.adapterBits = 0x08;
         }),
         ADAPTER_NONE, 0},
    };
    for (const DetectCase& c : cases) {
        Detect(c.hardware);
        const CatalogEntry& primary = g_state.displayPrimary;
        EXPECT_EQ(primary.usAdapterType, c.type) << c.name;
        EXPECT_EQ(primary.usChipCode, c.chip) << c.name;
        ASSERT_NE(primary.pszTypeName, nullptr) << c.name;
        EXPECT_STREQ(primary.pszTypeName, AdapterType[c.type].pszName) << c.name;
        EXPECT_EQ(g_state.displaySecondary.usAdapterType, ADAPTER_NONE) << c.name;
        EXPECT_STREQ(g_state.displaySecondary.pszTypeName, "None") << c.name;
        EXPECT_EQ(g_state.displaySecondary.usChipCode, 0) << c.name;
    }
}

// The earlier revision recognised the chip makers 1 to 7 only: a later maker's adapter is
// found by the adapter-class query.
TEST_F(DetectTest, EarlierRevisionKnowsTheChipMakersOneToSeven) {
    // Holds the expectations for the earlier revision only; the later one must give Super VGA with
    // the maker's own id for all four makers.
    struct Case {
        uint16_t vendor;
        uint16_t earlierType;
        uint16_t earlierChip;
    };
    const Case cases[] = {{1, ADAPTER_SVGA, 1}, {7, ADAPTER_SVGA, 7}, {8, ADAPTER_VGA, 0}, {10, ADAPTER_VGA, 0}};
    for (const Case& c : cases) {
        kyr::HardwareConfig hardware;
        hardware.svgaVendor = c.vendor;
        hardware.svgaMemory = 1024;
        // This class bit stands for VGA and is what a refused chip maker falls back to: maker 8
        // gives VGA with chip code 0 in the earlier revision, but Super VGA with chip code 8 in
        // the later one.
        hardware.adapterBits = 0x08;
        for (uint32_t revision : {REVISION_EARLIER, REVISION_LATER}) {
            g_state.ulRevision = revision;
            Detect(hardware);
            const bool earlier = revision == REVISION_EARLIER;
            EXPECT_EQ(g_state.displayPrimary.usAdapterType, earlier ? c.earlierType : ADAPTER_SVGA) << c.vendor;
            EXPECT_EQ(g_state.displayPrimary.usChipCode, earlier ? c.earlierChip : c.vendor) << c.vendor;
        }
    }
}

TEST_F(DetectTest, FirmwareFlagFromTheHelperWordOrTheConfigurationFlags) {
    // A non-zero helper word is taken as it is, so 0x1234 stays 0x1234. With the word absent, zero
    // or out of reach without the helper device, the configuration flags decide: 0x04 gives 1, but
    // 0x0C gives 0 because the added bit 0x08 cancels it.
    const struct {
        std::optional<uint16_t> word;
        uint32_t hwFlags;
        bool oemhlp;
        uint32_t flag;
    } cases[] = {
        {0x1234, 0, true, 0x1234}, {std::nullopt, 0x04, true, 1}, {0, 0x04, true, 1},
        {std::nullopt, 0x0C, true, 0}, {std::nullopt, 0x08, true, 0}, {std::nullopt, 0, true, 0},
        {0x0042, 0x04, false, 1},
    };
    for (const auto& c : cases) {
        kyr::HardwareConfig hardware;
        hardware.firmwareWord = c.word;
        hardware.hwConfigFlags = c.hwFlags;
        hardware.oemhlp = c.oemhlp;
        Detect(hardware);
        EXPECT_EQ(fExtFirmware, c.flag) << "word " << c.word.value_or(0) << " flags " << c.hwFlags;
    }
}

// Calls the slot probe directly instead of through DetectDisplays, to check the raw word it
// returns. For the adapter in slot 2 both arguments, 0 and 1, must give the same word.
TEST_F(DetectTest, XgaProbeReadsTheSimulatedBus) {
    kyr::HardwareConfig hardware;
    hardware.xgaSlot = 2;
    hardware.xgaInstance = 3;
    hardware.xgaDisplayId = 11;
    kyr::SetHardwareConfig(hardware);
    EXPECT_EQ(ProbeXgaSlots(0), 0x800C);
    EXPECT_EQ(ProbeXgaSlots(1), 0x800C);
    hardware.xgaSlot = 8;
    hardware.xgaDisplayId = 14;
    kyr::SetHardwareConfig(hardware);
    EXPECT_EQ(ProbeXgaSlots(1), 0x8004);
}

}  // namespace
