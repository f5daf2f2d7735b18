// Directory listings, read afresh or kept current by the host's change notices (inotify).
// A kept directory is
// watched before it is read, so that every change made after the read began, by this
// process or any other, arrives as a notice; each notice says what one name is now
// (created, moved in: there; deleted, moved away: gone), so applying the notices in order to
// the listing gives the directory as it stands, whether or not the read had already seen
// the change. The host queues a notice before the call that made the change returns: once a
// child has ended, or another program has finished its write, its changes are here.
#include "platform/dir_listing.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "platform/ascii.h"
#include "platform/nls.h"
#include "platform/trace.h"

namespace kyr {

namespace {

// Beyond this many directories the watches start over: a program that walks a whole drive
// keeps only what it looks at again.
constexpr size_t kMaxWatched = 256;
constexpr size_t kTempSuffixLength = 6;   // the characters of chance in a hidden file's name
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR;

struct Watched {
    dev_t device = 0;
    ino_t inode = 0;
    DirListing listing;
};

struct Cache {
    int fd = -1;
    pid_t owner = 0;   // a forked child never reads its parent's notices
    std::unordered_map<int, Watched> byWatch;
    std::unordered_map<std::string, int> watchByPath;
};

std::mutex g_mutex;
Cache g_cache;
bool g_keep = false;   // listings kept current by notices
unsigned long g_reads = 0;

// A listing read afresh, whole or for the questions about some names only.
struct FreshListing {
    std::unordered_set<std::string> names;   // in upper case; none: every entry
    DirListing listing;
};

// The listings this thread read afresh within its current operation, by host directory.
thread_local unsigned t_operations = 0;
thread_local std::vector<std::string> t_operationNames;   // named in advance, in upper case
thread_local std::unordered_map<std::string, FreshListing> t_operationListings;

// The NAME of a hidden write file ".NAME.newXXXXXX", or empty for any other name.
std::string_view LeftoverTarget(std::string_view name) {
    constexpr std::string_view kNew = ".new";
    if (name.size() < 1 + 1 + kNew.size() + kTempSuffixLength || name[0] != '.') return {};
    std::string_view tail = name.substr(name.size() - kTempSuffixLength - kNew.size(), kNew.size());
    if (!EqualNoCase(tail, kNew)) return {};
    return name.substr(1, name.size() - 1 - kNew.size() - kTempSuffixLength);
}

// The entry of `name` under `key`, or the map's end.
NamesByUpperCase::iterator FindSpelling(NamesByUpperCase& map, const std::string& key, const std::string& name) {
    auto [from, to] = map.equal_range(key);
    for (auto at = from; at != to; ++at)
        if (at->second == name) return at;
    return map.end();
}

void AddTo(NamesByUpperCase& map, std::string key, const std::string& name) {
    if (FindSpelling(map, key, name) == map.end()) map.emplace(std::move(key), name);
}

void AddName(DirListing& listing, const std::string& name) {
    if (name.empty()) return;
    if (name[0] == '.') {
        std::string_view target = LeftoverTarget(name);
        if (!target.empty()) AddTo(listing.writeLeftovers, ToUpperAscii(target), name);
    } else if (IsPrintableAscii(name)) {
        AddTo(listing.asciiNames, ToUpperAscii(name), name);
    } else {
        listing.otherNames.insert(name);
    }
}

void RemoveFrom(NamesByUpperCase& map, const std::string& key, const std::string& name) {
    auto found = FindSpelling(map, key, name);
    if (found != map.end()) map.erase(found);
}

void RemoveName(DirListing& listing, const std::string& name) {
    if (name.empty()) return;
    if (name[0] == '.') {
        std::string_view target = LeftoverTarget(name);
        if (!target.empty()) RemoveFrom(listing.writeLeftovers, ToUpperAscii(target), name);
    } else if (IsPrintableAscii(name)) {
        RemoveFrom(listing.asciiNames, ToUpperAscii(name), name);
    } else {
        listing.otherNames.erase(name);
    }
}

// Whether a listing for questions about `names` (printable ASCII, upper case) needs entry
// `entry`: one of the names in any case, the hidden files of their unfinished writes, and
// every name that is not printable ASCII (those are compared by their KYR form).
bool ConcernsNames(std::string_view entry, const std::unordered_set<std::string>& names) {
    if (entry[0] == '.') {
        std::string_view target = LeftoverTarget(entry);
        return !target.empty() && names.count(ToUpperAscii(target)) != 0;
    }
    return !IsPrintableAscii(entry) || names.count(ToUpperAscii(entry)) != 0;
}

// Reads the entries of `dir`: all of them, or with `names` (printable ASCII, upper case) only
// those that questions about them look at. A directory of many thousand files is read by each
// short-lived program that writes one of them: the entries it does not need are passed over
// without being kept.
bool ReadEntries(const std::string& dir, DirListing& listing, const std::unordered_set<std::string>& names = {}) {
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) return false;
    ++g_reads;
    TraceLine("read-dir " + dir);
    while (dirent* entry = readdir(stream)) {
        std::string_view entryName(entry->d_name);
        if (entryName.empty() || entryName == "." || entryName == "..") continue;
        if (names.empty() || ConcernsNames(entryName, names)) AddName(listing, std::string(entryName));
    }
    closedir(stream);
    return true;
}

void Forget(Cache& cache) {
    if (cache.fd >= 0) close(cache.fd);
    cache.fd = -1;
    cache.byWatch.clear();
    cache.watchByPath.clear();
}

// The notices queued since the last look, applied to the listings they concern.
void ApplyNotices(Cache& cache) {
    alignas(inotify_event) char buffer[65536];
    for (;;) {
        ssize_t got = read(cache.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;   // EAGAIN: nothing more
        for (ssize_t at = 0; at < got;) {
            const auto* notice = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + notice->len);
            if (notice->mask & IN_Q_OVERFLOW) {
                // Notices were lost: nothing that is known can be trusted.
                cache.byWatch.clear();
                cache.watchByPath.clear();
                continue;
            }
            auto watched = cache.byWatch.find(notice->wd);
            if (watched == cache.byWatch.end()) continue;
            if (notice->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                cache.byWatch.erase(watched);
                continue;
            }
            std::string name = notice->len > 0 ? std::string(notice->name) : std::string();
            if (notice->mask & (IN_CREATE | IN_MOVED_TO)) AddName(watched->second.listing, name);
            if (notice->mask & (IN_DELETE | IN_MOVED_FROM)) RemoveName(watched->second.listing, name);
        }
    }
}

bool Ready(Cache& cache) {
    if (cache.fd >= 0 && cache.owner == getpid()) return true;
    Forget(cache);
    cache.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    cache.owner = getpid();
    return cache.fd >= 0;
}

// The listing of `dir` this thread's current operation has read already and that answers
// questions about `name` (empty: any question); nullptr when there is none.
const DirListing* OperationListing(const std::string& dir, std::string_view name) {
    if (t_operations == 0) return nullptr;
    auto known = t_operationListings.find(dir);
    if (known != t_operationListings.end() &&
        (known->second.names.empty() ||
         (!name.empty() && IsPrintableAscii(name) && known->second.names.count(ToUpperAscii(name)) != 0)))
        return &known->second.listing;
    return nullptr;
}

// The listing of `dir` read now, or within this thread's current operation, for questions
// about `name` (empty: any question).
const DirListing* ReadFresh(const std::string& dir, std::string_view name, FreshListing& fresh) {
    if (const DirListing* known = OperationListing(dir, name)) return known;
    bool whole = name.empty() || !IsPrintableAscii(name);
    for (const std::string& named : t_operationNames) whole = whole || !IsPrintableAscii(named);
    if (!whole) {
        fresh.names.insert(ToUpperAscii(name));
        fresh.names.insert(t_operationNames.begin(), t_operationNames.end());
    }
    if (!ReadEntries(dir, fresh.listing, fresh.names)) return nullptr;
    if (t_operations == 0) return &fresh.listing;
    return &(t_operationListings[dir] = std::move(fresh)).listing;
}

// The listing of `dir` as it stands, from the watches when they are kept and serve; nullptr when the
// directory cannot be read. `fresh` holds a listing read without a watch, for questions about `name`.
const DirListing* Current(Cache& cache, const std::string& dir, std::string_view name, FreshListing& fresh) {
    // Within an operation, its reading answers without a look at the directory again.
    if (!g_keep)
        if (const DirListing* known = OperationListing(dir, name)) return known;
    struct stat status;
    if (stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return nullptr;
    if (g_keep && Ready(cache)) {
        ApplyNotices(cache);
        auto path = cache.watchByPath.find(dir);
        if (path != cache.watchByPath.end()) {
            auto watched = cache.byWatch.find(path->second);
            if (watched != cache.byWatch.end() && watched->second.device == status.st_dev &&
                watched->second.inode == status.st_ino)
                return &watched->second.listing;
        }
        if (cache.byWatch.size() >= kMaxWatched) {
            Forget(cache);
            if (!Ready(cache)) return ReadFresh(dir, name, fresh);
        }
        int wd = inotify_add_watch(cache.fd, dir.c_str(), kWatchMask);
        if (wd >= 0) {
            cache.watchByPath[dir] = wd;
            auto watched = cache.byWatch.find(wd);
            // The same directory under another path is watched already.
            if (watched != cache.byWatch.end() && watched->second.device == status.st_dev &&
                watched->second.inode == status.st_ino)
                return &watched->second.listing;
            Watched entry;
            entry.device = status.st_dev;
            entry.inode = status.st_ino;
            if (!ReadEntries(dir, entry.listing)) {
                inotify_rm_watch(cache.fd, wd);
                cache.watchByPath.erase(dir);
                cache.byWatch.erase(wd);
                return nullptr;
            }
            return &(cache.byWatch[wd] = std::move(entry)).listing;
        }
    }
    return ReadFresh(dir, name, fresh);
}

}  // namespace

void KeepDirListings(bool keep) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_keep = keep;
    if (!keep) Forget(g_cache);
}

DirListingOperation::DirListingOperation() : namesBefore_(t_operationNames.size()) {
    ++t_operations;
}

DirListingOperation::DirListingOperation(const std::vector<std::string>& names) : DirListingOperation() {
    for (const std::string& name : names) t_operationNames.push_back(ToUpperAscii(name));
}

DirListingOperation::~DirListingOperation() {
    t_operationNames.resize(namesBefore_);
    if (--t_operations == 0) t_operationListings.clear();
}

bool WithDirListing(const std::string& dir, const std::function<void(const DirListing&)>& use,
                    std::string_view name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    FreshListing fresh;
    const DirListing* listing = Current(g_cache, dir, name, fresh);
    if (listing == nullptr) return false;
    use(*listing);
    return true;
}

unsigned long DirectoryReadCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_reads;
}

}  // namespace kyr
