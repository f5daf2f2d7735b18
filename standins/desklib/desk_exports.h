// The twelve entry points of the desktop profile library, with C linkage, as the library
// exports them. Handles and results are 32-bit; texts are pointers to terminated strings.
#pragma once
#include <cstdint>

#define DESK_EXPORT extern "C" __attribute__((visibility("default")))

// Profile handles: -1 the user profile, -2 the system profile (both set by DSKSEEDINI), 0 both
// of them for queries (user first); positive handles come from DSKOPENPRF and DSKNEWGROUP.
// Results that are not handles or lengths are 1 for success and 0 for failure.

// Sets the files behind handles -1 and -2 (KYR paths, qualified on the way in).
DESK_EXPORT uint32_t DSKSEEDINI(const char* userProfile, const char* systemProfile);

// Opens a profile file; a missing file opens when its directory exists and is created by
// its first change. A damaged file does not open. `anchor` is not used. 0 on failure.
DESK_EXPORT int32_t DSKOPENPRF(uint32_t anchor, const char* path);
// Closes a handle from DSKOPENPRF or DSKNEWGROUP.
DESK_EXPORT uint32_t DSKCLOSEPRF(int32_t handle);

// Reads a value's text into `buffer`; no key gives the application's key list, no
// application the application list (names each ended by NUL, the list by one more NUL).
// Returns the bytes placed, terminators included; when nothing is found, `defaultValue` is
// placed, and without one the result is 0.
DESK_EXPORT uint32_t DSKGETSTRING(int32_t handle, const char* application, const char* key,
                                  const char* defaultValue, char* buffer, uint32_t size);
// Writes a text value with its terminator. No key removes the application, no value the key.
DESK_EXPORT uint32_t DSKPUTSTRING(int32_t handle, const char* application, const char* key,
                                  const char* value);
// Writes `length` bytes as the value. No key removes the application, no data the key.
DESK_EXPORT uint32_t DSKPUTDATA(int32_t handle, const char* application, const char* key,
                                const void* data, uint32_t length);

// Desktop groups and their programs, kept in the profile itself: the application
// "DSK_GROUPS" names each group (its value one byte of flags), and the application
// "DSK_GROUP:" followed by the group's title holds its programs (title = command line).

// Creates a group in the profile behind `profile` (an existing one is kept as it is) and
// returns a group handle for it; 0 on failure.
DESK_EXPORT int32_t DSKNEWGROUP(int32_t profile, const char* title, uint8_t flags);
// Removes a group and its programs.
DESK_EXPORT uint32_t DSKDROPGROUP(int32_t profile, const char* title);
// Adds a program to a group (fails when the group already holds that title).
DESK_EXPORT uint32_t DSKADDPROG(int32_t group, const char* title, const char* command);
// Changes the command line of a program the group holds.
DESK_EXPORT uint32_t DSKCHGPROG(int32_t group, const char* title, const char* command);
// Removes a program from a group.
DESK_EXPORT uint32_t DSKDROPPROG(int32_t group, const char* title);
// Lists the group titles (no group) or the program titles of a group, as DSKGETSTRING
// lists names; `count`, when given, receives the number of titles placed.
DESK_EXPORT uint32_t DSKLISTTITLES(int32_t profile, const char* group, char* buffer,
                                   uint32_t size, uint32_t* count);
