// The entries of host directories, read once per process and then kept up to date by the
// host's change notices, so that looking a name up without regard to case or looking for
// an earlier write's leftovers does not read the whole directory again each time.
#pragma once
#include <functional>
#include <set>
#include <string>
#include <unordered_map>

namespace kyr {

// What a directory holds, as its entries stand now (whoever changed them).
struct DirListing {
    // Visible names (not beginning with ".") of printable ASCII, by their upper-case form;
    // several spellings of one name sort in byte order.
    std::unordered_map<std::string, std::set<std::string>> asciiNames;
    // Every other visible name.
    std::set<std::string> otherNames;
    // The hidden files of unfinished writes (".NAME.new" and six characters) by the NAME
    // they were for, in upper case.
    std::unordered_map<std::string, std::set<std::string>> writeLeftovers;
};

// Calls `use` with the listing of host directory `dir` and returns true; false, without a
// call, when the directory cannot be read. The listing is current when `use` runs: each
// directory is read from the host once, and changes by any process arrive as notices. Where
// the host gives no notices (too many directories watched, say) the directory is read afresh.
bool WithDirListing(const std::string& dir, const std::function<void(const DirListing&)>& use);

// The number of times this process has read a directory's entries from the host for a
// listing. The trace also gets a "read-dir HOSTDIR" line for each.
unsigned long DirectoryReadCount();

}  // namespace kyr
