// Test support: a fresh install state for each test.
#pragma once
#include <vector>

#include "vidbatch/common/install_state.h"

// The run-wide state is never freed by the program: everything it owns lives until the
// process ends. A test that starts afresh keeps the earlier states reachable, as the program
// would, so the leak checker sees no lost memory.
inline void ResetInstallState() {
    static std::vector<InstallState>* earlier = new std::vector<InstallState>();
    earlier->push_back(g_state);
    g_state = InstallState();
}
