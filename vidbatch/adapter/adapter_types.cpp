// The AdapterType table with its display and chip names, and the catalogue type check.
#include "vidbatch/adapter/adapter_types.h"

#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "vidbatch/adapter/catalog.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/run_report.h"

namespace {

// Indexed by chip code, so the order matters: code 3 takes message 679, and entry 0 names the
// unknown chip.
const MessageId kSvgaChipNames[SVGA_CHIP_COUNT] = {676, 677, 678, 679, 680, 681,
                                                   682, 683, 684, 685, 686};

}  // namespace

// Rows must stay in the order of the ADAPTER_ constants, because the row number is what
// FindAdapterType returns and what the catalogue entries store.
const AdapterTypeEntry AdapterType[ADAPTER_TYPE_COUNT] = {
    {"MPA", 667, nullptr},  {"CGA", 668, nullptr},   {"EGA", 669, nullptr},
    {"VGA", 670, nullptr},  {"8514", 671, nullptr},  {"XGA", 672, nullptr},
    {"SVGA", 673, kSvgaChipNames}, {"OTHER", 674, nullptr}, {"None", 675, nullptr},
};

int FindAdapterType(const char* typeName) {
    for (uint16_t i = 0; i < ADAPTER_TYPE_COUNT; ++i)
        if (kyr::EqualNoCase(typeName, AdapterType[i].pszName)) return i;
    return -1;
}

// The check stops at the first unknown name, so after a failure the later entries have not been
// given their type index.
bool CheckCatalogTypes(CatalogEntry* head) {
    if (head == nullptr) return false;
    for (CatalogEntry* entry = head; entry != nullptr; entry = entry->next) {
        int type = FindAdapterType(entry->pszTypeName);
        if (type < 0) return false;
        entry->usAdapterType = static_cast<uint16_t>(type);
    }
    return true;
}

bool CheckCatalogTypesWithNotice(CatalogEntry* head) {
    if (CheckCatalogTypes(head)) return true;
    Beep();
    // The record named here was noted while the catalogue was being read, so loading must come
    // before this check.
    NoteFaultDetail(head == nullptr ? std::string("The catalogue holds no entry.") : FirstUnknownTypeRecord());
    char text[256];
    LoadMessage(705, sizeof text, text);
    ShowNotice(text, PreloadedMessage(640));
    NoteRunCause(text);   // kept only when the notice had no line at fault to tell
    return false;
}

void AdapterDisplayName(uint16_t type, uint16_t chipIndex, char* buffer, uint32_t size) {
    const AdapterTypeEntry& row = AdapterTypeOf(type);
    FormatText(buffer, size, "%s", PreloadedMessage(row.idDisplayName));
    if (row.pChipNames == nullptr) return;
    // The chip name is appended at this length, and the same length is taken off the buffer size
    // below.
    size_t length = std::strlen(buffer);
    // The earlier revision knew the chip names up to "(Cirrus Logic)" only.
    const uint16_t known = EarlierRevision() ? EARLIER_MAX_SVGA_CHIP + 1 : SVGA_CHIP_COUNT;
    // A code beyond the known ones shows as the unknown chip: in the earlier revision `known` is
    // 8, so code 8 takes name 0.
    MessageId chip = row.pChipNames[chipIndex < known ? chipIndex : 0];
    FormatText(buffer + length, size - static_cast<uint32_t>(length), "  %s", PreloadedMessage(chip));
}

std::string ChipMakerName(uint16_t chipIndex) {
    if (chipIndex == 0 || chipIndex >= SVGA_CHIP_COUNT) return std::string();
    std::string name = PreloadedMessage(kSvgaChipNames[chipIndex]);
    // The size test comes first because front and back need a non-empty string. A name without
    // both brackets is returned unchanged.
    if (name.size() >= 2 && name.front() == '(' && name.back() == ')') name = name.substr(1, name.size() - 2);
    return name;
}
