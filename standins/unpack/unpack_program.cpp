// The unpack program: lists what a source file produces ("SOURCE /SHOW") and writes it into
// a target ("SOURCE TARGET"), answering in the output lines the installer reads.
//
// Every file goes into a new hidden file beside its target first. A packed file's entries are
// all expanded and checked before the first of them is renamed into place, so that a damaged
// packed file leaves no target file at all. The files are not flushed one by one: a killed run
// leaves each target old or new as it is, and the caller flushes the whole file system at its
// commit point (the installer does, before it drops any old file it set aside and before it
// writes the start-up files), which costs one wait for the disk in place of one per file.
#include "standins/unpack/unpack_program.h"

#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/dir_listing.h"
#include "platform/file_ranges.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "platform/threads.h"
#include "platform/trace.h"
#include "standins/unpack/packed_format.h"
#include "standins/unpack/stored_name.h"

namespace {

constexpr std::string_view kBanner = "KYR file expansion program, version 1.00";
constexpr unsigned kMostThreads = 4;   // with a chunk in and out each: the memory bound

// A failure: its system number and the text of its "SYS" line.
struct Failure {
    kyr::ApiRet number = kyr::NO_ERROR;
    std::string text;
};

class Lines {
public:
    explicit Lines(const UnpackOutput& output) : output_(output) {}
    void Line(std::string_view text) { output_(std::string(text) + "\r\n"); }
    // Several lines at once, each ended with CR LF already.
    void Block(std::string_view lines) { output_(std::string(lines)); }
    int Fail(const Failure& failure) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "SYS%04u: ", failure.number);
        Line(prefix + failure.text);
        return failure.number <= 255 ? static_cast<int>(failure.number) : 1;
    }

private:
    const UnpackOutput& output_;
};

// The system's text for a failed file operation on `path`, from the system message file,
// else a text of our own; on one line.
Failure SystemFailure(kyr::ApiRet number, const std::string& path) {
    std::string text = "System error " + std::to_string(number) + " on " + path + ".";
    uint32_t boot = 0;
    if (kyr::QueryBootDrive(&boot) == kyr::NO_ERROR) {
        std::string file = std::string(1, static_cast<char>('A' + boot - 1)) + ":\\KYR\\SYSTEM\\QVO001.MSG";
        const char* inserts[1] = {path.c_str()};
        char message[512];
        uint32_t length = 0;
        if (kyr::GetSystemMessage(inserts, 1, message, sizeof message, number, file.c_str(), &length) ==
                kyr::NO_ERROR &&
            length > 9)
            text.assign(message + 9, length - 9);   // after "SYSnnnn: "
    }
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return {number, text};
}

Failure DataFailure(kyr::ApiRet number, const std::string& source, const std::string& why) {
    return {number, "The packed file " + source + " is damaged: " + why + "."};
}

std::string Join(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string joined;
    for (size_t i = from; i < to; ++i) joined += (i > from ? " " : "") + words[i];
    return joined;
}

bool IsFile(const std::string& path) {
    kyr::PathInfo info;
    return kyr::QueryPathInfo(path.c_str(), &info) == kyr::NO_ERROR && (info.attributes & kyr::FILE_DIRECTORY) == 0;
}

std::string FullPath(const std::string& path, kyr::ApiRet& rc) {
    char full[kyr::KYR_MAX_PATH];
    rc = kyr::QueryFullPath(path.c_str(), full, sizeof full);
    return rc == kyr::NO_ERROR ? full : path;
}

// The source file, opened for reading while nobody may change it.
class Source {
public:
    ~Source() {
        if (open_) kyr::CloseFile(handle_);
    }
    bool Open(const std::string& path, Failure& failure) {
        path_ = path;
        kyr::ApiRet rc = kyr::NO_ERROR;
        std::string full = FullPath(path, rc);
        if (rc == kyr::NO_ERROR) path_ = full;
        if (rc == kyr::NO_ERROR)
            rc = kyr::OpenFile(path_.c_str(), &handle_, nullptr, kyr::Access::Read, kyr::Share::DenyWrite,
                               kyr::OpenAction::OpenOnly);
        if (rc == kyr::NO_ERROR) rc = kyr::QueryFileSize(handle_, &size_);
        open_ = rc == kyr::NO_ERROR;
        if (!open_) {
            failure = SystemFailure(rc, path_);
            return false;
        }
        char first[sizeof kPackedMagic] = {};
        uint64_t got = 0;
        rc = kyr::ReadFileAt(handle_, 0, first, sizeof first, &got);
        if (rc != kyr::NO_ERROR) {
            failure = SystemFailure(rc, path_);
            return false;
        }
        packed_ = HasPackedMagic(std::string_view(first, got));
        return true;
    }
    // The packed file's entries with their names checked.
    bool ReadEntries(std::vector<PackedEntry>& entries, Failure& failure) {
        std::string why;
        auto readAt = [this](uint64_t offset, void* buffer, uint64_t length) { return ReadExactly(offset, buffer, length); };
        kyr::ApiRet rc = ReadPackedDirectory(readAt, size_, entries, why);
        if (rc == PACKED_INVALID_DATA || rc == PACKED_BAD_CHECKSUM) failure = DataFailure(rc, path_, why);
        else if (rc != kyr::NO_ERROR) failure = SystemFailure(rc, path_);
        for (size_t i = 0; rc == kyr::NO_ERROR && i < entries.size(); ++i) {
            rc = CheckStoredName(entries[i].storedName, why);
            if (rc != kyr::NO_ERROR) failure = {rc, "The packed file " + path_ + " is refused: " + why + "."};
        }
        return rc == kyr::NO_ERROR;
    }
    kyr::ApiRet ReadExactly(uint64_t offset, void* buffer, uint64_t length) const {
        uint64_t got = 0;
        kyr::ApiRet rc = kyr::ReadFileAt(handle_, offset, buffer, length, &got);
        return rc != kyr::NO_ERROR ? rc : got == length ? kyr::NO_ERROR : PACKED_INVALID_DATA;
    }
    const std::string& Path() const { return path_; }
    kyr::HFILE Handle() const { return handle_; }
    bool Packed() const { return packed_; }
    // The name part of the source path.
    std::string Name() const { return path_.substr(path_.find_last_of("\\:") + 1); }

private:
    std::string path_;
    kyr::HFILE handle_ = 0;
    bool open_ = false;
    bool packed_ = false;
    uint64_t size_ = 0;
};

// What one inflating thread holds: a decompressor, one compressed and one raw chunk. A run
// keeps them from entry to entry, so that a packed file of many small files allocates them once.
struct ChunkBuffers {
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor{
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor};
    std::unique_ptr<unsigned char[]> compressed{new unsigned char[kPackedMaxCompressedChunk]};
    std::unique_ptr<unsigned char[]> raw{new unsigned char[kPackedChunkSize]};
};

// An entry and one of its chunks, in the order the chunks are taken: a failure to begin an
// entry's new file is at its first chunk, which is then never taken.
struct Place {
    size_t entry = SIZE_MAX;
    size_t chunk = 0;
    bool operator<(const Place& other) const {
        return entry != other.entry ? entry < other.entry : chunk < other.chunk;
    }
};

// The threads that inflate the chunks of a run's entries, each into its place in its entry's
// new file: one per processor the process may run on (its affinity mask), at most
// kMostThreads, the calling thread among them. The chunks of every entry whose new file is
// begun are one pool, taken in entry order, so that several threads work however small the
// entries are.
//
// Each entry's progress line goes out once every entry before it is whole, written by the
// calling thread (never under the lock the others wait for): a run that fails at an entry has
// printed the lines of the entries up to it and no further, as when the entries are expanded
// one after the other. The failure of the earliest entry and chunk counts; no chunk after it
// is taken.
class Inflaters {
public:
    Inflaters(const Source& source, const std::vector<PackedEntry>& entries, std::vector<kyr::AtomicFile>& files,
              const std::vector<std::string>& paths, Lines& lines)
        : source_(source), entries_(entries), files_(files), paths_(paths), lines_(lines),
          remaining_(entries.size()) {
        size_t chunks = 0;
        for (const PackedEntry& entry : entries) chunks += entry.chunks.size();
        unsigned most = std::min(kMostThreads, std::max(1u, kyr::QueryUsableProcessors()));
        unsigned threads = static_cast<unsigned>(std::min<size_t>(most, std::max<size_t>(chunks, 1)));
        buffers_.push_back(std::make_unique<ChunkBuffers>());
        try {
            while (helpers_.size() + 1 < threads) {
                buffers_.push_back(std::make_unique<ChunkBuffers>());
                helpers_.emplace_back(&Inflaters::Serve, this, std::ref(*buffers_.back()));
            }
        } catch (const std::system_error&) {
            // Fewer threads do the same work, only slower.
        }
        WriteReadyLines();
    }
    ~Inflaters() { Finish(); }

    unsigned Threads() const { return static_cast<unsigned>(helpers_.size() + 1); }

    // The new file of the next entry is begun: its chunks may be taken.
    void Begun() {
        std::unique_lock<std::mutex> lock(mutex_);
        const PackedEntry& entry = entries_[begun_];
        remaining_[begun_] = entry.chunks.size();
        published_ += entry.chunks.size();
        if (kyr::TraceEnabled())
            kyr::TraceLine("unpack inflate " + paths_[begun_] + " chunks=" + std::to_string(entry.chunks.size()) +
                           " threads=" + std::to_string(std::min<size_t>(Threads(), std::max<size_t>(entry.chunks.size(), 1))));
        ++begun_;
        SkipWhole();
        // A sleeping thread is woken for two chunks or more: woken for each one, it would
        // spend more time waking than inflating small entries. A lone chunk waits for the
        // next entry, or is taken by this thread when it drains.
        bool wake = published_ - taken_ >= 2;
        lock.unlock();
        if (wake) work_.notify_all();
    }
    // The new file of the next entry could not be begun.
    void NotBegun(Failure failure) {
        std::lock_guard<std::mutex> lock(mutex_);
        Record({begun_, 0}, std::move(failure));
    }
    bool Failed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }

    // The calling thread inflates chunks until none is left to take.
    void Inflate() {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (Available()) RunOne(*buffers_[0], lock);
        }
        WriteReadyLines();
    }
    // Inflates with the others until every chunk of the begun entries is done or past a failure.
    void Drain() {
        Inflate();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            idle_.wait(lock, [this] { return inFlight_ == 0; });
        }
        WriteReadyLines();
    }
    // Drains and ends the other threads; the earliest failure, if any.
    std::optional<Failure> Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        work_.notify_all();
        Drain();
        for (std::thread& helper : helpers_) helper.join();
        helpers_.clear();
        if (!failed_) return std::nullopt;
        return failure_;
    }

private:
    // The work of a thread besides the calling one, until no chunk is left or will come.
    void Serve(ChunkBuffers& buffers) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return Available() || closed_; });
            if (!Available()) return;
            RunOne(buffers, lock);
        }
    }
    bool Available() const { return next_.entry < begun_ && next_ < failedAt_; }
    // Past the entries whose chunks are all taken.
    void SkipWhole() {
        while (next_.entry < begun_ && next_.chunk >= entries_[next_.entry].chunks.size()) next_ = {next_.entry + 1, 0};
    }
    // Takes the next chunk, inflates and writes it with the lock let go, and counts it.
    void RunOne(ChunkBuffers& buffers, std::unique_lock<std::mutex>& lock) {
        Place place = next_;
        ++next_.chunk;
        ++taken_;
        SkipWhole();
        ++inFlight_;
        lock.unlock();
        Failure failure = InflateChunk(buffers, place);
        lock.lock();
        --inFlight_;
        if (failure.number != kyr::NO_ERROR) Record(place, std::move(failure));
        else --remaining_[place.entry];
        if (inFlight_ == 0) idle_.notify_all();
    }
    Failure InflateChunk(ChunkBuffers& buffers, Place place) {
        if (buffers.decompressor == nullptr) return {kyr::ERROR_NOT_ENOUGH_MEMORY, "not enough memory"};
        const PackedEntry& entry = entries_[place.entry];
        const PackedChunk& chunk = entry.chunks[place.chunk];
        std::string why;
        kyr::ApiRet rc = source_.ReadExactly(chunk.offset, buffers.compressed.get(), chunk.compressedSize);
        if (rc == PACKED_INVALID_DATA) why = "the file is cut short";
        if (rc == kyr::NO_ERROR)
            rc = InflatePackedChunk(buffers.decompressor.get(), chunk, buffers.compressed.get(), buffers.raw.get(), why);
        if (rc == PACKED_INVALID_DATA || rc == PACKED_BAD_CHECKSUM)
            return DataFailure(rc, source_.Path(), why + " in chunk " + std::to_string(place.chunk + 1) + " of " + entry.storedName);
        if (rc != kyr::NO_ERROR) return SystemFailure(rc, source_.Path());
        rc = files_[place.entry].WriteAt(chunk.rawOffset, buffers.raw.get(), chunk.rawSize);
        return rc == kyr::NO_ERROR ? Failure{} : SystemFailure(rc, paths_[place.entry]);
    }
    void Record(Place place, Failure failure) {
        if (failed_ && failedAt_ < place) return;
        failure_ = std::move(failure);
        failedAt_ = place;
        failed_ = true;
    }
    // The progress lines of the entries whose earlier entries are all whole, in one write.
    void WriteReadyLines() {
        std::string ready;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (printed_ < entries_.size() && (printed_ == 0 || (printed_ <= begun_ && remaining_[printed_ - 1] == 0)))
                ready += "- " + paths_[printed_++] + "\r\n";
        }
        if (!ready.empty()) lines_.Block(ready);
    }

    const Source& source_;
    const std::vector<PackedEntry>& entries_;
    std::vector<kyr::AtomicFile>& files_;
    const std::vector<std::string>& paths_;
    Lines& lines_;
    std::vector<std::unique_ptr<ChunkBuffers>> buffers_;   // the calling thread's first
    std::vector<std::thread> helpers_;

    std::mutex mutex_;   // guards everything below
    std::condition_variable work_;   // a chunk may be taken, or none will come
    std::condition_variable idle_;   // no chunk is being inflated
    std::vector<size_t> remaining_;  // chunks of each begun entry not yet written
    size_t begun_ = 0;               // entries whose new files are begun
    size_t printed_ = 0;             // progress lines written (by the calling thread only)
    Place next_{0, 0};               // the next chunk to take
    size_t published_ = 0;           // chunks of the begun entries
    size_t taken_ = 0;               // of them, those taken
    size_t inFlight_ = 0;
    bool closed_ = false;            // no entry will be begun any more
    bool failed_ = false;
    Place failedAt_;                 // the earliest failure; past every chunk while there is none
    Failure failure_;
};

// ---- Targets ------------------------------------------------------------------------------

// The directories a run has found or made, so that the entries of one directory look at it once.
struct KnownDirectories {
    std::set<std::string> paths;
    unsigned made = 0;   // how many of them the run created
};

// Whether the run has found or made the directory of `fullPath` already.
bool IsKnownDirectoryOf(const std::string& fullPath, const KnownDirectories& known) {
    return known.paths.count(fullPath.substr(0, fullPath.rfind('\\'))) != 0;
}

// Creates the directories of `fullPath` (qualified) that are missing.
kyr::ApiRet CreateDirectoriesOf(const std::string& fullPath, KnownDirectories& known, std::string& failedPath) {
    if (IsKnownDirectoryOf(fullPath, known)) return kyr::NO_ERROR;
    size_t cut = fullPath.rfind('\\');
    for (size_t at = fullPath.find('\\', 3); at != std::string::npos && at <= cut; at = fullPath.find('\\', at + 1)) {
        std::string dir = fullPath.substr(0, at);
        if (known.paths.count(dir) != 0) continue;
        kyr::PathInfo info;
        kyr::ApiRet rc = kyr::QueryPathInfo(dir.c_str(), &info);
        if (rc == kyr::NO_ERROR && (info.attributes & kyr::FILE_DIRECTORY) != 0) continue;
        if (rc == kyr::ERROR_FILE_NOT_FOUND || rc == kyr::ERROR_PATH_NOT_FOUND) {
            rc = kyr::CreateDir(dir.c_str());
            known.made += rc == kyr::NO_ERROR ? 1 : 0;
        } else if (rc == kyr::NO_ERROR) rc = kyr::ERROR_PATH_NOT_FOUND;   // a file where a directory belongs
        if (rc != kyr::NO_ERROR) {
            failedPath = dir;
            return rc;
        }
        known.paths.insert(dir);
    }
    return kyr::NO_ERROR;
}

// The qualified target path of a placed name below the target, which must stay below it.
bool TargetPathOf(const std::string& target, const std::string& placed, std::string& fullPath, Failure& failure) {
    kyr::ApiRet rc = kyr::NO_ERROR;
    std::string base = FullPath(PlacementBase(target), rc);
    if (rc == kyr::NO_ERROR) fullPath = FullPath(PlacementBase(target) + placed, rc);
    if (rc != kyr::NO_ERROR) {
        failure = SystemFailure(rc, PlacementBase(target) + placed);
        return false;
    }
    if (base.back() != '\\') base += '\\';
    if (fullPath.size() <= base.size() || !kyr::EqualNoCase(std::string_view(fullPath).substr(0, base.size()), base)) {
        failure = {kyr::ERROR_ACCESS_DENIED, "The name " + placed + " would leave the target " + target + "."};
        return false;
    }
    return true;
}

// Begins the new file at a target: its directories, then the hidden file beside it.
bool BeginTarget(const std::string& fullPath, KnownDirectories& known, kyr::AtomicFile& file, Failure& failure) {
    std::string failedPath;
    kyr::ApiRet rc = CreateDirectoriesOf(fullPath, known, failedPath);
    if (rc != kyr::NO_ERROR) {
        failure = SystemFailure(rc, failedPath);
        return false;
    }
    rc = file.Begin(fullPath.c_str());
    if (rc != kyr::NO_ERROR) failure = SystemFailure(rc, fullPath);
    return rc == kyr::NO_ERROR;
}

// ---- The two command lines -----------------------------------------------------------------

int Show(Source& source, Lines& lines) {
    if (!source.Packed()) return 0;
    std::vector<PackedEntry> entries;
    Failure failure;
    if (!source.ReadEntries(entries, failure)) return lines.Fail(failure);
    for (const PackedEntry& entry : entries) lines.Line("->" + entry.storedName);
    return 0;
}

int CopyPlain(Source& source, const std::string& target, Lines& lines) {
    std::string fullPath;
    Failure failure;
    if (!TargetPathOf(target, source.Name(), fullPath, failure)) return lines.Fail(failure);
    lines.Line("- " + fullPath);
    kyr::AtomicFile file;
    KnownDirectories known;
    if (!BeginTarget(fullPath, known, file, failure)) return lines.Fail(failure);
    kyr::ApiRet rc = file.CopyAt(0, source.Handle(), 0, UINT64_MAX);
    if (rc == kyr::NO_ERROR) rc = file.Commit(kyr::AtomicFile::Durability::LeftToCaller);
    if (rc != kyr::NO_ERROR) return lines.Fail(SystemFailure(rc, fullPath));
    lines.Line(" 1 file copied.");
    return 0;
}

int Expand(Source& source, const std::string& target, Lines& lines) {
    std::vector<PackedEntry> entries;
    Failure failure;
    if (!source.ReadEntries(entries, failure)) return lines.Fail(failure);
    bool driveOnly = IsDriveOnlyTarget(target);
    std::vector<std::string> paths(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        if (!TargetPathOf(target, PlacedName(entries[i].storedName, driveOnly), paths[i], failure))
            return lines.Fail(failure);
    // Entries that land on one path, names compared without regard to case as the system
    // compares them, are one target: the later wins, under its own spelling. Each is still
    // expanded and checked; only the last is put in place.
    std::vector<bool> replaced(entries.size(), false);
    for (size_t i = entries.size(); i-- > 0;)
        for (size_t later = i + 1; later < entries.size() && !replaced[i]; ++later)
            if (kyr::EqualNoCase(paths[i], paths[later])) {
                paths[i] = paths[later];
                replaced[i] = true;
            }
    // Nothing takes its place before every entry is whole and checked.
    std::vector<kyr::AtomicFile> files(entries.size());
    KnownDirectories known;
    Inflaters inflaters(source, entries, files, paths, lines);
    // One reading of a target directory serves the name lookups of all the entries that go
    // into it and the search for leftovers of their earlier writes: the hidden files the run
    // adds change neither. It keeps only what answers for the entries' names, so that a
    // directory of many thousand files costs its read and not a listing of each of them. A
    // directory the run creates changes its parent's entries, so the reading starts over
    // after it.
    std::vector<std::string> names;
    for (const std::string& path : paths) names.push_back(path.substr(path.rfind('\\') + 1));
    std::optional<kyr::DirListingOperation> reading;
    for (size_t i = 0; i < entries.size() && !inflaters.Failed(); ++i) {
        // A directory is made only once every entry before it is whole, as when the entries
        // are expanded one after the other: a run that fails leaves none for later entries.
        if (!IsKnownDirectoryOf(paths[i], known)) inflaters.Drain();
        if (inflaters.Failed()) break;
        unsigned made = known.made;
        if (!reading) reading.emplace(names);
        if (!BeginTarget(paths[i], known, files[i], failure)) {
            inflaters.NotBegun(failure);
            break;
        }
        if (known.made != made) reading.reset();
        inflaters.Begun();
        // With other threads to inflate, this one begins the entries until it drains: it
        // keeps them supplied, and so busy, where waking them for each small entry would cost
        // more than the entry's inflating. Alone, it inflates each entry as it begins it.
        if (inflaters.Threads() == 1) inflaters.Inflate();
    }
    if (std::optional<Failure> failed = inflaters.Finish()) return lines.Fail(*failed);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (replaced[i]) continue;   // its new file goes away unused
        kyr::ApiRet rc = files[i].Commit(kyr::AtomicFile::Durability::LeftToCaller);
        if (rc != kyr::NO_ERROR) return lines.Fail(SystemFailure(rc, paths[i]));
    }
    lines.Line(" " + std::to_string(entries.size()) + (entries.size() == 1 ? " file" : " files") + " unpacked.");
    return 0;
}

int Usage(Lines& lines) {
    return lines.Fail({kyr::ERROR_INVALID_PARAMETER, "Usage: UNPACK SOURCE TARGET, or UNPACK SOURCE /SHOW."});
}

}  // namespace

int RunUnpack(const std::vector<std::string>& words, const UnpackOutput& output) {
    Lines lines(output);
    lines.Line(kBanner);
    bool show = !words.empty() && kyr::EqualNoCase(words.back(), "/SHOW");
    size_t sourceWords = show ? words.size() - 1 : 1;
    if (sourceWords == 0 || (!show && words.size() < 2)) return Usage(lines);
    // Blanks split a path into several words: the target is the words after the source, and a
    // source with blanks in it is the longest run of first words that names a file.
    for (size_t n = words.size() - 1; !show && n > 1; --n) {
        if (IsFile(Join(words, 0, n))) {
            sourceWords = n;
            break;
        }
    }
    Source source;
    Failure failure;
    if (!source.Open(Join(words, 0, sourceWords), failure)) return lines.Fail(failure);
    if (show) return Show(source, lines);
    std::string target = Join(words, sourceWords, words.size());
    return source.Packed() ? Expand(source, target, lines) : CopyPlain(source, target, lines);
}
