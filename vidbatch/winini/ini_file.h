// The text INI engine's process-private lock, created once at start-up.
#pragma once
#include "platform/threads.h"

extern kyr::HMTX hIniLock;

// Creates hIniLock, unowned. Returns true when the lock exists.
bool CreateIniLock();
