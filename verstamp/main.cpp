// VERSTAMP path level: stamps a new level into a system level file.
#include "platform/errors.h"
#include "platform/process.h"
#include "verstamp/level_stamp.h"

int main(int argc, char** argv) {
    kyr::StartKyrProgram(argc, argv);
    if (argc < 3) kyr::ExitProcess(kyr::ERROR_INVALID_PARAMETER);
    kyr::ExitProcess(StampLevel(argv[1], argv[2]));
}
