// Tests of the privileged display probes against a recording port interface that models the
// adapter bus: port sequences, values, delays and results.
#include "vidbatch/adapter/port_probes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/devices.h"

namespace {

// A small adapter bus: an XGA unit on the system board or in one slot, an optional 8514
// adapter. Every access is recorded as a line of text.
class RecordingBus : public kyr::PortIo {
public:
    int xgaSlot = -1;   // -1 none, 0..7 a slot, 8 the system board
    uint16_t xgaId = 0x8FDB;
    // Selects the register block: the probe reads it from port 0x102, shifted left by one, and
    // adds 16 per instance to 0x2100.
    uint8_t xgaInstance = 0;
    // 15 belongs to no monitor class, so an adapter left at this default is found but reports
    // class 0.
    uint8_t displayId = 15;
    bool adapter8514 = false;
    bool echo8514 = true;
    uint8_t status8514 = 0;
    std::vector<std::string> log;

    // A port that nothing answers reads as all ones. The display id appears at the data port only
    // after index 0x52 was written, so a probe that skips the index write gets 0xFF.
    uint8_t InByte(uint16_t port) override {
        uint8_t value = 0xFF;
        if (port == 0x94) value = board_;
        else if (port == 0x96) value = slot_;
        else if (port == 0x102 && XgaInSetup()) value = static_cast<uint8_t>(xgaInstance << 1);
        else if (port == Block() + 0x0B && index_ == 0x52) value = displayId;
        else if (port == 0x9AE9 && adapter8514) value = 0;
        else if (port == 0x42E8 && adapter8514) value = status8514;
        Record("in", port, value);
        return value;
    }
    uint16_t InWord(uint16_t port) override {
        uint16_t value = 0xFFFF;
        // The id is visible only while the unit is in setup mode; otherwise the probe sees 0xFFFF,
        // which lies outside the XGA id range.
        if (port == 0x100) value = XgaInSetup() ? xgaId : 0xFFFF;
        else if (port == 0x92E8 && adapter8514 && echo8514) value = echo_;
        Record("inw", port, value);
        return value;
    }
    void OutByte(uint16_t port, uint8_t value) override {
        if (port == 0x94) board_ = value;
        else if (port == 0x96) slot_ = value;
        else if (port == Block() + 0x0A) index_ = value;
        Record("out", port, value);
    }
    void OutWord(uint16_t port, uint16_t value) override {
        if (port == 0x92E8) echo_ = value;
        Record("outw", port, value);
    }
    void IoDelay() override { log.push_back("delay"); }
    void DisableInterrupts() override { log.push_back("cli"); }
    void EnableInterrupts() override { log.push_back("sti"); }

    bool Logged(const std::string& line) const {
        for (const std::string& l : log)
            if (l == line) return true;
        return false;
    }

private:
    // A unit on the system board answers while port 0x94 holds 0xDF. A unit in a slot answers only
    // when 0x94 holds something else and 0x96 selects it, slot 3 by the value 11. A probe that did
    // not restore 0x94 before the scan would therefore find no slot.
    bool XgaInSetup() const {
        if (xgaSlot == 8) return board_ == 0xDF;
        return xgaSlot >= 0 && board_ != 0xDF && slot_ == 8 + xgaSlot;
    }
    uint16_t Block() const { return static_cast<uint16_t>(0x2100 + 16 * xgaInstance); }
    // Writes upper-case hex without leading zeros, such as "out 94 DF"; the expected lines of the
    // tests must use the same form.
    void Record(const char* op, uint16_t port, unsigned value) {
        char line[40];
        std::snprintf(line, sizeof line, "%s %X %X", op, port, value);
        log.push_back(line);
    }

    uint8_t board_ = 0xFF;
    // The value the probe saves before the scan, hence the "out 96 0" the tests expect as its
    // restore.
    uint8_t slot_ = 0;
    uint8_t index_ = 0;
    uint16_t echo_ = 0;
};

class PortProbeTest : public ::testing::Test {
protected:
    void SetUp() override { kyr::SetPorts(&bus_); }
    // The bus is a member of the fixture, so the port interface must let go of it before it is
    // destroyed.
    void TearDown() override { kyr::SetPorts(nullptr); }
    RecordingBus bus_;
};

// Instance 2 reads as 4 at port 0x102 and leads to block 0x2120, with the index at 0x212A and the
// data at 0x212B. Display id 10 gives class 9, hence 0x8009. Port 0x96 is not touched at all.
TEST_F(PortProbeTest, XgaOnTheSystemBoardNeedsNoSlotLookUp) {
    bus_.xgaSlot = 8;
    bus_.xgaId = 0x8FDA;
    bus_.xgaInstance = 2;
    bus_.displayId = 10;
    EXPECT_EQ(ProbeXgaSlots(1), 0x8009);
    const std::vector<std::string> expected = {
        "cli", "in 94 FF", "out 94 DF", "inw 100 8FDA",
        "in 102 4", "out 212A 52", "in 212B A",
        "out 94 FF", "sti",
    };
    EXPECT_EQ(bus_.log, expected);
}

// With flag 1 the slot's own enable register, port 0x108 for slot 0, stays out of the log. Class
// 0x0B is not zero, so the scan ends at the first slot.
TEST_F(PortProbeTest, XgaInASlotWithTheExtendedFirmware) {
    bus_.xgaSlot = 0;
    bus_.displayId = 9;
    EXPECT_EQ(ProbeXgaSlots(1), 0x800B);
    const std::vector<std::string> expected = {
        "cli", "in 94 FF", "out 94 DF", "inw 100 FFFF", "out 94 FF", "delay", "in 96 0",
        "out 96 8", "delay", "inw 100 8FDB", "in 102 0", "out 210A 52", "in 210B 9",
        "out 96 0", "sti",
    };
    EXPECT_EQ(bus_.log, expected);
}

// Only the low four bits of the display id count: 0x1A is treated as 10 and gives class 9. Ids
// without a class leave the bare 0x8000.
TEST_F(PortProbeTest, EachDisplayIdGivesItsClassCode) {
    const struct {
        uint8_t displayId;
        uint16_t result;
    } cases[] = {{9, 0x800B}, {10, 0x8009}, {11, 0x800C}, {13, 0x8003}, {14, 0x8004},
                 {12, 0x8000}, {15, 0x8000}, {0, 0x8000}, {0x1A, 0x8009}};
    for (const auto& c : cases) {
        RecordingBus bus;
        bus.xgaSlot = 3;
        bus.xgaInstance = 5;
        bus.displayId = c.displayId;
        kyr::SetPorts(&bus);
        EXPECT_EQ(ProbeXgaSlots(1), c.result) << "display id " << int(c.displayId);
        EXPECT_EQ(bus.log.back(), "sti");
        EXPECT_EQ(bus.log[bus.log.size() - 2], "out 96 0") << "slot setup register restored";
        // The local bus dies at the end of the pass, so the fixture's bus is put back first.
        kyr::SetPorts(&bus_);
    }
}

// An XGA without a known monitor is remembered, but the search goes on in case a later slot has
// one.
TEST_F(PortProbeTest, AdapterWithClassZeroDoesNotStopTheScan) {
    bus_.xgaSlot = 2;
    bus_.displayId = 15;
    EXPECT_EQ(ProbeXgaSlots(1), 0x8000);
    EXPECT_TRUE(bus_.Logged("out 96 F")) << "the scan goes on to slot 7";
}

// Slot 4 is selected with 8 + 4 = 0xC; 0xD would be the next one.
TEST_F(PortProbeTest, ScanStopsAtTheFirstMonitorClass) {
    bus_.xgaSlot = 4;
    bus_.displayId = 11;
    EXPECT_EQ(ProbeXgaSlots(1), 0x800C);
    EXPECT_TRUE(bus_.Logged("out 96 C"));
    EXPECT_FALSE(bus_.Logged("out 96 D"));
}

TEST_F(PortProbeTest, WithoutExtendedFirmwareEachEmptySlotIsEnabledAndRestored) {
    bus_.xgaSlot = 1;
    bus_.displayId = 13;
    EXPECT_EQ(ProbeXgaSlots(0), 0x8003);
    // Slot 0 holds nothing: its enable register is saved, set, and put back.
    std::vector<std::string> slot0;
    size_t start = 0;
    while (bus_.log[start] != "out 96 8") ++start;
    // Eight lines cover all of slot 0's turn. Its enable register is port 0x100 + 8, which reads
    // 0xFF on this bus, so 0xFF is also the value to be put back.
    slot0.assign(bus_.log.begin() + start, bus_.log.begin() + start + 8);
    const std::vector<std::string> expected = {
        "out 96 8", "delay", "inw 100 FFFF", "in 108 FF", "out 108 8", "delay",
        "inw 100 FFFF", "out 108 FF",
    };
    EXPECT_EQ(slot0, expected);
    EXPECT_FALSE(bus_.Logged("in 109 FF")) << "a slot that answers is not enabled again";
}

TEST_F(PortProbeTest, NoXgaAnywhere) {
    EXPECT_EQ(ProbeXgaSlots(0), 0);
    EXPECT_EQ(ProbeXgaSlots(1), 0);
    EXPECT_EQ(bus_.log.back(), "sti");
}

// 0xA0 splits into monitor bits 0x20, class 9, and memory bit 0x80, high byte 1, which makes
// 0x0109. Monitor bits 0x70 mean no adapter whatever the memory bit says. 0x40 has neither class
// nor large memory, so its result is 0 as well.
TEST_F(PortProbeTest, Probe8514ReadsTheMonitorAndMemoryFromItsStatus) {
    const struct {
        uint8_t status;
        uint16_t result;
    } cases[] = {
        {0xA0, 0x0109}, {0x20, 0x0009}, {0x90, 0x010B}, {0x30, 0x000C}, {0x50, 0x0003},
        {0x60, 0x0004}, {0x10, 0x000B}, {0x70, 0x0000}, {0xF0, 0x0000}, {0x40, 0x0000},
        {0xC0, 0x0100}, {0x8F, 0x0100},
    };
    for (const auto& c : cases) {
        RecordingBus bus;
        bus.adapter8514 = true;
        bus.status8514 = c.status;
        kyr::SetPorts(&bus);
        EXPECT_EQ(Probe8514(), c.result) << "status " << int(c.status);
        char statusRead[16];
        std::snprintf(statusRead, sizeof statusRead, "in 42E8 %X", c.status);
        const std::vector<std::string> expected = {
            "in 9AE9 0", "outw 92E8 5555", "delay", "inw 92E8 5555", statusRead,
        };
        EXPECT_EQ(bus.log, expected);
        EXPECT_FALSE(bus.Logged("cli")) << "interrupts stay enabled";
        kyr::SetPorts(&bus_);
    }
}

TEST_F(PortProbeTest, Probe8514AbsentOrNotEchoing) {
    EXPECT_EQ(Probe8514(), 0) << "port 0x9AE9 reads all ones";
    // 0xFF includes the absent bit 0x20, so one read settles it and nothing is written to the
    // ports.
    EXPECT_EQ(bus_.log, (std::vector<std::string>{"in 9AE9 FF"}));
    bus_.adapter8514 = true;
    bus_.echo8514 = false;
    bus_.status8514 = 0xA0;
    // Empties the log so that the last check sees only the second probe, which must give up before
    // it reads the status port.
    bus_.log.clear();
    EXPECT_EQ(Probe8514(), 0);
    EXPECT_FALSE(bus_.Logged("in 42E8 A0"));
}

}  // namespace
