// Whole-file edits of the start-up files: read under a deny-write open, replaced in one step.
#include "vidbatch/common/file_edit.h"

FileEdit::~FileEdit() {
    if (open_) kyr::CloseFile(handle_);
}

kyr::ApiRet FileEdit::Open(const char* path, kyr::Access access, kyr::OpenAction action) {
    uint32_t taken = 0;
    kyr::ApiRet rc = kyr::OpenFile(path, &handle_, &taken, access, kyr::Share::DenyWrite, action);
    if (rc != kyr::NO_ERROR) return rc;
    open_ = true;
    path_ = path;
    return kyr::NO_ERROR;
}

kyr::ApiRet FileEdit::Read() {
    uint64_t position = 0;
    kyr::ApiRet rc = kyr::SetFilePtr(handle_, 0, kyr::SeekFrom::Begin, &position);
    if (rc != kyr::NO_ERROR) return rc;
    // Room for the whole file at once: grown by doubling, the text would be held twice while
    // it is copied and keep up to twice its size.
    uint64_t size = 0;
    if (kyr::QueryFileSize(handle_, &size) == kyr::NO_ERROR && size < content.max_size()) content.reserve(size + 1);
    return kyr::ReadToEnd(handle_, content);
}

kyr::ApiRet FileEdit::Commit(const std::string& newContent) {
    return kyr::WriteFileAtomically(path_.c_str(), newContent.data(), newContent.size());
}

kyr::ApiRet FileEdit::Commit(const std::function<kyr::ApiRet(kyr::AtomicFile&)>& writeContent) {
    kyr::AtomicFile file;
    kyr::ApiRet rc = file.Begin(path_.c_str());
    if (rc == kyr::NO_ERROR) rc = writeContent(file);
    if (rc == kyr::NO_ERROR) rc = file.Commit();
    return rc;
}
