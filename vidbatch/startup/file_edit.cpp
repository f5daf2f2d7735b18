// Whole-file edits of the start-up files: read under a deny-write open, replaced in one step.
#include "vidbatch/startup/file_edit.h"

#include <algorithm>

// Holds a file open with other writers denied while its whole content is read into memory, then
// replaces the file by path in one atomic step. Open has to succeed first, because Read works on
// the handle it stores and Commit on the path. Commit leaves that handle open; the destructor
// closes it.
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
    uint64_t size = 0;
    kyr::ApiRet rc = kyr::QueryFileSize(handle_, &size);
    if (rc != kyr::NO_ERROR) return rc;
    uint64_t position = 0;
    rc = kyr::SetFilePtr(handle_, 0, kyr::SeekFrom::Begin, &position);
    if (rc != kyr::NO_ERROR) return rc;
    content.assign(size, '\0');
    uint64_t done = 0;
    while (done < size) {
        uint32_t actual = 0;
        uint64_t want = std::min<uint64_t>(size - done, UINT32_MAX);
        rc = kyr::ReadFile(handle_, content.data() + done, static_cast<uint32_t>(want), &actual);
        if (rc != kyr::NO_ERROR) return rc;
        // A read of zero bytes means the end came early; without this exit the loop would never
        // finish.
        if (actual == 0) break;
        done += actual;
    }
    // A file that shrank while it was read is taken as it was found.
    content.resize(done);
    return kyr::NO_ERROR;
}

kyr::ApiRet FileEdit::Commit(const std::string& newContent) {
    return kyr::WriteFileAtomically(path_.c_str(), newContent.data(), newContent.size());
}

void WriteAt(std::string& content, size_t offset, std::string_view text) {
    // The offset must not exceed the content size, or the unsigned subtraction wraps. Text past
    // the end extends the content: "XYZ" at 3 in "abcd" gives "abcXYZ".
    size_t overlap = std::min(text.size(), content.size() - offset);
    content.replace(offset, overlap, text);
}
