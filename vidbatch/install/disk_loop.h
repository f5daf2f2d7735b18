// The disk loop: every disk of the selected catalogue entries, made reachable, searched for
// its profile and handed to the worker.
#pragma once
#include <cstdint>

void InstallDisks();
// Makes a disk's files reachable. False when its diskette did not come within the wait's
// limit (g_state.ulDisketteWaitSeconds): the disk is then skipped, logged and noted undone.
bool PrepareSourceDisk(const char* subdir, const char* disketteLabel);
// Returns when the drive holds a medium with the volume label (true), or when the wait's
// limit ran out first (false).
bool WaitForDiskette(char driveLetter, const char* disketteLabel, const char* volumeLabel);
// Searches the disk's profile and hands it to the worker; the disk and its result are kept
// for the run's result.
uint32_t TransferNextDisk(const char* profileKey, uint32_t adapterPass, const char* subdir);
// True when `path` (a 260-character buffer) names an existing directory; it is then
// rewritten with its fully qualified form. With `report`, an invalid one is logged.
bool CheckSourceDir(char* path, bool report);
