// The desktop's profile library, bound at run time, and the thin operations over its entry
// points that the installer calls.
#pragma once
#include <cstdint>

// Profile handles. -1 and -2 need no open; 0 asks both profiles (user first), for queries.
using HPROFILE = int32_t;
constexpr HPROFILE HPROFILE_USER = -1;
constexpr HPROFILE HPROFILE_SYSTEM = -2;
constexpr HPROFILE HPROFILE_BOTH = 0;

// Binds DESKLIB or DESKSEED and looks up the twelve entry points; then hands the two profile
// paths to the library. 0 on success, else the failing load or look-up code.
uint32_t BindDeskLibrary(const char* userProfile, const char* systemProfile);

// Opens a profile file by full path (anchor is always 0); 0 on failure.
HPROFILE OpenDeskProfile(uint32_t anchor, const char* path);
uint32_t CloseDeskProfile(HPROFILE handle);
// Bytes placed in `buffer` including the terminator; 0 when nothing was found, 1 for an
// empty value. No key: the application's key list; no application: the application list.
uint32_t GetDeskString(HPROFILE handle, const char* application, const char* key,
                       const char* defaultValue, char* buffer, uint32_t size);
// Non-zero on success. No key removes the whole application; no value removes the key.
uint32_t PutDeskString(HPROFILE handle, const char* application, const char* key,
                       const char* value);
