// The text INI engine's lock: every load, change and write-back of an INI file holds it.
#include "vidbatch/winini/ini_file.h"

kyr::HMTX hIniLock = nullptr;

bool CreateIniLock() {
    return kyr::CreateMutexSem(&hIniLock) == kyr::NO_ERROR;
}
