// Test hook: a numbered point at the start of every host call that changes files, so that a
// fault test can end a program by SIGKILL at any one of them and look at what it left.
#pragma once

namespace kyr {

// Marks one point, named after the call that is about to act. Without KYR_FAULT_KILL and
// KYR_FAULT_COUNT in the environment it does nothing.
//   KYR_FAULT_KILL=PROGRAM:N  only points of PROGRAM count (the program's file name without
//                             its extension, any case: "vidbatch" is VIDBATCH.EXE); the N-th
//                             one (from 1) raises SIGKILL before its call does anything,
//                             after ending the programs this one started (as a machine that
//                             stops ends them all); when there were any, the record
//                             "KilledWithChildren" follows the point's own.
//   KYR_FAULT_COUNT=HOSTFILE  every counted point appends one record of 48 bytes to HOSTFILE
//                             ("PROGRAM CALL", blank-padded, LF); the points are then numbered
//                             across every process and every copy of the host layer (the
//                             profile library's) that share the file. Without it each copy
//                             counts its own points.
// errno is kept.
void FaultPoint(const char* call);

}  // namespace kyr
