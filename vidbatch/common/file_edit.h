// An edit of a whole start-up file: held open with other writers denied, read whole, and
// replaced in one step, so that the file is either fully changed or left as it was.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/atomic_file.h"
#include "platform/files.h"

class FileEdit {
public:
    FileEdit() = default;
    FileEdit(const FileEdit&) = delete;
    FileEdit& operator=(const FileEdit&) = delete;
    // Closes the file when it is still open.
    ~FileEdit();

    // Opens `path` with `access`, denying other writers; returns the open's error number.
    kyr::ApiRet Open(const char* path, kyr::Access access, kyr::OpenAction action);
    // Reads the whole file into `content`; returns the error number of the failed step.
    kyr::ApiRet Read();
    // Writes `newContent` beside the file and renames it into place, keeping the file's
    // attributes; the open handle keeps other writers out until then.
    kyr::ApiRet Commit(const std::string& newContent);
    // The same for new content written in pieces, so that it need not be held whole:
    // `writeContent` writes all of it to the new file and returns the error of a failed write.
    kyr::ApiRet Commit(const std::function<kyr::ApiRet(kyr::AtomicFile&)>& writeContent);

    std::string content;

private:
    std::string path_;
    kyr::HFILE handle_ = 0;
    bool open_ = false;
};
