// Adapter selection: the catalogue entries of the primary and secondary adapter, chosen by
// the adapter keys and the manufacturer code, and the run of the disk loop over them.
#pragma once
#include <cstdint>

#include "vidbatch/common/catalog_entry.h"

// Entries whose type name equals `typeName` (any case) and, when `code` is not 0, whose chip
// code equals it.
uint32_t CountEntries(CatalogEntry* head, const char* typeName, int32_t code);
// The first entry whose type name equals `typeName` (any case) and whose chip code is
// exactly `code`, or null.
CatalogEntry* FindEntry(CatalogEntry* head, int32_t code, const char* typeName);
// Sets the primary-selected flag of every entry whose type name equals the primary key and
// whose chip code equals `code` (any chip code when `code` is 0); clears it on the others.
void MarkEntries(CatalogEntry* head, int32_t code);
// Sets the secondary-selected flag of every entry whose type name equals the secondary key;
// leaves the others as they are.
void MarkEntriesByName(CatalogEntry* head);
// The first entry selected for display `which` (1 primary, 2 secondary), with the primary's
// fall-back to the detected chip and the VGA-on-SVGA flag; null when there is none.
CatalogEntry* PickSelectedEntry(CatalogEntry* head, uint32_t which);

// Steps of SelectAdapters between starting the worker and the disk loop: sets pPrimaryEntry
// (ending the process with message 699 and exit code 12 when the primary key has none),
// pSecondaryEntry, the secondary key, ENV_VGA_ON_SVGA and ENV_DUAL, and records a missing
// second display in REINSTAL.INI. The adapter keys must already be in the display records.
void ResolveAdapterEntries();

// In the earlier revision, first checks the catalogue's adapter types (message 705, exit code
// 2). Starts the worker, picks both entries (ending the process with message 699 and exit code
// 12 when the primary adapter has none), records a missing second display in REINSTAL.INI
// and runs the disk loop. Returns 0, or EXIT_WORKER_FAILED when the worker cannot be started.
uint32_t SelectAdapters();

// SelectAdapters' result, and the run's exit code, when the worker cannot be started.
constexpr uint32_t EXIT_WORKER_FAILED = 8;
// The exit code of a run in the earlier revision whose catalogue names an unknown adapter
// type (that revision checked the types in SelectAdapters, not at start-up).
constexpr uint32_t EXIT_CATALOG_TYPES = 2;
