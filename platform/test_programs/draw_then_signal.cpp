// A KYR program for the process tests: draws on its terminal, says so with one byte on
// standard output, waits for one byte on standard input and then raises the signal whose
// number is its argument.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/console.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    int signalNumber = std::atoi(argv[1]);
    kyr::StartKyrProgram(argc, argv);
    kyr::WriteCharStrAtt("DRAWN", 5, 0, 0, 0x70);
    char byte = 'd';
    if (write(STDOUT_FILENO, &byte, 1) != 1 || read(STDIN_FILENO, &byte, 1) != 1) return 3;
    raise(signalNumber);
    return 4;
}
