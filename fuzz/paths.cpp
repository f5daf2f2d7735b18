// Fuzzes KYR path qualification and the mapping to host paths. Input: a flag byte (bit 0:
// double-byte code page, bit 1: start from a current directory below the root), the size of
// the output buffer (a byte; 255 means a whole path buffer), then the path up to a NUL.
// Whatever the path, its host path stays on its drive and never names a hidden host entry.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/machine.h"
#include "platform/paths.h"

namespace {

void Fail(bool failed) {
    if (failed) std::abort();
}

// The host path lies below the root of the drive of `full`, one plain entry per component.
void CheckHostPath(const std::string& full, const std::string& hostPath) {
    const std::string& root = kyr::CurrentMachine().drives.at(full[0]).hostRoot;
    Fail(hostPath.compare(0, root.size(), root) != 0);
    std::string_view below = std::string_view(hostPath).substr(root.size());
    size_t start = 0;
    while (start < below.size()) {
        Fail(below[start] != '/');
        size_t end = below.find('/', start + 1);
        if (end == std::string_view::npos) end = below.size();
        std::string_view entry = below.substr(start + 1, end - start - 1);
        Fail(entry.empty() || entry[0] == '.');
        start = end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    uint8_t flags = input.Byte();
    uint8_t sizeByte = input.Byte();
    uint32_t outputSize = sizeByte == 255 ? kyr::KYR_MAX_PATH : sizeByte;
    fuzz::UseMachine((flags & 1) != 0);
    kyr::InitCurrentDirectories();
    if ((flags & 2) != 0) Fail(kyr::SetCurrentDir("C:\\KYR\\INSTALL") != kyr::NO_ERROR);
    std::string path = input.Text();

    std::vector<char> out(outputSize + 1, '\x7F');
    kyr::ApiRet rc = kyr::QueryFullPath(path.c_str(), out.data(), outputSize);
    Fail(out[outputSize] != '\x7F');
    if (rc == kyr::NO_ERROR) {
        std::string full = out.data();
        Fail(full.size() < 3 || full[0] < 'A' || full[0] > 'Z' || full.compare(1, 2, ":\\") != 0);
        // A qualified path qualifies to itself.
        std::vector<char> again(kyr::KYR_MAX_PATH);
        Fail(kyr::QueryFullPath(full.c_str(), again.data(), kyr::KYR_MAX_PATH) != kyr::NO_ERROR ||
             full != again.data());
    }

    std::string hostPath;
    if (kyr::ResolveHostPath(path.c_str(), hostPath) == kyr::NO_ERROR) {
        std::vector<char> full(kyr::KYR_MAX_PATH);
        Fail(kyr::QueryFullPath(path.c_str(), full.data(), kyr::KYR_MAX_PATH) != kyr::NO_ERROR);
        CheckHostPath(full.data(), hostPath);
        // A directory there becomes the current one without leaving its drive.
        if (kyr::SetCurrentDir(path.c_str()) == kyr::NO_ERROR) {
            std::string dir;
            Fail(kyr::QueryCurrentDir(full[0] - 'A' + 1, dir) != kyr::NO_ERROR);
        }
    }
    return 0;
}
