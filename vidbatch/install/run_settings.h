// The settings of a run beyond its switches: variables of the KYR environment, read once at
// start-up into the run record. No other module reads the environment for a setting.
#pragma once

// Reads every setting into g_state: VIDBATCH_REVISION ("1" the earlier revision, "2" or unset
// the later) into ulRevision. False when a value is unknown or malformed; a log line has then
// named the variable and the value, and the run must end before it changes anything.
bool ReadRunSettings();
