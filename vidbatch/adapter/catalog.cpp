// Reading the adapter catalogue: finding the directory of the *.DSC files and turning each
// file's token stream into CatalogEntry records.
#include "vidbatch/adapter/catalog.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "vidbatch/adapter/adapter_types.h"
#include "vidbatch/adapter/token_reader.h"
#include "vidbatch/common/helpers.h"
#include "vidbatch/common/install_state.h"

namespace {

constexpr uint32_t ERROR_BAD_RECORD = 1;
constexpr MessageId MSG_NO_CATALOG_FILES = 703;
constexpr MessageId MSG_BAD_ARGUMENT_COUNT = 704;
constexpr MessageId MSG_LOAD_FAILED = 716;
constexpr uint16_t MAX_SVGA_CHIP_CODE = 10;
constexpr const char* CATALOG_PATTERN = "*.DSC";
// Every file counts, whatever its attributes; directories do not.
constexpr uint32_t CATALOG_FILE_FILTER =
    kyr::FILE_READONLY | kyr::FILE_HIDDEN | kyr::FILE_SYSTEM | kyr::FILE_ARCHIVED;

// Decimal conversion as the run time does it: leading white space, an optional sign, then
// digits up to the first other character; no digits give 0.
long DecimalValue(const char* text) {
    return std::strtol(text, nullptr, 10);
}

// A disk count: digits only, at least 1. Values beyond 32 bits are held at the largest one.
bool ParseDiskCount(const char* text, uint32_t* count) {
    if (*text == '\0') return false;
    uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        if (value > UINT32_MAX) value = UINT32_MAX;
    }
    *count = static_cast<uint32_t>(value);
    return value >= 1;
}

// An owned copy of a disk word; an empty word is none.
char* DupWord(const char* text) {
    return *text != '\0' ? DupString(text) : nullptr;
}

// Reads the arguments and disks of a record whose header is in `entry`.
uint32_t ReadRecordBody(TOKENHANDLE cursor, CatalogEntry* entry, long argumentCount,
                        MessageId* messageId) {
    const char* token = nullptr;
    bool svga = kyr::EqualNoCase(entry->pszTypeName, AdapterType[ADAPTER_SVGA].pszName);
    for (long i = 0; i < argumentCount; ++i) {
        uint32_t rc = NextToken(cursor, &token);
        if (rc != kyr::NO_ERROR) return rc;
        if (svga && i == 0) {
            entry->usChipCode = static_cast<uint16_t>(DecimalValue(token));
            if (entry->usChipCode < 1 || entry->usChipCode > MAX_SVGA_CHIP_CODE) {
                *messageId = MSG_BAD_ARGUMENT_COUNT;
                return ERROR_BAD_RECORD;
            }
        }
    }
    if (NextToken(cursor, &token) != kyr::NO_ERROR || !ParseDiskCount(token, &entry->ulDiskCount)) {
        *messageId = MSG_BAD_ARGUMENT_COUNT;
        return ERROR_BAD_RECORD;
    }
    for (uint32_t d = 0; d < entry->ulDiskCount; ++d) {
        const char* words[5];
        for (const char*& word : words) {
            uint32_t rc = NextToken(cursor, &word);
            if (rc != kyr::NO_ERROR) return rc;
        }
        CatalogDisk* disk = static_cast<CatalogDisk*>(AllocMem(sizeof(CatalogDisk)));
        *disk = CatalogDisk{nullptr, DupWord(words[0]), DupWord(words[1]), DupWord(words[2]),
                            DupWord(words[3]), DupWord(words[4])};
        if (entry->pDiskTail != nullptr)
            entry->pDiskTail->next = disk;
        else
            entry->pDiskHead = disk;
        entry->pDiskTail = disk;
    }
    return kyr::NO_ERROR;
}

// Reads records until the token stream ends between records or a record fails.
uint32_t ReadRecords(TOKENHANDLE cursor, CatalogEntry*& head, CatalogEntry*& tail,
                     MessageId* messageId) {
    for (;;) {
        const char* header[4];
        for (const char*& word : header)
            if (NextToken(cursor, &word) != kyr::NO_ERROR) return kyr::NO_ERROR;
        CatalogEntry* entry = static_cast<CatalogEntry*>(AllocMem(sizeof(CatalogEntry)));
        *entry = CatalogEntry{};
        entry->pszEntryName = DupString(header[0]);
        entry->pszModuleName = DupWord(header[1]);
        entry->pszTypeName = DupString(header[2]);
        uint32_t rc = ReadRecordBody(cursor, entry, DecimalValue(header[3]), messageId);
        if (rc != kyr::NO_ERROR) {
            FreeCatalogEntry(entry);
            return rc;
        }
        if (tail != nullptr)
            tail->next = entry;
        else
            head = entry;
        tail = entry;
    }
}

bool HoldsCatalogFile(const std::string& dir) {
    char pattern[CCHMAXPATH];
    JoinPath(CATALOG_PATTERN, dir.c_str(), pattern, sizeof pattern);
    kyr::HDIR search = 0;
    kyr::FindData found;
    if (kyr::FindFirst(pattern, CATALOG_FILE_FILTER, &search, &found) != kyr::NO_ERROR) return false;
    kyr::FindClose(search);
    return true;
}

// The first directory that holds a catalogue file: the program directory, the current
// directory, then the DPATH directories in order. Failures of one directory (a network drive
// that does not answer, a missing directory) only move the search on.
bool FindCatalogDir(std::string& dir) {
    if (g_state.szProgramDir[0] != '\0') {
        dir = QualifiedPath(g_state.szProgramDir);
        if (HoldsCatalogFile(dir)) return true;
    }
    dir = QualifiedPath(".");
    if (HoldsCatalogFile(dir)) return true;
    const char* dpath = nullptr;
    if (kyr::ScanEnv("DPATH", &dpath) != kyr::NO_ERROR) return false;
    std::string list = dpath;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        if (!entry.empty()) {
            dir = QualifiedPath(entry.c_str());
            if (HoldsCatalogFile(dir)) return true;
        }
        start = end + 1;
    }
    return false;
}

void CopyName(const std::string& name, char* buffer, uint32_t size) {
    if (size == 0) return;
    size_t length = name.size() < size - 1 ? name.size() : size - 1;
    std::memcpy(buffer, name.c_str(), length);
    buffer[length] = '\0';
}

}  // namespace

void FreeCatalogEntry(CatalogEntry* entry) {
    CatalogDisk* disk = entry->pDiskHead;
    while (disk != nullptr) {
        CatalogDisk* next = disk->next;
        FreeMem(disk->pszProfileKey);
        FreeMem(disk->pszWord2);
        FreeMem(disk->pszDisketteLabel);
        FreeMem(disk->pszSubdir);
        FreeMem(disk->pszWord5);
        FreeMem(disk);
        disk = next;
    }
    FreeMem(entry->pszEntryName);
    FreeMem(entry->pszTypeName);
    FreeMem(entry->pszModuleName);
    FreeMem(entry);
}

uint32_t ReadCatalogFile(CatalogEntry*& head, CatalogEntry*& tail, const char* path,
                         MessageId* messageId) {
    if (!FileExists(path)) return kyr::ERROR_FILE_NOT_FOUND;
    TOKENHANDLE file = 0;
    uint32_t rc = OpenTokenFile(path, nullptr, &file);
    if (rc != kyr::NO_ERROR) return rc;
    TOKENHANDLE cursor = 0;
    rc = OpenTokenCursor(file, &cursor);
    if (rc == kyr::NO_ERROR) {
        rc = ReadRecords(cursor, head, tail, messageId);
        CloseTokenCursor(cursor);
    }
    CloseTokenFile(file);
    return rc;
}

uint32_t LoadCatalog(MessageId* messageId, char* fileName, uint32_t size) {
    while (g_state.pCatalogHead != nullptr) {
        CatalogEntry* next = g_state.pCatalogHead->next;
        FreeCatalogEntry(g_state.pCatalogHead);
        g_state.pCatalogHead = next;
    }
    g_state.pCatalogTail = nullptr;
    *messageId = MSG_LOAD_FAILED;
    CopyName("", fileName, size);
    uint32_t rc = kyr::ERROR_NO_MORE_FILES;
    std::string dir;
    if (FindCatalogDir(dir)) {
        char pattern[CCHMAXPATH];
        JoinPath(CATALOG_PATTERN, dir.c_str(), pattern, sizeof pattern);
        kyr::HDIR search = 0;
        kyr::FindData found;
        rc = kyr::FindFirst(pattern, CATALOG_FILE_FILTER, &search, &found);
        bool searching = rc == kyr::NO_ERROR;
        while (rc == kyr::NO_ERROR) {
            char path[CCHMAXPATH];
            JoinPath(found.name.c_str(), dir.c_str(), path, sizeof path);
            CopyName(found.name, fileName, size);
            rc = ReadCatalogFile(g_state.pCatalogHead, g_state.pCatalogTail, path, messageId);
            if (rc != kyr::NO_ERROR) break;
            rc = kyr::FindNext(search, &found);
            if (rc == kyr::ERROR_NO_MORE_FILES) {
                rc = kyr::NO_ERROR;
                break;
            }
        }
        if (searching) kyr::FindClose(search);
    }
    if (rc == kyr::ERROR_NO_MORE_FILES) *messageId = MSG_NO_CATALOG_FILES;
    return rc;
}
