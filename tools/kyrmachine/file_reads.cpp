// Reading many host files at once.
#include "tools/kyrmachine/file_reads.h"

#include <fcntl.h>
#include <unistd.h>
#include <xxh_x86dispatch.h>   // the XXH3 of the CPU's widest vector unit, the same hash
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#include "platform/threads.h"

namespace {

constexpr size_t kBufferSize = 256 * 1024;   // a file this size or larger is hashed in pieces
constexpr size_t kBatch = 16;                // files a reader takes at a time, mostly of one directory

// What one reading thread keeps from file to file: its buffer, its hash state and the
// directory it has open.
class Reader {
public:
    explicit Reader(const std::vector<std::string>& dirs) : dirs_(dirs), buffer_(new char[kBufferSize]) {
        if (state_ == nullptr) throw std::bad_alloc();
    }
    ~Reader() {
        CloseDir();
        XXH3_freeState(state_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // 0 when the file is read, else the host's error.
    int Read(const FileToRead& file, FileRead& read) {
        if (file.dir != dirIndex_) {
            CloseDir();
            dirFd_ = open(dirs_[file.dir].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dirFd_ < 0) return errno;
            dirIndex_ = file.dir;
        }
        // Not blocking: whatever took the file's place since the directory was listed (a FIFO)
        // never makes the read wait.
        int fd = openat(dirFd_, file.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return errno;
        int error = ReadOpen(fd, file.keepBytes, read);
        close(fd);
        return error;
    }

private:
    int ReadOpen(int fd, bool keepBytes, FileRead& read) {
        ssize_t got = ReadSome(fd);
        if (got < 0) return errno;
        read.size = static_cast<uint64_t>(got);
        if (keepBytes) read.bytes.assign(buffer_.get(), static_cast<size_t>(got));
        // A regular file gives less than was asked for only at its end: a small file is one read.
        if (static_cast<size_t>(got) < kBufferSize) {
            read.hash = XXH3_64bits_dispatch(buffer_.get(), static_cast<size_t>(got));
            return 0;
        }
        XXH3_64bits_reset(state_);
        while (got > 0) {
            XXH3_64bits_update_dispatch(state_, buffer_.get(), static_cast<size_t>(got));
            got = ReadSome(fd);
            if (got < 0) return errno;
            read.size += static_cast<uint64_t>(got);
            if (keepBytes) read.bytes.append(buffer_.get(), static_cast<size_t>(got));
        }
        read.hash = XXH3_64bits_digest(state_);
        return 0;
    }

    ssize_t ReadSome(int fd) {
        ssize_t got;
        do got = ::read(fd, buffer_.get(), kBufferSize);
        while (got < 0 && errno == EINTR);
        return got;
    }

    void CloseDir() {
        if (dirFd_ >= 0) close(dirFd_);
        dirFd_ = -1;
        dirIndex_ = SIZE_MAX;
    }

    const std::vector<std::string>& dirs_;
    std::unique_ptr<char[]> buffer_;
    XXH3_state_t* state_ = XXH3_createState();
    int dirFd_ = -1;
    size_t dirIndex_ = SIZE_MAX;
};

}  // namespace

bool ReadFiles(const std::vector<std::string>& dirs, const std::vector<FileToRead>& files, std::vector<FileRead>& read,
               std::string& error) {
    read.assign(files.size(), FileRead());
    std::vector<int> errors(files.size(), 0);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    size_t threads = std::min<size_t>(kyr::QueryUsableProcessors(), (files.size() + kBatch - 1) / kBatch);
    std::vector<std::unique_ptr<Reader>> readers;
    for (size_t t = 0; t < std::max<size_t>(threads, 1); ++t) readers.push_back(std::make_unique<Reader>(dirs));
    // Batches are taken in list order and each is read to its end, so every file before the
    // first one that failed has been read, whichever reader failed first.
    auto work = [&](Reader& reader) {
        while (!failed) {
            size_t first = next.fetch_add(kBatch);
            if (first >= files.size()) break;
            for (size_t i = first; i < std::min(files.size(), first + kBatch); ++i)
                if ((errors[i] = reader.Read(files[i], read[i])) != 0) failed = true;
        }
    };
    if (readers.size() == 1) {
        work(*readers[0]);
    } else {
        std::vector<std::jthread> running;
        for (auto& reader : readers) running.emplace_back(work, std::ref(*reader));
    }
    auto bad = std::find_if(errors.begin(), errors.end(), [](int e) { return e != 0; });
    if (bad == errors.end()) return true;
    const FileToRead& file = files[static_cast<size_t>(bad - errors.begin())];
    error = "cannot read " + dirs[file.dir] + "/" + file.name + ": " + std::strerror(*bad);
    return false;
}
