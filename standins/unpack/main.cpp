// unpack SOURCE TARGET | unpack SOURCE /SHOW: the system's file expansion program.
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "standins/unpack/unpack_program.h"

int main(int argc, char** argv) {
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
