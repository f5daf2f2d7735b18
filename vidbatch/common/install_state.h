// The one process-wide record of a run: switches, default paths, catalogue, detected
// displays, environment flags and the worker's handles.
#pragma once
#include <cstdint>

#include "platform/threads.h"
#include "vidbatch/common/catalog_entry.h"

constexpr uint32_t CCHMAXPATH = 260;

// Bits of ulEnvFlags.
constexpr uint32_t ENV_DOS = 0x01;
constexpr uint32_t ENV_WINDOWS = 0x02;
constexpr uint32_t ENV_VGA_ON_SVGA = 0x04;
constexpr uint32_t ENV_BIDI = 0x08;
constexpr uint32_t ENV_WINSUPPORT = 0x10;
constexpr uint32_t ENV_DUAL = 0x20;

// Where the adapter keys come from.
constexpr uint32_t KEYS_FROM_RESPONSE_FILE = 1;
constexpr uint32_t KEYS_FROM_COMMAND_LINE = 2;

// The revisions of the installer a run can behave as (VIDBATCH_REVISION). Driver media made
// for the earlier one install as they always did; the later one is the default.
constexpr uint32_t REVISION_EARLIER = 1;
constexpr uint32_t REVISION_LATER = 2;

// A setting's value for a wait without a time limit.
constexpr uint32_t SETTING_NO_LIMIT = UINT32_MAX;

constexpr uint32_t FIRST_PRELOADED_MESSAGE = 640;
constexpr uint32_t PRELOADED_MESSAGE_COUNT = 49;   // MessageIds 640 to 688

// Seconds the unpack program may stay silent before it is ended, unless KYR_UNPACK_TIMEOUT
// says otherwise.
constexpr uint32_t DEFAULT_UNPACK_TIMEOUT_SECONDS = 300;
// Seconds a :RUN program may take to end its output, unless VIDMOUNT_RUN_TIMEOUT says otherwise.
constexpr uint32_t DEFAULT_RUN_TIMEOUT_SECONDS = 300;

struct InstallState {
    // Paths and texts
    char szMsgInsert[CCHMAXPATH] = "";
    char szProgramDir[CCHMAXPATH] = "";
    char szTargetDrive[3] = "C:";
    char szSourceDir[CCHMAXPATH] = "";
    char* pszPrimaryKey = nullptr;
    char* pszSecondaryKey = nullptr;
    int32_t lManufacturerCode = -1;
    char szResponseFile[CCHMAXPATH] = "";

    // Default paths; the first character becomes the target drive letter at start-up.
    char szConfigSys[14] = "C:\\CONFIG.SYS";
    char szAutoexecBat[16] = "C:\\AUTOEXEC.BAT";
    char szWinCom[CCHMAXPATH] = "C:\\KYR\\MDOS\\WINKYR\\WIN.COM";
    char szWinDir[CCHMAXPATH] = "C:\\KYR\\MDOS\\WINKYR\\";
    char szSysDir[8] = "C:\\KYR\\";
    char szUserProfile[15] = "C:\\KYR\\KYR.INI";
    char szSystemProfile[18] = "C:\\KYR\\KYRSYS.INI";
    char szReinstallIni[28] = "C:\\KYR\\INSTALL\\REINSTAL.INI";
    char szLogFile[28] = "C:\\KYR\\INSTALL\\VIDMOUNT.LOG";
    char szMessageFile[25] = "C:\\KYR\\SYSTEM\\QVO001.MSG";
    char szDispDwFile[23] = "C:\\KYR\\INSTALL\\DISP$DW";
    char szAutoexecEdit[16] = "C:\\AUTOEXEC.BAT";
    char szWinFileIns[27] = "C:\\KYR\\INSTALL\\WINFILE.INS";

    // Settings of the run from the KYR environment (ReadRunSettings).
    uint32_t ulDisketteWaitSeconds = SETTING_NO_LIMIT;   // SETTING_NO_LIMIT: for ever
    uint32_t ulRunTimeoutSeconds = DEFAULT_RUN_TIMEOUT_SECONDS;   // a :RUN program's output
    uint32_t ulUnpackTimeoutSeconds = DEFAULT_UNPACK_TIMEOUT_SECONDS;   // the unpack program's silence

    // Modes and flags
    uint32_t ulKeySource = KEYS_FROM_RESPONSE_FILE;
    uint32_t ulEnvFlags = 0;
    uint32_t usAdapterPass = 0;
    uint32_t ulRevision = REVISION_LATER;   // set once at start-up by ReadRunSettings

    // Adapters and catalogue
    CatalogEntry* pCatalogHead = nullptr;
    CatalogEntry* pCatalogTail = nullptr;
    CatalogEntry displayPrimary;
    CatalogEntry displaySecondary;
    CatalogEntry* pPrimaryEntry = nullptr;
    CatalogEntry* pSecondaryEntry = nullptr;

    // Messages, threads and tables
    char** ppszMessages = nullptr;
    uint8_t abDbcsLead[256] = {};
    char* pReadBuffer = nullptr;
    uint32_t fSrcSubdirApplied = 0;
    kyr::HQUEUE hqTransfer = nullptr;
    kyr::HEV hevTransferDone = nullptr;
    kyr::TID tidWorker = 0;
};

constexpr uint32_t READ_BUFFER_SIZE = 4096;

extern InstallState g_state;

// True when the run behaves as the earlier revision of the installer. Each subsystem asks
// this at the one place where the earlier revision did something else.
inline bool EarlierRevision() {
    return g_state.ulRevision == REVISION_EARLIER;
}

// The thirteen default paths, for patching the target drive letter into them.
char* const* DefaultPaths(InstallState& state, int* count);
