// Drives and KYR paths: qualification, current drive and directories, drive queries and
// the mapping between KYR paths and host paths.
#pragma once
#include <cstdint>
#include <string>

#include "platform/errors.h"

namespace kyr {

constexpr uint32_t KYR_MAX_PATH = 260;   // buffer size of a path, terminator included

// Drive numbers count from 1 (A).
ApiRet QueryCurrentDisk(uint32_t* driveNumber, uint32_t* logicalDriveMap);
ApiRet SetDefaultDisk(uint32_t driveNumber);

// Current directory of a drive (0 = current drive), without drive letter and without the
// leading backslash ("" at the root, "KYR\INSTALL" below it).
ApiRet QueryCurrentDir(uint32_t driveNumber, std::string& dir);
ApiRet SetCurrentDir(const char* path);

// Starts the current drive and directories afresh for the machine in use: the drive and
// directory of the host working directory when it lies on a drive, else the boot drive's
// root; every other drive at its root. UseMachine calls it.
void InitCurrentDirectories();

// Fully qualified form of a KYR path ("X:\A\B"): resolved against the current drive and its
// current directory, "." and ".." resolved by text and never above the root, upper-case
// drive letter, names kept as written. 206 when it does not fit in `size`; 67 for a network
// name (two leading backslashes); 15 for a drive letter that is not in use.
ApiRet QueryFullPath(const char* path, char* out, uint32_t size);

ApiRet QueryBootDrive(uint32_t* driveNumber);

// File-system attachment of a drive named "X:". type 3 local, 4 remote.
// 15 for an unused letter, 21 when the drive's medium is missing.
struct FsAttachInfo {
    uint32_t type = 0;
    std::string fsName;   // "FAT" for local drives, "REMOTE" for remote ones
};
constexpr uint32_t FSAT_LOCALDRV = 3;
constexpr uint32_t FSAT_REMOTEDRV = 4;
ApiRet QueryFsAttach(const char* deviceName, FsAttachInfo* info);

// Volume-label information of a drive (1 = A), laid out as the system answers it.
struct VolumeLabelInfo {
    uint32_t serial = 0;
    uint8_t length = 0;
    char label[12] = {};
};
ApiRet QueryVolumeLabel(uint32_t driveNumber, VolumeLabelInfo* info);

// Switches the critical-error prompts (drive not ready and the like) off or on for this
// process. The host never prompts; the switch is kept so that callers can pair it.
ApiRet SetCriticalErrors(bool enabled);
bool CriticalErrorsEnabled();

// The host path of a KYR path: each existing component is found without regard to case,
// the missing rest is appended as written (converted from the machine's code page).
ApiRet ResolveHostPath(const char* kyrPath, std::string& hostPath);

// The KYR form of an absolute host path, when it lies on a drive of the machine.
bool HostToKyrPath(const std::string& hostPath, std::string& kyrPath);

// Looks for `name` in each directory of a ";"-separated KYR path list; on success the
// qualified path is copied to `out`. 2 when not found.
ApiRet SearchPathList(const char* pathList, const char* name, char* out, uint32_t size);
// The same along the directories of an environment variable (DPATH, PATH).
ApiRet SearchEnvPath(const char* variable, const char* name, char* out, uint32_t size);

}  // namespace kyr
