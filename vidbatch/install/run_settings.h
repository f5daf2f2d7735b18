// The settings of a run beyond its switches: variables of the KYR environment, read once at
// start-up into the run record. No other module reads the environment for them.
#pragma once

// The seconds a diskette wait may last when nobody can press a key and VIDMOUNT_WAIT is not set.
constexpr unsigned DEFAULT_UNATTENDED_WAIT_SECONDS = 300;

// Reads every setting into g_state: VIDBATCH_REVISION ("1" the earlier revision, "2" or unset
// the later) into ulRevision, VIDMOUNT_WAIT (seconds a diskette wait may last; unset: 300 when
// the keystrokes do not come from a terminal, no limit when they do) and VIDMOUNT_RUN_TIMEOUT
// (seconds a :RUN program may take to end its output; unset: 300), and KYR_UNPACK_TIMEOUT
// (seconds the unpack program may stay silent, at least 1; unset: 300). A value that is
// unknown or malformed is logged with the variable's name and value, and the result is false:
// the run must end before it changes anything.
bool ReadRunSettings();
