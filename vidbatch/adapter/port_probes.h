// The two privileged display probes that read adapter registers through I/O ports.
#pragma once
#include <cstdint>

// Monitor class codes both probes reduce a monitor's identification to.
constexpr uint8_t MONITOR_CLASS_NONE = 0x00;

// 0x8000 ORed with the monitor class code when an XGA adapter answers on the system board
// or in a slot, else 0. `firmwareFlag` 0 makes the slot scan also enable each slot itself.
uint16_t ProbeXgaSlots(uint16_t firmwareFlag);
// The monitor class code of the XGA adapter that is in setup mode now.
uint8_t ReadXgaMonitorClass();
// 0 when no 8514 adapter answers; else the monitor class code in the low byte and 1 in the
// high byte when the adapter has its larger memory configuration.
uint16_t Probe8514();
