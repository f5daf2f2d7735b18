// The adapter types the installer knows, their display and chip names, and the start-up
// check that every catalogue entry names one of them.
#pragma once
#include <cstdint>
#include <string>

#include "vidbatch/common/catalog_entry.h"
#include "vidbatch/console/messages.h"

// AdapterType indexes.
constexpr uint16_t ADAPTER_MPA = 0;
constexpr uint16_t ADAPTER_CGA = 1;
constexpr uint16_t ADAPTER_EGA = 2;
constexpr uint16_t ADAPTER_VGA = 3;
constexpr uint16_t ADAPTER_8514 = 4;
constexpr uint16_t ADAPTER_XGA = 5;
constexpr uint16_t ADAPTER_SVGA = 6;
constexpr uint16_t ADAPTER_OTHER = 7;
constexpr uint16_t ADAPTER_NONE = 8;
constexpr uint16_t ADAPTER_TYPE_COUNT = 9;

// Super VGA chip codes run from 1 to 10; 0 is the unknown chip.
constexpr uint16_t SVGA_CHIP_COUNT = 11;
// The earlier revision knew the chip codes 1 to 7 only, up to "(Cirrus Logic)".
constexpr uint16_t EARLIER_MAX_SVGA_CHIP = 7;

struct AdapterTypeEntry {
    const char* pszName;              // "MPA" ... "None"
    MessageId idDisplayName;          // 667 ... 675
    const MessageId* pChipNames;      // SVGA only: SVGA_CHIP_COUNT names by chip index
};

extern const AdapterTypeEntry AdapterType[ADAPTER_TYPE_COUNT];

// The row of an adapter type index; an index beyond the table is "None".
inline const AdapterTypeEntry& AdapterTypeOf(uint16_t type) {
    return AdapterType[type < ADAPTER_TYPE_COUNT ? type : ADAPTER_NONE];
}

// The AdapterType index of a type name (any case), or -1 when it names none.
int FindAdapterType(const char* typeName);

// True when every entry's adapter type name names an AdapterType, storing the index in the
// entry. An empty catalogue fails.
bool CheckCatalogTypes(CatalogEntry* head);
// CheckCatalogTypes; on failure a beep and message 705 as a notice (a log line).
bool CheckCatalogTypesWithNotice(CatalogEntry* head);

// The display name of an adapter type followed, for types with chip names, by two blanks and
// the chip name of `chipIndex`, into `buffer` (`size` bytes).
void AdapterDisplayName(uint16_t type, uint16_t chipIndex, char* buffer, uint32_t size);

// The chip maker of a Super VGA chip code 1 to 10 without the brackets of its chip name
// ("Tseng" for 3); empty for 0 and codes beyond the table.
std::string ChipMakerName(uint16_t chipIndex);
