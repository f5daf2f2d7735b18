// Binding of the desktop's profile library and the thin operations over its entry points.
#include "vidbatch/sysprofile/desk_library.h"

#include "platform/modules.h"

namespace {

// The entry points the installer calls, as the library exports them (C linkage; texts are
// pointers). The others are looked up too, so that a library lacking one is refused.
using DskClosePrf = uint32_t (*)(HPROFILE handle);
using DskOpenPrf = HPROFILE (*)(uint32_t anchor, const char* path);
using DskGetString = uint32_t (*)(HPROFILE handle, const char* application, const char* key,
                                  const char* defaultValue, char* buffer, uint32_t size);
using DskPutString = uint32_t (*)(HPROFILE handle, const char* application, const char* key,
                                  const char* value);
using DskSeedIni = uint32_t (*)(const char* userProfile, const char* systemProfile);

constexpr int kEntryPointCount = 12;

// The export names, in the order they are looked up; each fills the slot of its index.
constexpr const char* kExportNames[kEntryPointCount] = {
    "DSKADDPROG",  "DSKCHGPROG",    "DSKCLOSEPRF", "DSKNEWGROUP", "DSKDROPGROUP", "DSKOPENPRF",
    "DSKGETSTRING", "DSKLISTTITLES", "DSKDROPPROG", "DSKPUTDATA",  "DSKPUTSTRING", "DSKSEEDINI",
};
constexpr int SLOT_CLOSEPRF = 2;
constexpr int SLOT_OPENPRF = 5;
constexpr int SLOT_GETSTRING = 6;
constexpr int SLOT_PUTSTRING = 10;
constexpr int SLOT_SEEDINI = 11;

// The twelve entry-point slots, filled by BindDeskLibrary.
void* g_deskEntryPoints[kEntryPointCount] = {};

template <typename Function>
Function Slot(int index) {
    return reinterpret_cast<Function>(g_deskEntryPoints[index]);
}

}  // namespace

uint32_t BindDeskLibrary(const char* userProfile, const char* systemProfile) {
    for (void*& slot : g_deskEntryPoints) slot = nullptr;

    // Each load reports the name of a module that failed to load; it is not used.
    char failName[10];
    kyr::HMODULE module = nullptr;
    kyr::ApiRet rc;
    if (kyr::QueryModuleHandle("DESKLIB", &module) != kyr::NO_ERROR) {
        rc = kyr::LoadModule(failName, sizeof failName, "\\KYR\\DLL\\DESKSEED.DLL", &module);
        if (rc != kyr::NO_ERROR) rc = kyr::LoadModule(failName, sizeof failName, "DESKSEED", &module);
        if (rc != kyr::NO_ERROR) rc = kyr::LoadModule(failName, sizeof failName, "DESKLIB", &module);
    } else {
        rc = kyr::LoadModule(failName, sizeof failName, "DESKLIB", &module);
    }

    for (int i = 0; rc == kyr::NO_ERROR && i < kEntryPointCount; ++i)
        rc = kyr::QueryProcAddr(module, kExportNames[i], &g_deskEntryPoints[i]);

    if (rc == kyr::NO_ERROR && userProfile != nullptr && systemProfile != nullptr)
        Slot<DskSeedIni>(SLOT_SEEDINI)(userProfile, systemProfile);
    return rc;
}

HPROFILE OpenDeskProfile(uint32_t anchor, const char* path) {
    return Slot<DskOpenPrf>(SLOT_OPENPRF)(anchor, path);
}

uint32_t CloseDeskProfile(HPROFILE handle) {
    return Slot<DskClosePrf>(SLOT_CLOSEPRF)(handle);
}

uint32_t GetDeskString(HPROFILE handle, const char* application, const char* key,
                       const char* defaultValue, char* buffer, uint32_t size) {
    return Slot<DskGetString>(SLOT_GETSTRING)(handle, application, key, defaultValue, buffer, size);
}

uint32_t PutDeskString(HPROFILE handle, const char* application, const char* key,
                       const char* value) {
    return Slot<DskPutString>(SLOT_PUTSTRING)(handle, application, key, value);
}
