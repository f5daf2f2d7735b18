// The text INI engine's lock: every load, change and write-back of an INI file holds it.
#include "vidbatch/winini/ini_file.h"

kyr::HMTX hIniLock = nullptr;

bool CreateIniLock() {
    if (hIniLock != nullptr) return true;   // made once per process
    return kyr::CreateMutexSem(&hIniLock) == kyr::NO_ERROR;
}
