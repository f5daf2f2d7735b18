// The adapter catalogue: the *.DSC configuration files read into the list of CatalogEntry
// records that adapter selection chooses from.
#pragma once
#include <cstdint>
#include <string>

#include "vidbatch/common/catalog_entry.h"
#include "vidbatch/console/messages.h"

// Clears (and frees) the catalogue in g_state and reads every *.DSC file of the first directory that
// holds one: the program directory, else the current directory, else each DPATH directory.
// Returns 0 on success; otherwise the failing code (18 when no file was found) with the
// MessageId to report in `messageId` (703, 704, or 716 for any other failure) and, in
// `fileName` (`size` bytes), the bare name of the last file that was found (empty when none
// was).
uint32_t LoadCatalog(MessageId* messageId, char* fileName, uint32_t size);

// Frees an entry with its texts and disks.
void FreeCatalogEntry(CatalogEntry* entry);

// Reads one configuration file and appends each complete, valid record to the list given by
// `head` and `tail`. Returns 0, 2 for a missing file, the token reader's code (259 for a
// file without tokens or a record cut short), or 1 with `messageId` set to 704.
uint32_t ReadCatalogFile(CatalogEntry*& head, CatalogEntry*& tail, const char* path,
                         MessageId* messageId);

// The first record of the catalogue LoadCatalog read whose adapter type names no adapter type,
// as a sentence naming the file, the record's line and the type; empty when there is none.
const std::string& FirstUnknownTypeRecord();
