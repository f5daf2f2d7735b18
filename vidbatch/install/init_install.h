// Start-up: the install state filled in the order the run needs it.
#pragma once
#include <cstdint>

// The target drive's letter: the first /T: letter, upper-cased, else the boot drive's.
char TargetDriveLetter(int argc, char** argv);

// Runs every start-up step; false when one fails (the run then ends with exit code 7).
bool InitInstall(int argc, char** argv);

// The default source directory from the installer's own keys in the desktop profiles.
void DefaultSourceDir();

// True when the response file cannot be read; `result` is then 27, else 0.
bool ReadResponseKeys(uint32_t* result);

// g_state.szProgramDir from the program's own path: its qualified directory.
void SetProgramDir(const char* programPath);
