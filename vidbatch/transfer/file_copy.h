// The file copy engine: the :FILES lines of a profile, carried out onto the target drive with
// every file that stood there set aside until the new one has proved itself.
#pragma once
#include <cstdint>
#include <string>

#include "vidbatch/transfer/packed_files.h"

// One :FILES line to carry out.
struct TransferFile {
    TransferFile* next = nullptr;
    char* pszSourcePath = nullptr;   // the profile directory joined with the line's source name
    char* pszTargetDir = nullptr;    // the rest of the line, as written
};

// Numbers the temporary names of every transfer of the run (0.TMP, 1.TMP, ...).
extern uint32_t ulTempCounter;

// Carries out the list in order when `proceed` is set, else only frees it; the list is empty
// afterwards. 0 on success. On failure: 692 or 695 (szMsgInsert set, no error text), 708, an
// unpack "SYS" number, 1, 2, or a system code; the complete message in `*errorText` whenever
// there is one (a plain system code always has one: message 710 with the code and the target
// path; the caller frees it). A set-aside file that cannot be copied back is logged with its
// temporary name and noted as left undone.
uint32_t RunFileTransfers(TransferFile*& head, TransferFile*& tail, bool proceed, char** errorText);

// Makes sure a directory path ("X:\A\B") exists, creating what is missing from left to right.
// 695 with szMsgInsert = the prefix that is a file or could not be created.
uint32_t CreateDirectoryPath(const char* directory);

// Releases a module file the system holds in use, so that it holds its former contents under
// its own name again. The release is in the set-aside record while the file is under the
// scratch name (g_state.szDispDwFile), so that a run that ends half-way is undone by the next.
// 692 (szMsgInsert = the path) when the replacement service fails or the scratch name still
// holds a file that was not put back (logged; that file is never written over); the system
// code of a failed delete or rename after it; the record's failure as RecordSetAsides gives it
// (`*failedPath`, when given, then names the record).
uint32_t UnlockInUseModule(const char* targetPath, std::string* failedPath = nullptr);

// Moves every existing target aside under a temporary name, once the set-aside record names
// them all. When the record cannot be written nothing is moved: its system code, or 695
// (szMsgInsert set) when its directory cannot be made. When one rename fails, every file
// moved so far goes back and the failed rename's code is the result. `*failedPath`, when
// given, names the record or the target of a failure.
uint32_t SetAsideTargets(TargetFile* head, std::string* failedPath = nullptr);

// The next free temporary name "N.TMP" in the directory of `path` (counting on from
// ulTempCounter); empty when the path cannot be qualified or has no backslash.
void MakeTempName(const char* path, char* out, uint32_t size);

// True when the new file at the target path stays: it is new on the system, a display
// library that always replaces, or its signature does not lose against the old one's.
bool KeepNewVersion(const TargetFile* target);

// Puts the set-aside file back over the new one (or deletes the new one when nothing stood
// there). False when a set-aside file could not be copied back; it then stays in place.
bool RestoreTarget(TargetFile* target);

// Deletes the set-aside file of a target that keeps its new file.
void DropSetAside(TargetFile* target);
