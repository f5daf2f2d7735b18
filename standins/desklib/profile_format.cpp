// Reading, verifying, writing and changing the bytes of binary desktop profile files.
#include "standins/desklib/profile_format.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <set>

#include "platform/ascii.h"

namespace {

// Converts between profile records and the bytes of a profile file, and edits the records in
// memory. ParseProfile checks magic, checksum and header in that order, then walks the records
// with a Reader that refuses to go past the end; SerializeProfile writes the same layout and seals
// it with the checksum. The edit functions find names without regard to case and keep the rules
// that parsing enforces: valid names, no duplicates and no application without keys.
constexpr std::string_view kMagic{"KYRDESK\x1A", 8};
constexpr size_t kHeaderSize = 16;
constexpr size_t kChecksumSize = 4;

// Orders names without regard to case, for the duplicate check of a file being read.
struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return kyr::CompareNoCase(a, b) < 0;
    }
};

// The inner crc32 call with Z_NULL yields zlib's starting value, from which the sum over the bytes
// is continued.
uint32_t Checksum(std::string_view bytes) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                       reinterpret_cast<const Bytef*>(bytes.data()),
                                       static_cast<uInt>(bytes.size())));
}

// Writes the lowest byte first: 300 with width 2 becomes 0x2C 0x01. Higher bytes that do not fit
// the width are dropped, so callers must pass values within range.
void PutNumber(std::string& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads the file's fields front to back; every read checks that the bytes are there.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    // Accepts widths up to 4, the size of the result. pos_ never passes the end, so the
    // subtraction cannot wrap around. On failure neither pos_ nor value changes.
    bool Number(int width, uint32_t& value) {
        if (bytes_.size() - pos_ < static_cast<size_t>(width)) return false;
        value = 0;
        for (int i = 0; i < width; ++i)
            value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
        pos_ += width;
        return true;
    }
    bool Bytes(size_t length, std::string& out) {
        // Compares with the bytes left instead of adding length to pos_, so a huge length from a
        // file cannot overflow, and nothing is allocated for it.
        if (bytes_.size() - pos_ < length) return false;
        out.assign(bytes_.substr(pos_, length));
        pos_ += length;
        return true;
    }
    // The length may already be consumed when this fails, so the caller has to give up rather than
    // try again.
    bool Name(std::string& out) {
        uint32_t length = 0;
        return Number(2, length) && Bytes(length, out) && IsValidName(out);
    }
    bool AtEnd() const { return pos_ == bytes_.size(); }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

// Expects the reader at the application count. Each application is added only when complete, but
// earlier ones stay in the profile on failure, and ParseProfile clears them.
bool ParseApplications(Reader& reader, DeskProfile& profile, std::string& why) {
    uint32_t applicationCount = 0;
    reader.Number(4, applicationCount);
    std::set<std::string, NameLess> applicationNames;
    for (uint32_t a = 0; a < applicationCount; ++a) {
        DeskApplication application;
        uint32_t keyCount = 0;
        if (!reader.Name(application.name) || !reader.Number(4, keyCount)) {
            why = "bad application record";
            return false;
        }
        // RemoveProfileKey drops an application with its last key, so a count of 0 does not come
        // from that function.
        if (keyCount == 0) {
            why = "application without keys";
            return false;
        }
        // insert reports false when an equal name is present; with NameLess, "A" and "a" are
        // equal.
        if (!applicationNames.insert(application.name).second) {
            why = "application named twice";
            return false;
        }
        std::set<std::string, NameLess> keyNames;
        for (uint32_t k = 0; k < keyCount; ++k) {
            DeskKey key;
            uint32_t valueLength = 0;
            if (!reader.Name(key.name) || !reader.Number(4, valueLength) ||
                !reader.Bytes(valueLength, key.value)) {
                why = "bad key record";
                return false;
            }
            if (!keyNames.insert(key.name).second) {
                why = "key named twice";
                return false;
            }
            application.keys.push_back(std::move(key));
        }
        profile.applications.push_back(std::move(application));
    }
    // The counts must use up the body exactly. Extra bytes are refused even when the checksum
    // covers them.
    if (!reader.AtEnd()) {
        why = "bytes after the last application";
        return false;
    }
    return true;
}

// The cast is sound because the profile passed in is not const. The pointer is good only until the
// applications vector changes.
DeskApplication* FindApplicationToChange(DeskProfile& profile, std::string_view name) {
    return const_cast<DeskApplication*>(FindApplication(profile, name));
}

}  // namespace

bool IsValidName(std::string_view name) {
    return !name.empty() && name.size() <= PROFILE_MAX_NAME &&
           name.find('\0') == std::string_view::npos;
}

bool ParseProfile(std::string_view bytes, DeskProfile& profile, std::string& why) {
    profile = DeskProfile{};
    // The smallest file is 20 bytes: a 16-byte header and the 4-byte checksum. This test also
    // guarantees that the header reads below succeed, so their results are not looked at.
    if (bytes.size() < kHeaderSize + kChecksumSize || bytes.substr(0, kMagic.size()) != kMagic) {
        why = "not a desktop profile file";
        return false;
    }
    std::string_view body = bytes.substr(0, bytes.size() - kChecksumSize);
    uint32_t stored = 0;
    Reader(bytes.substr(body.size())).Number(4, stored);
    // Compared before any field is interpreted, so damage is reported as such and not as a strange
    // version or record.
    if (stored != Checksum(body)) {
        why = "bad checksum";
        return false;
    }
    Reader reader(body.substr(kMagic.size()));
    uint32_t version = 0, reserved = 0;
    reader.Number(2, version);
    reader.Number(2, reserved);
    if (version != PROFILE_FORMAT_VERSION) {
        why = "unknown format version " + std::to_string(version);
        return false;
    }
    if (reserved != 0) {
        why = "bad header";
        return false;
    }
    if (!ParseApplications(reader, profile, why)) {
        // Callers get either the whole profile or an empty one.
        profile = DeskProfile{};
        return false;
    }
    return true;
}

// Writes the records without checking them. Names must fit the 2-byte length and values the 4-byte
// one, which SetProfileValue sees to.
std::string SerializeProfile(const DeskProfile& profile) {
    std::string out(kMagic);
    PutNumber(out, PROFILE_FORMAT_VERSION, 2);
    PutNumber(out, 0, 2);
    PutNumber(out, profile.applications.size(), 4);
    for (const DeskApplication& application : profile.applications) {
        PutNumber(out, application.name.size(), 2);
        out += application.name;
        PutNumber(out, application.keys.size(), 4);
        for (const DeskKey& key : application.keys) {
            PutNumber(out, key.name.size(), 2);
            out += key.name;
            PutNumber(out, key.value.size(), 4);
            out += key.value;
        }
    }
    // The checksum is computed before PutNumber appends anything, so it covers all bytes up to
    // this point and not itself.
    PutNumber(out, Checksum(out), 4);
    return out;
}

std::string EmptyProfileBytes() {
    return SerializeProfile(DeskProfile{});
}

const DeskApplication* FindApplication(const DeskProfile& profile, std::string_view application) {
    for (const DeskApplication& candidate : profile.applications)
        if (kyr::EqualNoCase(candidate.name, application)) return &candidate;
    return nullptr;
}

const DeskKey* FindKey(const DeskApplication& application, std::string_view key) {
    for (const DeskKey& candidate : application.keys)
        if (kyr::EqualNoCase(candidate.name, key)) return &candidate;
    return nullptr;
}

bool SetProfileValue(DeskProfile& profile, std::string_view application, std::string_view key,
                     std::string_view value) {
    // Both names are checked before the profile is touched; otherwise a bad key name could leave
    // behind a new application without keys.
    if (!IsValidName(application) || !IsValidName(key) ||
        value.size() > std::numeric_limits<uint32_t>::max())
        return false;
    DeskApplication* target = FindApplicationToChange(profile, application);
    if (target == nullptr) {
        profile.applications.push_back(DeskApplication{std::string(application), {}});
        // Taken after push_back, which may move the elements and make older pointers invalid.
        target = &profile.applications.back();
    }
    for (DeskKey& existing : target->keys) {
        if (kyr::EqualNoCase(existing.name, key)) {
            // Only the value is replaced, so the key keeps its first spelling and its place in the
            // list.
            existing.value.assign(value);
            return true;
        }
    }
    target->keys.push_back(DeskKey{std::string(key), std::string(value)});
    return true;
}

bool RemoveProfileKey(DeskProfile& profile, std::string_view application, std::string_view key) {
    DeskApplication* target = FindApplicationToChange(profile, application);
    if (target == nullptr) return false;
    auto found = std::find_if(target->keys.begin(), target->keys.end(),
                              [&](const DeskKey& candidate) { return kyr::EqualNoCase(candidate.name, key); });
    if (found == target->keys.end()) return false;
    target->keys.erase(found);
    // Parsing refuses an application without keys, so one must not remain. The target pointer is
    // no longer usable after this call.
    if (target->keys.empty()) RemoveProfileApplication(profile, application);
    return true;
}

bool RemoveProfileApplication(DeskProfile& profile, std::string_view application) {
    auto found = std::find_if(profile.applications.begin(), profile.applications.end(),
                              [&](const DeskApplication& candidate) {
                                  return kyr::EqualNoCase(candidate.name, application);
                              });
    if (found == profile.applications.end()) return false;
    profile.applications.erase(found);
    return true;
}
