// Stored names of packed files: which are safe, and where unpack places each one.
#include "standins/unpack/stored_name.h"

namespace {

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Looks at the first two characters alone, so "C:OUT.DLL" counts as having a drive;
// CheckStoredName tests for the root itself.
bool HasDrive(std::string_view name) {
    return name.size() >= 2 && IsLetter(name[0]) && name[1] == ':';
}

// The stored name without its drive and leading backslash.
std::string_view PathPart(std::string_view name) {
    if (HasDrive(name)) name.remove_prefix(2);
    // Takes off one backslash at most: "\\SERVER\OUT.DLL" keeps its second, which CheckStoredName
    // then meets as an empty component.
    if (!name.empty() && name[0] == '\\') name.remove_prefix(1);
    return name;
}

}  // namespace

kyr::ApiRet CheckStoredName(std::string_view name, std::string& why) {
    auto bad = [&](kyr::ApiRet rc, const std::string& reason) {
        why = "the stored name \"" + std::string(name) + "\" " + reason;
        return rc;
    };
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) return bad(kyr::ERROR_INVALID_NAME, "holds a byte that is no printable character");
    }
    // "C:OUT.DLL" stops here, while "A:\" passes and is refused below because nothing is left
    // after its root.
    if (HasDrive(name) && (name.size() < 3 || name[2] != '\\'))
        return bad(kyr::ERROR_INVALID_NAME, "names a drive without its root");
    std::string_view rest = PathPart(name);
    if (rest.empty()) return bad(kyr::ERROR_INVALID_NAME, "names no file");
    while (true) {
        size_t cut = rest.find('\\');
        std::string_view component = rest.substr(0, cut);
        // Comes before the test for a leading "." so that ".." gives ERROR_ACCESS_DENIED and not
        // ERROR_INVALID_NAME.
        if (component == "..") return bad(kyr::ERROR_ACCESS_DENIED, "climbs out of its directory");
        // Must precede the reading of component[0], which an empty view does not have.
        if (component.empty()) return bad(kyr::ERROR_INVALID_NAME, "holds an empty component");
        if (component == ".") return bad(kyr::ERROR_INVALID_NAME, "holds a \".\" component");
        if (component[0] == '.') return bad(kyr::ERROR_INVALID_NAME, "holds a name beginning with \".\"");
        if (component.find_first_of(":/*?\"<>|") != std::string_view::npos)
            return bad(kyr::ERROR_INVALID_NAME, "holds a character that no name may hold");
        if (cut == std::string_view::npos) break;
        // After a trailing backslash, as in "DLL\", the rest is empty and the next round refuses
        // it.
        rest.remove_prefix(cut + 1);
    }
    return kyr::NO_ERROR;
}

bool IsDriveOnlyTarget(std::string_view target) {
    return target.size() == 2 && HasDrive(target);
}

std::string PlacedName(std::string_view storedName, bool driveOnlyTarget) {
    bool relative = !HasDrive(storedName) && (storedName.empty() || storedName[0] != '\\');
    std::string_view path = PathPart(storedName);
    if (driveOnlyTarget || relative) return std::string(path);
    // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so "C:\X.DLL" gives "X.DLL"
    // whole.
    return std::string(path.substr(path.rfind('\\') + 1));
}

std::string PlacementBase(std::string_view target) {
    std::string base(target);
    // "D:" becomes "D:\" and "D:\T\" stays as it is.
    if (base.empty() || base.back() != '\\') base += '\\';
    return base;
}
