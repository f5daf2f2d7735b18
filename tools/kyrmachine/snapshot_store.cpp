// Writing and reading the snapshot directory.
#include "tools/kyrmachine/snapshot_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/fault_point.h"
#include "platform/host_file.h"

namespace fs = std::filesystem;

namespace {

const char kManifest[] = "SNAPSHOT";
const char kCopies[] = "copies";
const std::string kMagic = "kyrmachine snapshot 1";

// Appends `value` as 16 hex digits, leading zeros included.
void AppendHex(std::string& text, uint64_t value) {
    char digits[16];
    for (int i = 15; i >= 0; --i, value >>= 4) digits[i] = "0123456789abcdef"[value & 15];
    text.append(digits, sizeof digits);
}

std::string Hex(uint64_t value) {
    std::string digits;
    AppendHex(digits, value);
    return digits;
}

void AppendDecimal(std::string& text, uint64_t value) {
    char digits[20];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The whole host file, or false when it cannot be read.
bool ReadWhole(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The files of a snapshot directory that nobody sees until it is renamed into place: each is
// written straight, its way to the disk started at once, and all are flushed together before
// the directory takes OUT's place, so that the flushes overlap instead of waiting in turn.
// A copy that the snapshot being replaced holds with the same bytes is linked to that one's
// file instead: nothing is written again, and removing the earlier snapshot afterwards frees
// nothing on the disk (dropping a link is far cheaper than dropping a file's blocks).
class FreshFiles {
public:
    // `earlierCopies`: the copies of the snapshot that this one replaces, if it exists.
    explicit FreshFiles(const fs::path& earlierCopies)
        : earlier_(open(earlierCopies.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
    ~FreshFiles() {
        if (earlier_ >= 0) close(earlier_);
    }
    FreshFiles(const FreshFiles&) = delete;
    FreshFiles& operator=(const FreshFiles&) = delete;

    void Write(const fs::path& path, const std::string& bytes) {
        kyr::FaultPoint("SnapshotWrite");
        WriteNew(path, bytes);
        written_.push_back(path);
    }
    // Writes a copy, named as the earlier snapshot would name the same one.
    void WriteCopy(const fs::path& path, const std::string& bytes) {
        kyr::FaultPoint("SnapshotWrite");
        if (!LinkEarlier(path, bytes)) WriteNew(path, bytes);
        written_.push_back(path);
    }
    // Flushes every file written, several at once (a flush mostly waits for the disk, and the
    // file system joins flushes that wait together), then the directories that name them.
    void FlushAll(const std::vector<fs::path>& dirs) {
        kyr::FaultPoint("SnapshotFlush");
        std::vector<int> errors(written_.size(), 0);
        std::atomic<size_t> next{0};
        auto flush = [&] {
            for (size_t i; (i = next++) < written_.size();) errors[i] = Flush(written_[i]);
        };
        {
            std::vector<std::jthread> flushers;
            for (size_t n = 0; n < std::min(kFlushers, written_.size()); ++n) flushers.emplace_back(flush);
        }
        for (size_t i = 0; i < written_.size(); ++i)
            if (errors[i] != 0) Throw("cannot flush", written_[i], kyr::MapHostError(errors[i]));
        for (const fs::path& dir : dirs)
            if (int error = Flush(dir)) Throw("cannot flush", dir, kyr::MapHostError(error));
    }

private:
    static constexpr size_t kFlushers = 8;

    static void WriteNew(const fs::path& path, const std::string& bytes) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) Throw("cannot write", path, kyr::MapHostError(errno));
        kyr::ApiRet rc = kyr::WriteAll(fd, bytes.data(), bytes.size(), nullptr);
        if (rc == kyr::NO_ERROR) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        if (close(fd) != 0 && rc == kyr::NO_ERROR) rc = kyr::MapHostError(errno);
        if (rc != kyr::NO_ERROR) Throw("cannot write", path, rc);
    }

    // Links the earlier copy of the same name to `path`, and keeps the link only when what it
    // names is a regular file of exactly `bytes` that nothing but the two snapshots names: a
    // damaged, foreign or shared earlier file is written anew instead. False, with `path` free
    // again, when there is no such link.
    bool LinkEarlier(const fs::path& path, const std::string& bytes) const {
        if (earlier_ < 0 || linkat(earlier_, path.filename().c_str(), AT_FDCWD, path.c_str(), 0) != 0) return false;
        if (HoldsOnly(path, bytes)) return true;
        if (unlink(path.c_str()) != 0) Throw("cannot replace", path, kyr::MapHostError(errno));
        return false;
    }

    // Whether `path` itself (not what a link of the host leads to) is a regular file of `bytes`
    // with no names but the earlier copy's and its own.
    static bool HoldsOnly(const fs::path& path, const std::string& bytes) {
        int fd = kyr::OpenRegularHostFile(path.string(), O_RDONLY | O_NOFOLLOW);
        if (fd < 0) return false;
        struct stat st;
        bool same = fstat(fd, &st) == 0 && st.st_nlink == 2 && static_cast<uint64_t>(st.st_size) == bytes.size() &&
                    ReadsAs(fd, bytes);
        close(fd);
        return same;
    }

    // Whether the rest of the open file is exactly `bytes`.
    static bool ReadsAs(int fd, const std::string& bytes) {
        std::string held(bytes.size() + 1, '\0');   // one byte more, to see a longer file
        size_t got = 0;
        while (got < held.size()) {
            ssize_t n = read(fd, held.data() + got, held.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        return got == bytes.size() && held.compare(0, got, bytes) == 0;
    }

    // 0 when the file or directory is on the disk, else the host's error.
    static int Flush(const fs::path& path) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return errno;
        int error = fsync(fd) == 0 ? 0 : errno;
        close(fd);
        return error;
    }

    [[noreturn]] static void Throw(const char* what, const fs::path& path, kyr::ApiRet rc) {
        throw std::runtime_error(std::string(what) + " " + path.string() + ": " + kyr::ErrorWords(rc));
    }

    int earlier_;   // the earlier copies' directory, or -1
    std::vector<fs::path> written_;
};

std::string ManifestText(const MachineFiles& files) {
    std::string text = kMagic + "\ndrives " + files.drives + "\n";
    text.reserve(text.size() + files.files.size() * 64);
    for (const MachineFile& file : files.files) {
        text += "file ";
        AppendDecimal(text, file.size);
        text += ' ';
        AppendHex(text, file.hash);
        text += ' ';
        text += static_cast<char>(file.kind);
        text += ' ';
        AppendDecimal(text, file.kyrPath.size());
        text += ':';
        text += file.kyrPath;
        text += '\n';
    }
    uint64_t hash = HashBytes(text);
    text += "end ";
    AppendHex(text, hash);
    return text += '\n';
}

bool HoldsSnapshot(const fs::path& out) {
    std::ifstream in(out / kManifest, std::ios::binary);
    std::string first;
    return in && std::getline(in, first) && first == kMagic;
}

// The start of the names of the directories that a snapshot keeps beside `out` while it works:
// ".OUT.new-" for the one being written, ".OUT.old-" for the earlier one set aside. Hidden on
// the host and on a drive alike.
std::string BesidePrefix(const fs::path& out, const char* what) {
    return "." + out.filename().string() + "." + what + "-";
}

// A name of that kind that nothing has: the prefix and random hex digits.
fs::path BesideOut(const fs::path& out, const char* what) {
    std::random_device random;
    for (;;) {
        fs::path candidate = out.parent_path() / (BesidePrefix(out, what) + Hex(random()));
        if (!fs::exists(fs::symlink_status(candidate))) return candidate;
    }
}

// Removes what a snapshot that was ended half-way left beside `out`.
void RemoveLeftovers(const fs::path& out) {
    std::string fresh = BesidePrefix(out, "new"), aside = BesidePrefix(out, "old");
    for (const fs::directory_entry& entry : fs::directory_iterator(out.parent_path())) {
        std::string name = entry.path().filename().string();
        if (entry.is_directory() && !entry.is_symlink() && (name.starts_with(fresh) || name.starts_with(aside)))
            fs::remove_all(entry.path());
    }
}

// Writes the snapshot into `dir`; `earlier` is the snapshot it replaces, or a place that holds
// none.
void WriteInto(const fs::path& dir, const fs::path& earlier, const MachineFiles& files) {
    fs::create_directory(dir / kCopies);
    FreshFiles fresh(earlier / kCopies);
    std::set<uint64_t> copied;
    for (const MachineFile& file : files.files)
        if (file.kind != ContentKind::Other && copied.insert(file.hash).second)
            fresh.WriteCopy(dir / kCopies / Hex(file.hash), file.content);
    fresh.Write(dir / kManifest, ManifestText(files));
    fresh.FlushAll({dir / kCopies, dir});
}

// Puts the finished directory `fresh` in the place of `out`, which holds an earlier snapshot
// or nothing. The two are exchanged in one step, so that OUT holds a whole snapshot at every
// moment; the earlier one, then under the fresh one's name, is removed after (or by the next
// snapshot, when this one is ended first). Where the file system cannot exchange, the earlier
// one is set aside first and removed only once the new one is in place.
void PutInPlace(const fs::path& fresh, const fs::path& out) {
    kyr::FaultPoint("SnapshotRename");
    std::error_code ignored;
    if (!fs::exists(out)) {
        fs::rename(fresh, out);
        return;
    }
    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) == 0) {
        fs::remove_all(fresh, ignored);
        return;
    }
    if (errno != EINVAL)
        throw fs::filesystem_error("cannot put the snapshot in place", fresh, out,
                                   std::error_code(errno, std::generic_category()));
    fs::path aside = BesideOut(out, "old");
    fs::rename(out, aside);
    try {
        fs::rename(fresh, out);
    } catch (const fs::filesystem_error&) {
        fs::rename(aside, out);
        throw;
    }
    fs::remove_all(aside, ignored);
}

// The manifest read line by line; every fault is a damaged snapshot.
class ManifestReader {
public:
    explicit ManifestReader(std::string_view text) : text_(text) {}

    bool Line(std::string_view& line) {
        size_t end = text_.find('\n', at_);
        if (end == std::string_view::npos) return false;
        line = text_.substr(at_, end - at_);
        at_ = end + 1;
        ++number_;
        return true;
    }
    // A file line: the path is counted, so that it may hold any byte.
    bool FileLine(MachineFile& file) {
        std::string_view rest = text_.substr(at_);
        if (rest.substr(0, 5) != "file ") return false;
        const char* p = rest.data() + 5;
        const char* end = rest.data() + rest.size();
        size_t length = 0;
        auto [afterSize, sizeError] = std::from_chars(p, end, file.size);
        if (sizeError != std::errc() || afterSize == end || *afterSize != ' ') return false;
        auto [afterHash, hashError] = std::from_chars(afterSize + 1, end, file.hash, 16);
        if (hashError != std::errc() || end - afterHash < 3 || afterHash - afterSize != 17 || afterHash[0] != ' ' ||
            afterHash[2] != ' ')
            return false;
        file.kind = static_cast<ContentKind>(afterHash[1]);
        if (file.kind != ContentKind::Other && file.kind != ContentKind::Text && file.kind != ContentKind::Profile)
            return false;
        auto [afterLength, lengthError] = std::from_chars(afterHash + 3, end, length);
        if (lengthError != std::errc() || afterLength == end || *afterLength != ':' || length == 0) return false;
        size_t left = static_cast<size_t>(end - afterLength - 1);   // the bytes after the ":"
        if (left <= length || afterLength[1 + length] != '\n') return false;
        file.kyrPath.assign(afterLength + 1, length);
        at_ = static_cast<size_t>(afterLength + 2 + length - text_.data());
        ++number_;
        return true;
    }
    size_t At() const { return at_; }
    size_t Number() const { return number_; }

private:
    std::string_view text_;
    size_t at_ = 0;
    size_t number_ = 0;
};

bool ParseManifest(std::string_view text, MachineFiles& files, std::string& why) {
    ManifestReader reader(text);
    std::string_view line;
    if (!reader.Line(line) || line != kMagic) {
        why = "it is no kyrmachine snapshot";
        return false;
    }
    if (!reader.Line(line) || line.substr(0, 7) != "drives ") {
        why = "line 2 is no list of drives";
        return false;
    }
    files.drives = line.substr(7);
    MachineFile file;
    while (reader.FileLine(file)) files.files.push_back(file);
    size_t endAt = reader.At();
    if (!reader.Line(line) || line != "end " + Hex(HashBytes(text.substr(0, endAt))) || reader.At() != text.size()) {
        why = "line " + std::to_string(reader.Number() + 1) + " is damaged, or the end line is missing or wrong";
        return false;
    }
    return true;
}

}  // namespace

bool WriteSnapshot(const fs::path& out, const MachineFiles& files, std::string& error) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(out, ec);
    if (fs::exists(status) && !fs::is_directory(status)) {
        error = out.string() + " is not a directory";
        return false;
    }
    if (fs::is_directory(status) && !fs::is_empty(out, ec) && !HoldsSnapshot(out)) {
        error = out.string() + " is neither empty nor a snapshot; a snapshot replaces only an earlier one";
        return false;
    }
    fs::path fresh;
    try {
        RemoveLeftovers(out);
        fresh = BesideOut(out, "new");
        fs::create_directory(fresh);
        WriteInto(fresh, out, files);
        PutInPlace(fresh, out);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!fresh.empty()) fs::remove_all(fresh, ec);
    return false;
}

bool ReadSnapshot(const fs::path& out, MachineFiles& files, std::string& error) {
    files = MachineFiles();
    std::error_code ec;
    if (!fs::is_directory(out, ec)) {
        error = "no snapshot in " + out.string() + ": " + (fs::exists(out, ec) ? "not a directory" : "it does not exist");
        return false;
    }
    std::string text;
    if (!ReadWhole(out / kManifest, text)) {
        error = "no snapshot in " + out.string() + ": it holds no readable " + kManifest;
        return false;
    }
    std::string why;
    if (!ParseManifest(text, files, why)) {
        error = "the snapshot in " + out.string() + " cannot be used: " + why;
        return false;
    }
    for (MachineFile& file : files.files) {
        if (file.kind == ContentKind::Other) continue;
        if (!ReadWhole(out / kCopies / Hex(file.hash), file.content) || file.content.size() != file.size ||
            HashBytes(file.content) != file.hash) {
            error = "the snapshot in " + out.string() + " cannot be used: the copy of " + file.kyrPath +
                    " is missing or damaged";
            return false;
        }
    }
    SortByPath(files.files);
    return true;
}
