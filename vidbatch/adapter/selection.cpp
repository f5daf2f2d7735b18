// Choosing the catalogue entries of the primary and secondary adapter from the adapter keys,
// the manufacturer code and the detected displays, then running the disk loop over them.
#include "vidbatch/adapter/selection.h"

#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "vidbatch/adapter/adapter_types.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/run_report.h"
#include "vidbatch/console/change_log.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/install/disk_loop.h"
#include "vidbatch/install/transfer_worker.h"
#include "vidbatch/sysprofile/desk_library.h"

namespace {

constexpr MessageId MSG_NO_ADAPTER_ENTRY = 699;
constexpr uint32_t EXIT_NO_ADAPTER_ENTRY = 12;
constexpr uint32_t MESSAGE_BUFFER_SIZE = 256;
constexpr int32_t NO_MANUFACTURER_CODE = -1;

// A missing key names no type.
bool SameType(const char* typeName, const char* key) {
    return typeName != nullptr && key != nullptr && kyr::EqualNoCase(typeName, key);
}

bool ChipMatches(const CatalogEntry* entry, int32_t code) {
    return code == 0 || entry->usChipCode == code;
}

// Ends the process: message 699 with the detected primary adapter's display name.
void ReportNoPrimaryEntry() {
    const CatalogEntry& detected = g_state.displayPrimary;
    AdapterDisplayName(detected.usAdapterType, detected.usChipCode, g_state.szMsgInsert,
                       sizeof g_state.szMsgInsert);
    char text[MESSAGE_BUFFER_SIZE] = "";
    LoadMessage(MSG_NO_ADAPTER_ENTRY, sizeof text, text);
    ReportError(MSG_NO_ADAPTER_ENTRY, text, REPORT_LOG | REPORT_EXIT, EXIT_NO_ADAPTER_ENTRY);
}

// Tells the later install steps that there is no second display, and logs the entry when
// it was not so already. Failures are not reported.
void RecordNoSecondDisplay() {
    HPROFILE profile = OpenDeskProfile(0, g_state.szReinstallIni);
    if (profile == 0) return;
    char before[16] = "";
    uint32_t length = GetDeskString(profile, "InstallWindow", "VIOADAPTER2STR", nullptr, before, sizeof before);
    bool same = length > 0 && std::strcmp(before, "9") == 0;
    if (!same && PutDeskString(profile, "InstallWindow", "VIOADAPTER2STR", "9") != 0)
        LogChange({ChangeKind::EntrySet, g_state.szReinstallIni, "InstallWindow VIOADAPTER2STR",
                   length > 0 ? before : "", "9"});
    CloseDeskProfile(profile);
}

// The display record's type name becomes an own copy of the key (none when the key is none).
void SetDisplayKey(CatalogEntry& display, const char* key) {
    FreeMem(display.pszTypeName);
    display.pszTypeName = key != nullptr ? DupString(key) : nullptr;
}

std::string ManufacturerCodeText(int32_t code) {
    return code == NO_MANUFACTURER_CODE ? std::string("no manufacturer code (/MC:)") : "manufacturer code " + std::to_string(code) + " from /MC:";
}

// The entry of the primary key (with the manufacturer code), else of the detected adapter;
// `reason` tells which of them chose it.
CatalogEntry* PickPrimaryEntry(CatalogEntry* head, std::string* reason) {
    const char* key = g_state.displayPrimary.pszTypeName;
    int32_t code = g_state.lManufacturerCode;
    bool svga = SameType(key, AdapterType[ADAPTER_SVGA].pszName);
    std::string keyText = std::string("primary key ") + (key != nullptr ? key : "(none)");
    if (code == 0 || (code == NO_MANUFACTURER_CODE && svga)) {
        *reason = keyText + ", " + ManufacturerCodeText(code) + ", so the entry of chip code 0";
        return svga ? FindEntry(head, 0, key) : nullptr;
    }
    MarkEntries(head, code == NO_MANUFACTURER_CODE ? 0 : code);
    CatalogEntry* picked = PickSelectedEntry(head, 1);
    const CatalogEntry& detected = g_state.displayPrimary;
    if (picked != nullptr && picked->fPrimarySelected) {
        *reason = keyText + ", " + ManufacturerCodeText(code);
        // A chip maker the switches name that the probes do not see is worth a look.
        if (detected.usAdapterType == ADAPTER_SVGA && picked->usChipCode != 0 && picked->usChipCode != detected.usChipCode)
            *reason += " (the detected Super VGA adapter has chip code " + std::to_string(detected.usChipCode) + ")";
    } else {
        *reason = keyText + ", " + ManufacturerCodeText(code) + " match no entry: the detected adapter " +
                  AdapterTypeOf(detected.usAdapterType).pszName +
                  " with chip code " + std::to_string(detected.usChipCode);
    }
    return picked;
}

// Logs the entry chosen for a pass and why, and keeps it for the run's result.
void NoteEntry(const char* pass, const CatalogEntry* entry, const std::string& reason) {
    ChosenEntry chosen;
    chosen.pass = pass;
    chosen.name = entry->pszEntryName != nullptr ? entry->pszEntryName : "";
    chosen.type = entry->pszTypeName != nullptr ? entry->pszTypeName : "";
    chosen.chip = entry->usChipCode;
    chosen.disks = entry->ulDiskCount;
    chosen.reason = reason;
    NoteChosenEntry(chosen);
    std::string line = std::string("Vidmount Entry (") + pass + "): \"" + chosen.name + "\", type " + chosen.type +
                       ", chip code " + std::to_string(chosen.chip) + ", " + std::to_string(chosen.disks) +
                       (chosen.disks == 1 ? " disk" : " disks") + "; chosen by " + reason;
    LogLine(line.c_str());
}

}  // namespace

uint32_t CountEntries(CatalogEntry* head, const char* typeName, int32_t code) {
    uint32_t count = 0;
    for (CatalogEntry* entry = head; entry != nullptr; entry = entry->next)
        if (SameType(entry->pszTypeName, typeName) && ChipMatches(entry, code)) ++count;
    return count;
}

CatalogEntry* FindEntry(CatalogEntry* head, int32_t code, const char* typeName) {
    for (CatalogEntry* entry = head; entry != nullptr; entry = entry->next)
        if (SameType(entry->pszTypeName, typeName) && entry->usChipCode == code) return entry;
    return nullptr;
}

void MarkEntries(CatalogEntry* head, int32_t code) {
    const char* key = g_state.displayPrimary.pszTypeName;
    for (CatalogEntry* entry = head; entry != nullptr; entry = entry->next)
        entry->fPrimarySelected = SameType(entry->pszTypeName, key) && ChipMatches(entry, code);
}

void MarkEntriesByName(CatalogEntry* head) {
    const char* key = g_state.displaySecondary.pszTypeName;
    for (CatalogEntry* entry = head; entry != nullptr; entry = entry->next)
        if (SameType(entry->pszTypeName, key)) entry->fSecondarySelected = 1;
}

CatalogEntry* PickSelectedEntry(CatalogEntry* head, uint32_t which) {
    CatalogEntry* picked = nullptr;
    for (CatalogEntry* entry = head; entry != nullptr && picked == nullptr; entry = entry->next)
        if (which == 1 ? entry->fPrimarySelected : entry->fSecondarySelected) picked = entry;
    if (which != 1) return picked;

    const CatalogEntry& detected = g_state.displayPrimary;
    for (CatalogEntry* entry = head; entry != nullptr && picked == nullptr; entry = entry->next)
        if (SameType(entry->pszTypeName, detected.pszTypeName) && ChipMatches(entry, detected.usChipCode))
            picked = entry;
    if (picked != nullptr && SameType(picked->pszTypeName, AdapterType[ADAPTER_VGA].pszName) &&
        detected.usAdapterType == ADAPTER_SVGA)
        g_state.ulEnvFlags |= ENV_VGA_ON_SVGA;
    return picked;
}

void ResolveAdapterEntries() {
    CatalogEntry* head = g_state.pCatalogHead;
    // The earlier revision looked for the detected adapter type in the catalogue, not for
    // the primary key.
    const uint16_t detected = g_state.displayPrimary.usAdapterType;
    const char* wanted = !EarlierRevision()                 ? g_state.displayPrimary.pszTypeName
                         : detected < ADAPTER_TYPE_COUNT    ? AdapterType[detected].pszName
                                                            : nullptr;
    if (CountEntries(head, wanted, 0) == 0) ReportNoPrimaryEntry();

    g_state.pPrimaryEntry = nullptr;
    g_state.pSecondaryEntry = nullptr;
    std::string reason;
    g_state.pPrimaryEntry = PickPrimaryEntry(head, &reason);
    if (g_state.pPrimaryEntry == nullptr) ReportNoPrimaryEntry();
    NoteEntry("primary", g_state.pPrimaryEntry, reason);

    // A missing secondary key counts as "None".
    const char* secondaryKey = g_state.displaySecondary.pszTypeName;
    if (secondaryKey == nullptr || SameType(secondaryKey, AdapterType[ADAPTER_NONE].pszName)) {
        FreeMem(g_state.pszSecondaryKey);
        g_state.pszSecondaryKey = nullptr;
        RecordNoSecondDisplay();
    } else {
        MarkEntriesByName(head);
        g_state.pSecondaryEntry = PickSelectedEntry(head, 2);
    }
    if (g_state.pSecondaryEntry != nullptr && g_state.pSecondaryEntry == g_state.pPrimaryEntry) {
        g_state.pSecondaryEntry = nullptr;
        FreeMem(g_state.pszSecondaryKey);
        g_state.pszSecondaryKey = DupString("NONE");
        RecordNoSecondDisplay();
    }
    if (g_state.pSecondaryEntry != nullptr)
        NoteEntry("secondary", g_state.pSecondaryEntry, std::string("secondary key ") + secondaryKey);
    if (g_state.pPrimaryEntry != nullptr && g_state.pSecondaryEntry != nullptr)
        g_state.ulEnvFlags |= ENV_DUAL;
}

uint32_t SelectAdapters() {
    // The earlier revision checked the catalogue's adapter types here, not at start-up.
    if (EarlierRevision() && !CheckCatalogTypesWithNotice(g_state.pCatalogHead)) EndRun(EXIT_CATALOG_TYPES);
    SetDisplayKey(g_state.displayPrimary, g_state.pszPrimaryKey);
    SetDisplayKey(g_state.displaySecondary, g_state.pszSecondaryKey);
    if (!StartTransferWorker()) return EXIT_WORKER_FAILED;
    ResolveAdapterEntries();
    InstallDisks();
    return 0;
}
