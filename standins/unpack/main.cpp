// unpack SOURCE TARGET | unpack SOURCE /SHOW: the system's file expansion program.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "standins/unpack/unpack_program.h"

namespace {

const char kUsage[] =
    "usage: unpack SOURCE /SHOW      list what the file SOURCE produces\n"
    "       unpack SOURCE TARGET     copy a plain file SOURCE into TARGET, or expand a packed one\n"
    "       unpack -h | --help       show this text\n"
    "SOURCE and TARGET are KYR paths of the machine KYR_MACHINE names (else ~/.kyr).\n";

}  // namespace

int main(int argc, char** argv) {
    // The usage needs no machine: it is asked for from the host shell.
    if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    kyr::StartKyrProgram(argc, argv);
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '\0') words.emplace_back(argv[i]);
    // Each line goes out at once: the installer logs the progress lines as they come.
    int code = RunUnpack(words, [](std::string_view line) {
        uint32_t actual = 0;
        kyr::WriteFile(kyr::HFILE_STDOUT, line.data(), static_cast<uint32_t>(line.size()), &actual);
    });
    kyr::ExitProcess(static_cast<uint32_t>(code));
}
