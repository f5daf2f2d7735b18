// The binary desktop profile file: its records in memory, reading and verifying the bytes,
// writing them, and the changes the library makes.
//
// File layout (all numbers little-endian):
//   8 bytes  magic "KYRDESK" and 0x1A
//   2 bytes  format version (PROFILE_FORMAT_VERSION)
//   2 bytes  reserved, 0
//   4 bytes  number of applications
//   per application: 2-byte name length, name, 4-byte number of keys (at least 1),
//     per key: 2-byte name length, name, 4-byte value length, value bytes
//   4 bytes  CRC-32 of every byte before it
// Names are 1 to 65535 bytes without NUL and unique within their list without regard to
// case (ASCII letters). Text values are stored with their terminating NUL.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint16_t PROFILE_FORMAT_VERSION = 1;
constexpr size_t PROFILE_MAX_NAME = 65535;

struct DeskKey {
    std::string name;
    std::string value;   // bytes as stored; a text value ends with its terminator
};

struct DeskApplication {
    std::string name;
    std::vector<DeskKey> keys;   // never empty in a valid profile
};

struct DeskProfile {
    std::vector<DeskApplication> applications;   // in the order they were first written
};

// True for a name the format can hold: 1 to PROFILE_MAX_NAME bytes, no NUL.
bool IsValidName(std::string_view name);

// Checks the bytes of a profile file and reads them into `profile`. False when they fail
// the checksum or the structure; `why` then says what is wrong ("bad checksum").
bool ParseProfile(std::string_view bytes, DeskProfile& profile, std::string& why);
// The bytes of a profile file holding `profile`.
std::string SerializeProfile(const DeskProfile& profile);
// The bytes of a valid profile file without applications.
std::string EmptyProfileBytes();

const DeskApplication* FindApplication(const DeskProfile& profile, std::string_view application);
const DeskKey* FindKey(const DeskApplication& application, std::string_view key);

// Sets a key's value, adding the application and the key when they are missing (a new
// one goes to the end of its list). False, and nothing changed, for an invalid name or a
// value too long for the format.
bool SetProfileValue(DeskProfile& profile, std::string_view application, std::string_view key,
                     std::string_view value);
// Removes one key; an application left without keys goes with it. False when absent.
bool RemoveProfileKey(DeskProfile& profile, std::string_view application, std::string_view key);
// Removes an application and all its keys. False when absent.
bool RemoveProfileApplication(DeskProfile& profile, std::string_view application);
