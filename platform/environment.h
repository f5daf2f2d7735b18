// The environment of a KYR program: the host environment with the machine's table over it.
#pragma once
#include "platform/errors.h"

namespace kyr {

// Points `value` at the value of an environment variable; 203 when it is not set.
// Names are matched without regard to case.
ApiRet ScanEnv(const char* name, const char** value);

}  // namespace kyr
