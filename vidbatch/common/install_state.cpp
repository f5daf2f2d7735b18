// The run-wide install state.
#include "vidbatch/common/install_state.h"

// Holds the run's one state object and hands out its path fields as an array of pointers, so that
// a caller can change each field in place.
InstallState g_state;

char* const* DefaultPaths(InstallState& state, int* count) {
    // Shared by all calls: a call for another state overwrites the pointers given out before.
    static char* paths[13];
    paths[0] = state.szConfigSys;
    paths[1] = state.szAutoexecBat;
    paths[2] = state.szWinCom;
    paths[3] = state.szWinDir;
    paths[4] = state.szSysDir;
    paths[5] = state.szUserProfile;
    paths[6] = state.szSystemProfile;
    paths[7] = state.szReinstallIni;
    paths[8] = state.szLogFile;
    paths[9] = state.szMessageFile;
    paths[10] = state.szDispDwFile;
    paths[11] = state.szAutoexecEdit;
    paths[12] = state.szWinFileIns;
    *count = 13;
    return paths;
}
