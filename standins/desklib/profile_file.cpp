// Reading and changing desktop profile files through the host layer's files and locks.
#include "standins/desklib/profile_file.h"

#include "platform/files.h"

// Connects the profile format code with files: bytes are read whole, parsed into records, and
// written back whole. ChangeProfileFile holds the file's lock from before the read until after the
// write, so a second change made through it cannot slip in between and be lost. ReadProfileFile
// itself takes no lock, which lets ChangeProfileFile call it while holding one.
kyr::ApiRet ReadProfileFile(const char* path, DeskProfile& profile, bool& existed, std::string& why) {
    profile = DeskProfile{};
    existed = false;
    std::string bytes;
    kyr::ApiRet rc = kyr::ReadWholeFile(path, bytes);
    if (rc == kyr::ERROR_FILE_NOT_FOUND) return kyr::NO_ERROR;
    if (rc != kyr::NO_ERROR) return rc;
    existed = true;
    return ParseProfile(bytes, profile, why) ? kyr::NO_ERROR : PROFILE_DAMAGED;
}

namespace {

// Holds a file's lock until the change is over, however it ends.
class HeldLock {
public:
    kyr::ApiRet Take(const char* path) { return kyr::LockFileExclusive(path, &lock_); }
    ~HeldLock() {
        // An fd of -1 means no lock is held, so a failed Take leaves nothing to release.
        if (lock_.fd != -1) kyr::UnlockFile(&lock_);
    }

private:
    kyr::FileLock lock_;
};

}  // namespace

kyr::ApiRet ChangeProfileFile(const char* path, const std::function<bool(DeskProfile&)>& change,
                              bool& changed, std::string& why) {
    changed = false;
    HeldLock lock;
    kyr::ApiRet rc = lock.Take(path);
    if (rc != kyr::NO_ERROR) return rc;
    DeskProfile profile;
    bool existed = false;
    rc = ReadProfileFile(path, profile, existed, why);
    // The callback runs only on a profile that was read without error, so a damaged file is never
    // replaced by an emptied one.
    if (rc == kyr::NO_ERROR && change(profile)) {
        std::string bytes = SerializeProfile(profile);
        rc = kyr::WriteFileAtomically(path, bytes.data(), bytes.size());
        // Becomes true only once the write has succeeded; a failed write leaves it false and
        // returns its error.
        changed = rc == kyr::NO_ERROR;
    }
    return rc;
}

kyr::ApiRet CreateProfileFile(const char* path) {
    HeldLock lock;
    kyr::ApiRet rc = lock.Take(path);
    if (rc != kyr::NO_ERROR) return rc;
    kyr::PathInfo info;
    // Checked under the lock, so that a file created by another lock holder is seen and kept.
    if (kyr::QueryPathInfo(path, &info) == kyr::NO_ERROR) return kyr::ERROR_FILE_EXISTS;
    std::string bytes = EmptyProfileBytes();
    return kyr::WriteFileAtomically(path, bytes.data(), bytes.size());
}
