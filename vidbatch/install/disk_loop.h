// The disk loop: every disk of the selected catalogue entries, made reachable, searched for
// its profile and handed to the worker.
#pragma once
#include <cstdint>

void InstallDisks();
void PrepareSourceDisk(const char* subdir, const char* disketteLabel);
void WaitForDiskette(char driveLetter, const char* disketteLabel, const char* volumeLabel);
uint32_t TransferNextDisk(const char* profileKey, uint32_t adapterPass, const char* subdir);
// True when `path` (a 260-character buffer) names an existing directory; it is then
// rewritten with its fully qualified form. With `report`, an invalid one is logged.
bool CheckSourceDir(char* path, bool report);
