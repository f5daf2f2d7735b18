// The privileged display probes: the XGA slot scan through the adapter-setup registers and the
// 8514 register test, both speaking to the port-I/O interface of the host layer.
#include "vidbatch/adapter/port_probes.h"

#include "platform/devices.h"

namespace {

constexpr uint16_t PORT_BOARD_SETUP = 0x94;     // system-board setup register
constexpr uint16_t PORT_ADAPTER_SETUP = 0x96;   // slot setup register
constexpr uint16_t PORT_ADAPTER_ID = 0x100;     // id word of the unit in setup mode
constexpr uint16_t PORT_ADAPTER_POS2 = 0x102;   // instance bits of the unit in setup mode
constexpr uint8_t BOARD_VIDEO_SETUP = 0xDF;
constexpr uint8_t SLOT_SETUP_FIRST = 8;          // slot 0 with the setup bit 0x08
constexpr uint8_t SLOT_SETUP_LAST = 15;
constexpr uint16_t XGA_ID_FIRST = 0x8FD8;
constexpr uint16_t XGA_ID_LAST = 0x8FDB;
constexpr uint16_t XGA_REGISTERS = 0x2100;       // register block of instance 0
constexpr uint16_t XGA_INDEX = 0x0A;
constexpr uint16_t XGA_DATA = 0x0B;
constexpr uint8_t XGA_DISPLAY_ID_INDEX = 0x52;
constexpr uint16_t XGA_FOUND = 0x8000;

constexpr uint16_t PORT_8514_SUBSYS = 0x9AE9;
constexpr uint16_t PORT_8514_ERR_TERM = 0x92E8;
constexpr uint16_t PORT_8514_STATUS = 0x42E8;
constexpr uint8_t SUBSYS_ABSENT_BIT = 0x20;
constexpr uint16_t ECHO_PATTERN = 0x5555;
constexpr uint8_t STATUS_MONITOR_MASK = 0x70;
constexpr uint8_t STATUS_LARGE_MEMORY = 0x80;

bool IsXgaId(uint16_t id) {
    return id >= XGA_ID_FIRST && id <= XGA_ID_LAST;
}

}  // namespace

uint8_t ReadXgaMonitorClass() {
    kyr::PortIo& io = kyr::Ports();
    uint8_t instance = (io.InByte(PORT_ADAPTER_POS2) >> 1) & 0x07;
    uint16_t block = static_cast<uint16_t>(XGA_REGISTERS + 16 * instance);
    io.OutByte(block + XGA_INDEX, XGA_DISPLAY_ID_INDEX);
    switch (io.InByte(block + XGA_DATA) & 0x0F) {
    case 9: return 0x0B;
    case 10: return 0x09;
    case 11: return 0x0C;
    case 13: return 0x03;
    case 14: return 0x04;
    default: return MONITOR_CLASS_NONE;
    }
}

uint16_t ProbeXgaSlots(uint16_t firmwareFlag) {
    kyr::PortIo& io = kyr::Ports();
    io.DisableInterrupts();
    uint8_t savedBoard = io.InByte(PORT_BOARD_SETUP);
    io.OutByte(PORT_BOARD_SETUP, BOARD_VIDEO_SETUP);
    if (IsXgaId(io.InWord(PORT_ADAPTER_ID))) {
        uint16_t result = XGA_FOUND | ReadXgaMonitorClass();
        io.OutByte(PORT_BOARD_SETUP, savedBoard);
        io.EnableInterrupts();
        return result;
    }
    io.OutByte(PORT_BOARD_SETUP, savedBoard);
    io.IoDelay();
    uint8_t savedSlot = io.InByte(PORT_ADAPTER_SETUP);

    bool found = false;
    uint8_t monitorClass = MONITOR_CLASS_NONE;
    for (uint8_t select = SLOT_SETUP_FIRST; select <= SLOT_SETUP_LAST; ++select) {
        io.OutByte(PORT_ADAPTER_SETUP, select);
        io.IoDelay();
        uint16_t id = io.InWord(PORT_ADAPTER_ID);
        // Without the extended firmware the slot's own enable register is set as well.
        uint16_t enablePort = PORT_ADAPTER_ID + select;
        bool enabled = false;
        uint8_t savedEnable = 0;
        if (firmwareFlag == 0 && !IsXgaId(id)) {
            savedEnable = io.InByte(enablePort);
            io.OutByte(enablePort, select);
            io.IoDelay();
            id = io.InWord(PORT_ADAPTER_ID);
            enabled = true;
        }
        monitorClass = MONITOR_CLASS_NONE;
        if (IsXgaId(id)) {
            found = true;
            monitorClass = ReadXgaMonitorClass();
        }
        if (enabled) io.OutByte(enablePort, savedEnable);
        if (monitorClass != MONITOR_CLASS_NONE) break;
    }
    io.OutByte(PORT_ADAPTER_SETUP, savedSlot);
    io.EnableInterrupts();
    return found ? (XGA_FOUND | monitorClass) : 0;
}

uint16_t Probe8514() {
    kyr::PortIo& io = kyr::Ports();
    if (io.InByte(PORT_8514_SUBSYS) & SUBSYS_ABSENT_BIT) return 0;
    io.OutWord(PORT_8514_ERR_TERM, ECHO_PATTERN);
    io.IoDelay();
    if (io.InWord(PORT_8514_ERR_TERM) != ECHO_PATTERN) return 0;
    uint8_t status = io.InByte(PORT_8514_STATUS);
    uint8_t monitorClass = MONITOR_CLASS_NONE;
    switch (status & STATUS_MONITOR_MASK) {
    case 0x10: monitorClass = 0x0B; break;
    case 0x20: monitorClass = 0x09; break;
    case 0x30: monitorClass = 0x0C; break;
    case 0x50: monitorClass = 0x03; break;
    case 0x60: monitorClass = 0x04; break;
    case 0x70: return 0;
    default: break;   // 0x00 and 0x40: an adapter whose monitor is none of the classes
    }
    uint16_t high = (status & STATUS_LARGE_MEMORY) ? 1 : 0;
    return static_cast<uint16_t>(high << 8 | monitorClass);
}
