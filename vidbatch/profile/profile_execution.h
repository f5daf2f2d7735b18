// Executing a display profile: the walk over its lines, the commit of what it collected, and
// the line tests and :FILES collection the walk uses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vidbatch/profile/display_profile.h"
#include "vidbatch/transfer/file_copy.h"


// True when a line with these :MODE qualifier bits is executed on this adapter pass (1 or 2)
// and on this system (g_state.ulEnvFlags).
bool LineApplies(uint32_t adapterPass, uint32_t qualifiers);
// The qualifier bits of a section that do not hold for the pass and the machine; 0 when the
// section applies.
uint32_t QualifiersNotHolding(uint32_t adapterPass, uint32_t qualifiers);

// Adds a TransferFile for a :FILES line (source name, blanks, target directory) whose source
// lies in `profileDir`. 0; 690 for a line without a blank; 709 when the source file does not
// exist (its path is then in g_state.szMsgInsert).
uint32_t AddFilesLine(const char* text, TransferFile*& head, TransferFile*& tail, const char* profileDir);
