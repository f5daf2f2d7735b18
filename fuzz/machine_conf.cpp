// Fuzzes the reading of machine.conf: any bytes either give a machine whose every entry is
// sound or an error that names the file.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/machine.h"
#include "platform/nls.h"

namespace {

// A directory of its own for the file, made once.
const std::string& ConfDir() {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kyrfuzz.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return dir;
}

void Check(bool sound) {
    if (!sound) std::abort();
}

bool NoNul(std::string_view text) {
    return text.find('\0') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(ConfDir() + "/machine.conf", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    kyr::Machine machine;
    std::string error;
    if (!kyr::ReadMachineConf(ConfDir(), machine, error)) {
        Check(error.starts_with(ConfDir()));
        return 0;
    }
    Check(error.empty() && machine.drives.count(machine.bootDrive) == 1 && kyr::CodePageSupported(machine.codepage));
    for (const auto& [letter, drive] : machine.drives) {
        Check(letter >= 'A' && letter <= 'Z' && drive.letter == letter);
        Check(!drive.hostRoot.empty() && drive.hostRoot[0] == '/' && NoNul(drive.hostRoot));
        Check(drive.label.size() <= 11 && NoNul(drive.label));
    }
    for (const auto& [name, value] : machine.environment)
        Check(!name.empty() && name.find('=') == std::string::npos && NoNul(name) && NoNul(value));
    return 0;
}
