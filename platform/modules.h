// Modules: host shared objects loaded at run time by KYR path or by module name.
#pragma once
#include <cstdint>

#include "platform/errors.h"

namespace kyr {

struct Module;
using HMODULE = Module*;

// The handle of a module this process has loaded, by module name (126 when none).
ApiRet QueryModuleHandle(const char* name, HMODULE* module);

// Loads a module. A name with a backslash, colon or dot is a KYR path of the module file;
// a bare NAME is NAME.DLL along the library path (the LIBPATH statement of the boot drive's
// CONFIG.SYS, else C:\KYR\DLL). On failure the module name that failed is copied into
// `failName` (at most failSize - 1 characters): 2 file not found, 193 not a loadable module,
// 5 a module file that links off its drive.
ApiRet LoadModule(char* failName, uint32_t failSize, const char* nameOrPath, HMODULE* module);

// The address of an entry point by export name; 127 when the module lacks it.
ApiRet QueryProcAddr(HMODULE module, const char* exportName, void** address);

}  // namespace kyr
