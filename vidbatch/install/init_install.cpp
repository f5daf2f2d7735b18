// Start-up of the installer: target drive, profile library, messages, drives, CONFIG.SYS
// facts, the Windows-environment keys, the catalogue and the detected displays.
#include "vidbatch/install/init_install.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/nls.h"
#include "platform/paths.h"
#include "vidbatch/adapter/adapter_types.h"
#include "vidbatch/adapter/catalog.h"
#include "vidbatch/adapter/probes.h"
#include "vidbatch/adapter/token_reader.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/common/run_report.h"
#include "vidbatch/console/install_log.h"
#include "vidbatch/console/messages.h"
#include "vidbatch/install/run_settings.h"
#include "vidbatch/install/switches.h"
#include "vidbatch/profile/response_file.h"
#include "vidbatch/startup/config_sys.h"
#include "vidbatch/sysprofile/desk_library.h"
#include "vidbatch/winini/ini_file.h"

namespace {

constexpr uint32_t kTextSize = 256;
constexpr uint32_t kProfileValueSize = 260;
constexpr uint32_t kMaxDbcsRanges = 8;

void PatchDefaultPaths(char letter) {
    int count = 0;
    char* const* paths = DefaultPaths(g_state, &count);
    for (int i = 0; i < count; ++i) paths[i][0] = letter;
}

// COUNTRY=785 or 972 in CONFIG.SYS: a right-to-left country.
void ReadCountry() {
    uint32_t length = QueryKeywordValue("COUNTRY", nullptr);
    if (length == 0) return;
    std::string value(length + 1, '\0');
    QueryKeywordValue("COUNTRY", value.data(), value.size());
    long country = std::strtol(value.c_str(), nullptr, 10);
    if (country == 785 || country == 972) g_state.ulEnvFlags |= ENV_BIDI;
}

void FillDbcsTable() {
    std::memset(g_state.abDbcsLead, 0, sizeof g_state.abDbcsLead);
    uint8_t ranges[2 * (kMaxDbcsRanges + 1)] = {};
    if (kyr::QueryDbcsEnv(ranges, sizeof ranges) != kyr::NO_ERROR) return;
    for (uint32_t pair = 0; pair < kMaxDbcsRanges && ranges[2 * pair] != 0; ++pair)
        for (uint32_t byte = ranges[2 * pair]; byte <= ranges[2 * pair + 1]; ++byte)
            g_state.abDbcsLead[byte] = 1;
}

// Why the profile library could not open a profile file that it reads as empty when it is
// missing: what stands in the file's place, the system's error of an open for reading, or,
// when the file opens, its content, which the library refused.
std::string WhyProfileNotOpened(const char* path) {
    kyr::PathInfo info;
    if (kyr::QueryPathInfo(path, &info) == kyr::NO_ERROR && (info.attributes & kyr::FILE_DIRECTORY) != 0)
        return "it is a directory.";
    kyr::HFILE file = 0;
    uint32_t action = 0;
    kyr::ApiRet rc = kyr::OpenFile(path, &file, &action, kyr::Access::Read, kyr::Share::DenyNone, kyr::OpenAction::OpenOnly);
    if (rc != kyr::NO_ERROR) return SystemErrorText(rc, path);
    kyr::CloseFile(file);
    return "it is not a valid desktop profile file.";
}

// The Windows-environment keys of REINSTAL.INI; when the file cannot be read the built-in
// paths stay and Windows support stays off, and the log says why, since the install then
// writes other files than it would.
void ReadReinstallKeys() {
    HPROFILE profile = OpenDeskProfile(0, g_state.szReinstallIni);
    if (profile == 0) {
        std::string line = std::string("Vidmount Warning: ") + g_state.szReinstallIni +
                           " was not read, so its Windows settings are not used: " +
                           WhyProfileNotOpened(g_state.szReinstallIni);
        LogLine(line.c_str());
        return;
    }
    char defaultWinDir[CCHMAXPATH];
    CopyText(defaultWinDir, sizeof defaultWinDir, g_state.szWinDir);
    uint32_t length = GetDeskString(profile, "WINKYR", "WIN31INSTALLED", defaultWinDir, g_state.szWinDir,
                                    sizeof g_state.szWinDir);
    // "NO" says that no Windows directory was recorded, so the built-in directory and WIN.COM
    // stay: the word itself is no directory for %WINPATH% or the :WININI files.
    if (length != 0 && kyr::EqualNoCase(g_state.szWinDir, "NO")) {
        CopyText(g_state.szWinDir, sizeof g_state.szWinDir, defaultWinDir);
    } else if (length != 0) {
        JoinPath("WIN.COM", g_state.szWinDir, g_state.szWinCom, sizeof g_state.szWinCom);
        // The earlier revision took a recorded Windows directory (or the built-in one, when
        // the key is missing) for an installed Windows environment, WIN.COM or not.
        if (EarlierRevision()) g_state.ulEnvFlags |= ENV_DOS | ENV_WINDOWS;
    }
    // The earlier revision knew no Windows-support setting.
    if (!EarlierRevision()) {
        char support[kProfileValueSize] = "";
        length = GetDeskString(profile, "WINKYR", "WINDOWSSUPPORT", nullptr, support, sizeof support);
        if (length != 0 && kyr::EqualNoCase(support, "YES")) g_state.ulEnvFlags |= ENV_WINSUPPORT;
    }
    CloseDeskProfile(profile);
}

void DetectEnvironment() {
    if (FileExists(g_state.szWinCom)) {
        g_state.ulEnvFlags |= ENV_DOS | ENV_WINDOWS;
    } else if (FileExists(g_state.szAutoexecBat)) {
        g_state.ulEnvFlags |= ENV_DOS;
    }
}

// The cause of a start-up failure, logged before "Vidmount Init Error".
bool StartupFailed(const char* cause) {
    LogLine(cause);
    NoteRunCause(cause);
    return false;
}

// The first MessageId of the preloaded table that has no text.
MessageId FirstMissingMessage() {
    for (uint32_t i = 0; i < PRELOADED_MESSAGE_COUNT; ++i)
        if (g_state.ppszMessages[i] == nullptr) return FIRST_PRELOADED_MESSAGE + i;
    return 0;
}

bool LoadCatalogWithNotice() {
    MessageId messageId = 0;
    char fileName[CCHMAXPATH] = "";
    if (LoadCatalog(&messageId, fileName, sizeof fileName) == 0) return true;
    Beep();
    char text[kTextSize];
    if (messageId == 690 || messageId == 259 || messageId == 716) {
        char format[kTextSize];
        LoadMessage(690, sizeof format, format);
        FormatText(text, sizeof text, format, fileName);
    } else {
        LoadMessage(messageId, sizeof text, text);
    }
    ShowNotice(text, PreloadedMessage(640));
    NoteRunCause(text);   // kept only when the notice had no line at fault to tell
    return false;
}

}  // namespace

char TargetDriveLetter(int argc, char** argv) {
    uint32_t bootDrive = 3;
    kyr::QueryBootDrive(&bootDrive);
    return ScanEarlySwitches(argc, argv) ? g_state.szTargetDrive[0] : static_cast<char>('A' + bootDrive - 1);
}

bool InitInstall(int argc, char** argv) {
    g_state.pReadBuffer = static_cast<char*>(AllocMem(READ_BUFFER_SIZE));
    char letter = TargetDriveLetter(argc, argv);
    g_state.szTargetDrive[0] = letter;
    g_state.szTargetDrive[1] = ':';
    g_state.szTargetDrive[2] = '\0';
    PatchDefaultPaths(letter);

    char cause[kTextSize];
    uint32_t rc = BindDeskLibrary(g_state.szUserProfile, g_state.szSystemProfile);
    if (rc != 0) {
        FormatText(cause, sizeof cause,
                   "The profile library (DESKLIB, or DESKSEED from \\KYR\\DLL\\DESKSEED.DLL or the LIBPATH) "
                   "cannot be bound: error %u, %s", rc, SystemErrorText(rc, "DESKSEED.DLL").c_str());
        return StartupFailed(cause);
    }
    DefaultSourceDir();
    if (!LoadMessageTable()) {
        Beep();
        FormatText(cause, sizeof cause, "The installer's string table lacks message %u.", FirstMissingMessage());
        return StartupFailed(cause);
    }
    if (!BuildDriveKindTable()) return StartupFailed("The drive-kind table cannot be built: the drive map cannot be read.");
    ReadCountry();
    FillDbcsTable();
    InitTokenReader();
    ReadReinstallKeys();
    DetectEnvironment();
    if (!LoadCatalogWithNotice()) return false;
    // The earlier revision checked the entry types only when it selected the adapters.
    if (!EarlierRevision() && !CheckCatalogTypesWithNotice(g_state.pCatalogHead)) return false;
    g_state.displayPrimary.which = 1;
    g_state.displaySecondary.which = 2;
    DetectDisplays();
    if (!CreateIniLock()) return StartupFailed("The lock of the INI file engine cannot be created.");
    return true;
}

// A value is empty when GetDeskString places at most its terminator; a missing key is empty.
static bool HasInstallerKey(const char* key) {
    char value[kProfileValueSize];
    return GetDeskString(HPROFILE_BOTH, "VIDMOUNT", key, nullptr, value, sizeof value) > 1;
}

void DefaultSourceDir() {
    char keys[kProfileValueSize];
    bool applicationExists = GetDeskString(HPROFILE_BOTH, "VIDMOUNT", nullptr, nullptr, keys, sizeof keys) != 0;
    if (applicationExists && (HasInstallerKey("VIDMOUNT_SOURCE_PRELOAD") || HasInstallerKey("VIDMOUNT_SOURCE")))
        return;
    CopyText(g_state.szSourceDir, sizeof g_state.szSourceDir, "A:\\");
}

bool ReadResponseKeys(uint32_t* result) {
    char value[kTextSize];
    *result = LookupResponseKey("TitleString", value, sizeof value);
    if (*result == 0) *result = LookupResponseKey("Display", value, sizeof value);
    return *result != 0;
}

void SetProgramDir(const char* programPath) {
    char path[CCHMAXPATH];
    CopyText(path, sizeof path, programPath);
    char qualified[CCHMAXPATH];
    if (kyr::QueryFullPath(path, qualified, sizeof qualified) == kyr::NO_ERROR) CopyText(path, sizeof path, qualified);
    if (DirectoryOfPath(path, g_state.szProgramDir, sizeof g_state.szProgramDir)) return;
    // Neither qualified nor a path: the program runs from the current directory.
    if (kyr::QueryFullPath(".", qualified, sizeof qualified) == kyr::NO_ERROR)
        CopyText(g_state.szProgramDir, sizeof g_state.szProgramDir, qualified);
}
