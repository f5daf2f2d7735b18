// One adapter of the catalogue and the disks of the source medium that carry its drivers.
#pragma once
#include <cstdint>

struct CatalogDisk {
    CatalogDisk* next = nullptr;
    char* pszProfileKey = nullptr;     // matched with the :KEY line of the disk's profiles
    char* pszWord2 = nullptr;          // kept, not used by the install
    char* pszDisketteLabel = nullptr;  // shown in the diskette prompt
    char* pszSubdir = nullptr;         // below the source path; blanks stand for '_'
    char* pszWord5 = nullptr;          // kept, not used by the install
};

struct CatalogEntry {
    CatalogEntry* next = nullptr;
    CatalogDisk* pDiskHead = nullptr;
    CatalogDisk* pDiskTail = nullptr;
    uint32_t ulDiskCount = 0;
    uint32_t fPrimarySelected = 0;
    uint32_t fSecondarySelected = 0;
    char* pszEntryName = nullptr;
    char* pszTypeName = nullptr;       // adapter type name as written
    char* pszModuleName = nullptr;
    uint16_t usAdapterType = 0;        // AdapterType index, set by the type check
    uint16_t usChipCode = 0;           // Super VGA chip-set code 1..10, else 0
    // Only in the detected-display records: 1 primary, 2 secondary.
    uint32_t which = 0;
};
