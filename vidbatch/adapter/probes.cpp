// The drive-kind table, the diskette volume-label check and display detection through the
// port probes and the OEM helper device.
#include "vidbatch/adapter/probes.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/devices.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "vidbatch/adapter/adapter_types.h"
#include "vidbatch/adapter/port_probes.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/console/install_log.h"

// Asks the host layer about drives, volume labels and display hardware and reduces the answers to
// drive-kind bits, compare results and adapter types. Display detection starts in DetectDisplays,
// which stores the firmware flag first because the XGA scan depends on it, then fills the primary
// and the secondary record in g_state. For the primary display the probes run from XGA over 8514
// and Super VGA to the plain adapter class, and the first answer wins. The Super VGA memory size
// travels through a global, so the display texts are meaningful only after detection has run.
uint16_t ausDriveKind[26] = {};
uint32_t fExtFirmware = 0;
// Holds the size from the last accepted Super VGA answer and 0 after a refused one.
uint32_t ulSvgaMemoryKb = 0;

namespace {

constexpr const char* OEM_HELPER_DEVICE = "OEMHLP$ ";
constexpr uint32_t IOCTL_DISK = 0x08;
constexpr uint32_t DSK_BLOCKREMOVABLE = 0x20;
constexpr uint32_t IOCTL_OEMHLP = 0x80;
constexpr uint32_t OEMHLP_QUERYFIRMWARE = 0x05;
constexpr uint32_t OEMHLP_QUERYADAPTERCLASS = 0x07;
constexpr uint32_t OEMHLP_QUERYSVGA = 0x08;
constexpr uint32_t HWCONFIG_FIRMWARE_BIT = 0x04;
constexpr uint32_t HWCONFIG_EXCLUDE_BIT = 0x08;
constexpr uint16_t MAX_SVGA_VENDOR = 10;
constexpr uint32_t MIN_SVGA_MEMORY_KB = 512;
constexpr uint8_t MONITOR_CLASS_HIGH_RES_1 = 0x09;
constexpr uint8_t MONITOR_CLASS_HIGH_RES_2 = 0x0C;

// The answer layout of the Super VGA request.
struct SvgaAnswer {
    uint16_t usVendor;
    uint16_t usChip;
    uint32_t ulMemoryKb;
};
// The device fills the structure as raw bytes, so it must stay at 2 + 2 + 4 bytes without padding.
static_assert(sizeof(SvgaAnswer) == 8);

// The drive-kind bits of one drive letter that the drive map reports in use.
uint16_t DriveKind(char letter) {
    char name[3] = {letter, ':', '\0'};
    kyr::FsAttachInfo attach;
    uint32_t rc = kyr::QueryFsAttach(name, &attach);
    // Has to come before the general error check: a drive without a medium would otherwise be
    // entered as no drive at all.
    if (rc == kyr::ERROR_NOT_READY) return DRIVE_PRESENT | DRIVE_REMOVABLE;
    if (rc != kyr::NO_ERROR) return 0;
    if (attach.type == kyr::FSAT_REMOTEDRV) return DRIVE_PRESENT | DRIVE_REMOTE;
    if (attach.type != kyr::FSAT_LOCALDRV) return 0;
    kyr::HFILE volume = 0;
    rc = kyr::OpenVolume(name, &volume);
    if (rc == kyr::ERROR_NOT_READY) return DRIVE_PRESENT | DRIVE_REMOVABLE;
    // The drive is known to be local here, so a volume that cannot be opened for another reason
    // still counts as present, and as not removable.
    if (rc != kyr::NO_ERROR) return DRIVE_PRESENT;
    uint8_t parameter = 0;
    uint8_t fixed = 0;   // a failed request leaves 0: removable
    kyr::DeviceIoctl(volume, IOCTL_DISK, DSK_BLOCKREMOVABLE, &parameter, 1, &fixed, 1);
    kyr::CloseFile(volume);
    return fixed == 0 ? (DRIVE_PRESENT | DRIVE_REMOVABLE) : DRIVE_PRESENT;
}

// One request to the OEM helper device; false when the device cannot be opened or the
// request fails.
bool AskOemHelper(uint32_t function, void* parameter, uint32_t parameterLength, void* data,
                  uint32_t dataLength) {
    kyr::HFILE device = 0;
    if (kyr::OpenDevice(OEM_HELPER_DEVICE, &device) != kyr::NO_ERROR) return false;
    uint32_t rc = kyr::DeviceIoctl(device, IOCTL_OEMHLP, function, parameter, parameterLength,
                                   data, dataLength);
    // Closed before the result is looked at, so a failed request leaves no handle open.
    kyr::CloseFile(device);
    return rc == kyr::NO_ERROR;
}

// The adapter type of the primary display, and its chip code for Super VGA.
uint16_t DetectPrimaryType(uint16_t* chipCode) {
    // An XGA whose monitor is unknown returns 0x8000, which is not zero and still counts as found.
    if (ProbeXgaSlots(static_cast<uint16_t>(fExtFirmware)) != 0) return ADAPTER_XGA;
    uint16_t result8514 = Probe8514();
    if (result8514 != 0) {
        uint8_t monitorClass = result8514 & 0xFF;
        bool largeMemory = (result8514 >> 8) != 0;
        bool highRes = monitorClass == MONITOR_CLASS_HIGH_RES_1 || monitorClass == MONITOR_CLASS_HIGH_RES_2;
        // Only a high-resolution monitor together with the larger memory makes it an 8514: 0x0109
        // does, while 0x0009 and 0x0103 are treated as VGA.
        return highRes && largeMemory ? ADAPTER_8514 : ADAPTER_VGA;
    }
    uint16_t chip = QuerySvgaChip();
    if (chip != 0) {
        *chipCode = chip;
        return ADAPTER_SVGA;
    }
    uint16_t bits = QueryVideoAdapterBits();
    return bits != 0 ? bits : ADAPTER_NONE;
}

}  // namespace

bool BuildDriveKindTable() {
    uint32_t currentDrive = 0;
    uint32_t driveMap = 0;
    if (kyr::QueryCurrentDisk(&currentDrive, &driveMap) != kyr::NO_ERROR) return false;
    // Switched off while drives without a medium may be touched, and on again after the loop. The
    // early return lies before this call, so no path leaves it off.
    kyr::SetCriticalErrors(false);
    // Bit 0 of the map is drive A and bit 2 drive C. Letters not in the map are set to 0, which
    // clears what an earlier call left there.
    for (int n = 0; n < 26; ++n)
        ausDriveKind[n] = (driveMap >> n) & 1 ? DriveKind(static_cast<char>('A' + n)) : 0;
    kyr::SetCriticalErrors(true);
    return true;
}

// Returns 0 when the label matches without regard to case, or when no label is asked for. Any
// other value is either a comparison result or the system's error code, and the two cannot be told
// apart: a comparison of -1 arrives as 65535.
uint16_t CheckVolumeLabel(const char* label, char driveLetter) {
    kyr::SetCriticalErrors(false);
    uint16_t result = 0;
    if (label != nullptr) {
        kyr::VolumeLabelInfo info;
        // Drives are numbered from 1 for A, so the letter must be upper case.
        uint32_t rc = kyr::QueryVolumeLabel(static_cast<uint32_t>(driveLetter - 'A' + 1), &info);
        if (rc == kyr::NO_ERROR) {
            std::string_view volume(info.label, BoundedLength(info.label, sizeof info.label));
            result = static_cast<uint16_t>(kyr::CompareNoCase(volume, label));
        } else {
            result = static_cast<uint16_t>(rc);
        }
    }
    kyr::SetCriticalErrors(true);
    return result;
}

uint32_t QueryFirmwareFlag() {
    uint8_t answer[8] = {};
    uint16_t word = 0;
    if (AskOemHelper(OEMHLP_QUERYFIRMWARE, nullptr, 0, answer, sizeof answer))
        std::memcpy(&word, answer + 6, sizeof word);
    // The word stays 0 after a failed request too, so a failure and an answer of 0 both fall back
    // to the hardware flags. There 0x04 gives 1, but 0x0C gives 0 because the excluding bit is
    // set.
    if (word != 0) return word;
    uint32_t flags = 0;
    if (kyr::QueryHwConfigFlags(&flags) != kyr::NO_ERROR) return 0;
    return (flags & HWCONFIG_FIRMWARE_BIT) && !(flags & HWCONFIG_EXCLUDE_BIT) ? 1 : 0;
}

uint16_t QuerySvgaChip() {
    uint8_t parameter = 0;
    SvgaAnswer answer = {};
    // Cleared before the request so that each early return below leaves no size from a previous
    // query.
    ulSvgaMemoryKb = 0;
    if (!AskOemHelper(OEMHLP_QUERYSVGA, &parameter, 1, &answer, sizeof answer)) return 0;
    // The earlier revision recognised the chip makers 1 to 7 only.
    const uint16_t highest = EarlierRevision() ? EARLIER_MAX_SVGA_CHIP : MAX_SVGA_VENDOR;
    if (answer.usVendor < 1 || answer.usVendor > highest) return 0;
    // An adapter with less memory, say 256 KB, is not reported as Super VGA, and detection goes on
    // to the adapter class bits.
    if (answer.ulMemoryKb < MIN_SVGA_MEMORY_KB) return 0;
    ulSvgaMemoryKb = answer.ulMemoryKb;
    return answer.usVendor;
}

uint16_t QueryVideoAdapterBits() {
    uint8_t bits = 0;
    // The same byte serves as parameter and as answer, so the request overwrites the 0 it was
    // given.
    if (!AskOemHelper(OEMHLP_QUERYADAPTERCLASS, &bits, 1, &bits, 1)) return 0;
    // The bits are tested from the highest class down: 0x0C, with both VGA and EGA set, gives VGA.
    if (bits & 0x08) return ADAPTER_VGA;
    if (bits & 0x04) return ADAPTER_EGA;
    if (bits & 0x02) return ADAPTER_CGA;
    return 0;
}

void DetectDisplay(CatalogEntry* display) {
    // Reset here because the chip code is written only when a Super VGA is found; a repeated
    // detection would otherwise keep the old one.
    display->usChipCode = 0;
    // Only the display with `which` equal to 1 is probed; the other is set to ADAPTER_NONE.
    uint16_t type = display->which == 1 ? DetectPrimaryType(&display->usChipCode) : ADAPTER_NONE;
    display->usAdapterType = type;
    FreeMem(display->pszTypeName);
    // The record owns its type name, so the old text is freed and a copy of the table's name is
    // stored. The type is used as an index here and has to be a valid one.
    display->pszTypeName = DupString(AdapterType[type].pszName);
}

void DetectDisplays() {
    fExtFirmware = QueryFirmwareFlag();
    ulSvgaMemoryKb = 0;
    DetectDisplay(&g_state.displayPrimary);
    DetectDisplay(&g_state.displaySecondary);
}

// Works from the stored records without probing again, so DetectDisplays has to come first.
void LogDetectedDisplays() {
    std::string line = "Vidmount Hardware: primary " + DetectedDisplayText(g_state.displayPrimary) + "; secondary " +
                       DetectedDisplayText(g_state.displaySecondary);
    LogLine(line.c_str());
}

std::string DetectedDisplayText(const CatalogEntry& display) {
    std::string text = AdapterTypeOf(display.usAdapterType).pszName;
    // Chip code and memory are added for Super VGA only, and the maker only when the chip code has
    // a name.
    if (display.usAdapterType != ADAPTER_SVGA) return text;
    std::string maker = ChipMakerName(display.usChipCode);
    if (!maker.empty()) text += " of the maker " + maker;
    return text + ", chip code " + std::to_string(display.usChipCode) + ", " + std::to_string(DetectedMemoryKb(display)) +
           " KiB of video memory";
}

uint32_t DetectedMemoryKb(const CatalogEntry& display) {
    return display.which == 1 && display.usAdapterType == ADAPTER_SVGA ? ulSvgaMemoryKb : 0;
}
