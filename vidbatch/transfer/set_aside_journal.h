// The record of old files that wait under a temporary name while their new versions are put
// in place. A run that ends before it drops or restores them (killed, or the machine stopped)
// leaves the record behind, and the next run puts each old file back before it transfers
// anything, so that its transfers start from the files as they were and finish the job.
#pragma once
#include <string>
#include <vector>

#include "platform/errors.h"

struct SetAsideMove {
    std::string target;   // where the old file stood
    std::string temp;     // the temporary name it waits under
};

// Adds the moves to the record before they are made. A record that cannot be written is an
// error: the moves must not then be made.
kyr::ApiRet RecordSetAsides(const std::vector<SetAsideMove>& moves);

// Drops the record of every old file that no longer waits under its temporary name; the
// record file goes when nothing waits.
void SettleSetAsides();

// Puts back every old file a run that ended early left under its temporary name (each with a
// log line) and settles the record. Done once per run, before the first transfer.
void RecoverSetAsides();
