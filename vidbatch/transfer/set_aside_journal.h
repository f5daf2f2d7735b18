// The record of old files that wait under a temporary name while their new versions are put
// in place. A run that ends before it drops or restores them (killed, or the machine stopped)
// leaves the record behind, and the next run puts each old file back before it transfers
// anything, so that its transfers start from the files as they were and finish the job.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"

struct SetAsideMove {
    std::string target;   // where the old file stood
    std::string temp;     // the temporary name it waits under
};

// The record's path: VIDMOUNT.SET in the directory of the installer's scratch file on the
// target drive.
std::string SetAsideRecordPath();

// Adds the moves to the record before they are made, making the record's directory when it
// is missing, as a transfer makes its target directories. A record that cannot be written is
// an error: the moves must not then be made. 0; the system code of the failed write; 695
// (szMsgInsert = the part of the directory that could not be made).
uint32_t RecordSetAsides(const std::vector<SetAsideMove>& moves);

// Drops the record of every old file that no longer waits under its temporary name; the
// record file goes when nothing waits.
void SettleSetAsides();

// Puts back every old file a run that ended early left under its temporary name (each with a
// log line) and settles the record. Done once per run, before the first transfer.
void RecoverSetAsides();
