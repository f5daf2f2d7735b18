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
#include "vidbatch/common/run_report.h"
#include "vidbatch/console/install_log.h"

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

// The first record of the loaded catalogue whose adapter type names no AdapterType, in words.
std::string unknownTypeRecord;

// Reads the arguments and disks of a record whose header is in `entry`; `why` says what was
// wrong with a record that fails.
uint32_t ReadRecordBody(TOKENHANDLE cursor, CatalogEntry* entry, long argumentCount, MessageId* messageId,
                        std::string* why) {
    const char* token = nullptr;
    bool svga = kyr::EqualNoCase(entry->pszTypeName, AdapterType[ADAPTER_SVGA].pszName);
    for (long i = 0; i < argumentCount; ++i) {
        uint32_t rc = NextToken(cursor, &token);
        if (rc != kyr::NO_ERROR) {
            *why = "the file ends within its " + std::to_string(argumentCount) + " arguments";
            return rc;
        }
        if (svga && i == 0) {
            entry->usChipCode = static_cast<uint16_t>(DecimalValue(token));
            if (entry->usChipCode < 1 || entry->usChipCode > MAX_SVGA_CHIP_CODE) {
                *why = std::string("the chip code \"") + token + "\" of a Super VGA entry is not from 1 to 10";
                *messageId = MSG_BAD_ARGUMENT_COUNT;
                return ERROR_BAD_RECORD;
            }
        }
    }
    if (NextToken(cursor, &token) != kyr::NO_ERROR) {
        *why = "the file ends before its disk count";
        *messageId = MSG_BAD_ARGUMENT_COUNT;
        return ERROR_BAD_RECORD;
    }
    if (!ParseDiskCount(token, &entry->ulDiskCount)) {
        *why = std::string("the disk count \"") + token + "\" is not a whole number of 1 or more (after " +
               std::to_string(argumentCount) + " arguments)";
        *messageId = MSG_BAD_ARGUMENT_COUNT;
        return ERROR_BAD_RECORD;
    }
    for (uint32_t d = 0; d < entry->ulDiskCount; ++d) {
        const char* words[5];
        for (const char*& word : words) {
            uint32_t rc = NextToken(cursor, &word);
            if (rc != kyr::NO_ERROR) {
                *why = "the file ends within disk " + std::to_string(d + 1) + " of " +
                       std::to_string(entry->ulDiskCount) + " (each disk has five words)";
                return rc;
            }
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

// Reads records until the token stream ends between records or a record fails. A record that
// fails is named, with its file and line, as the detail of the report that follows.
uint32_t ReadRecords(TOKENHANDLE cursor, CatalogEntry*& head, CatalogEntry*& tail, MessageId* messageId,
                     const char* path) {
    for (;;) {
        const char* header[4];
        uint16_t line = 0;
        for (const char*& word : header) {
            if (NextToken(cursor, &word) != kyr::NO_ERROR) return kyr::NO_ERROR;
            if (line == 0) line = TokenLineNumber(cursor);
        }
        std::string record = std::string("The catalogue ") + path + ", the record \"" + header[0] + "\" on line " +
                             std::to_string(line) + ": ";
        if (unknownTypeRecord.empty() && FindAdapterType(header[2]) < 0)
            unknownTypeRecord = record + "unknown adapter type \"" + header[2] + "\".";
        CatalogEntry* entry = static_cast<CatalogEntry*>(AllocMem(sizeof(CatalogEntry)));
        *entry = CatalogEntry{};
        entry->pszEntryName = DupString(header[0]);
        entry->pszModuleName = DupWord(header[1]);
        entry->pszTypeName = DupString(header[2]);
        std::string why;
        uint32_t rc = ReadRecordBody(cursor, entry, DecimalValue(header[3]), messageId, &why);
        if (rc != kyr::NO_ERROR) {
            NoteFaultDetail(record + why + ".");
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
    // The quote ends with its line, as ever; the words after it may not be what was meant.
    if (uint16_t line = OpenQuoteLine(file); line != 0) {
        std::string warning = std::string("Vidmount Warning: the catalogue ") + path + " has a quote left open on line " +
                              std::to_string(line) + "; it is taken to end with the line.";
        LogLine(warning.c_str());
    }
    TOKENHANDLE cursor = 0;
    rc = OpenTokenCursor(file, &cursor);
    if (rc == ERROR_NO_MORE_ITEMS) NoteFaultDetail(std::string("The catalogue ") + path + " holds no record.");
    if (rc == kyr::NO_ERROR) {
        rc = ReadRecords(cursor, head, tail, messageId, path);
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
    unknownTypeRecord.clear();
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

const std::string& FirstUnknownTypeRecord() {
    return unknownTypeRecord;
}
