// Desktop profile files on KYR paths: reading one, and changing one safely while other
// programs may be changing it too.
#pragma once
#include <functional>
#include <string>

#include "platform/errors.h"
#include "standins/desklib/profile_format.h"

// The result of a file that fails its checksum or its structure (the system's
// invalid-data number).
constexpr kyr::ApiRet PROFILE_DAMAGED = 13;

// Reads the profile file at a KYR path. A missing file (its directory existing) reads as an
// empty profile with `existed` false. 0, PROFILE_DAMAGED (`why` says what is wrong) or the
// error of the read.
kyr::ApiRet ReadProfileFile(const char* path, DeskProfile& profile, bool& existed, std::string& why);

// Changes the profile file at a KYR path under the file's lock: reads it (a missing file as
// an empty profile), lets `change` alter the records and, when it returns true, writes the
// whole new file beside the old one and renames it into place before returning. A damaged
// file is left as it is. `changed` tells whether `change` returned true.
kyr::ApiRet ChangeProfileFile(const char* path, const std::function<bool(DeskProfile&)>& change,
                              bool& changed, std::string& why);

// Writes an empty profile file at a KYR path, under the file's lock. 80 when the path
// exists already (it is left alone), else the error of the write.
kyr::ApiRet CreateProfileFile(const char* path);
