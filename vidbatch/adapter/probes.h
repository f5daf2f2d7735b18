// Hardware probes: the drive-kind table, the volume-label check of a diskette, and the
// detection of the display adapters through the port probes and the OEM helper device.
#pragma once
#include <cstdint>
#include <string>

#include "vidbatch/common/catalog_entry.h"

// Bits of an ausDriveKind entry; 0 means the letter is unused or not a readable drive.
constexpr uint16_t DRIVE_PRESENT = 0x01;
constexpr uint16_t DRIVE_REMOTE = 0x02;
constexpr uint16_t DRIVE_REMOVABLE = 0x04;   // removable media, or not ready when asked

// One entry per drive letter, index 0 for A; filled by BuildDriveKindTable.
extern uint16_t ausDriveKind[26];
// Non-zero when the firmware reports its extended interface; set by DetectDisplays.
extern uint32_t fExtFirmware;
// The video memory in KiB of the Super VGA adapter QuerySvgaChip found; 0 when none.
extern uint32_t ulSvgaMemoryKb;

// Fills ausDriveKind. False when the system cannot report the drive letters in use.
bool BuildDriveKindTable();

// 0 when the volume label of drive `driveLetter` equals `label` without regard to case, or
// when `label` is null; otherwise the label query's error code or the non-zero comparison.
uint16_t CheckVolumeLabel(const char* label, char driveLetter);

// Sets fExtFirmware and detects g_state.displayPrimary and then g_state.displaySecondary.
void DetectDisplays();
// Logs the detected displays: "Vidmount Hardware: primary ...; secondary ...".
void LogDetectedDisplays();
// A detected display in words for the log: its type and, for Super VGA, the chip maker,
// the chip code and the video memory.
std::string DetectedDisplayText(const CatalogEntry& display);
// The video memory of a detected display in KiB; 0 when the probes report none.
uint32_t DetectedMemoryKb(const CatalogEntry& display);

// Writes adapter type, chip code and a copy of the type name (replacing the record's own
// earlier one) into a detected-display record, according to its `which` field (1 primary, 2 secondary).
void DetectDisplay(CatalogEntry* display);

// Non-zero when the firmware reports its extended interface.
uint32_t QueryFirmwareFlag();
// The Super VGA chip-maker id 1 to 10, or 0; sets ulSvgaMemoryKb.
uint16_t QuerySvgaChip();
// AdapterType index 3 (VGA), 2 (EGA), 1 (CGA) from the adapter class bits, or 0.
uint16_t QueryVideoAdapterBits();
