// The entries of host directories, for looking a name up without regard to case and for
// finding an earlier write's leftovers. A long-lived program that looks into the same
// directories again and again asks for the listings to be kept: each directory is then read
// once and kept up to date by the host's change notices. Any other program reads a directory
// when it asks, once per operation: the notices cost a short-lived program more than they
// save (closing them makes its end wait for the kernel).
#pragma once
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kyr {

// Names by an upper-case form: several spellings of one name are several entries, in no
// order. A directory of driver files holds tens of thousands of names, nearly all with one
// spelling each: one entry a name keeps a kept listing small.
using NamesByUpperCase = std::unordered_multimap<std::string, std::string>;

// What a directory holds, as its entries stand now (whoever changed them).
struct DirListing {
    // Visible names (not beginning with ".") of printable ASCII, by their upper-case form.
    NamesByUpperCase asciiNames;
    // Every other visible name.
    std::set<std::string> otherNames;
    // The hidden files of unfinished writes (".NAME.new" and six characters) by the NAME
    // they were for, in upper case.
    NamesByUpperCase writeLeftovers;
};

// Asks for listings kept current by change notices from now on (or, with false, no longer:
// what was kept is dropped). Called at the start of a program that runs long and looks up
// many names (the installer).
void KeepDirListings(bool keep = true);

// Calls `use` with the listing of host directory `dir` and returns true; false, without a
// call, when the directory cannot be read. The listing is current when `use` runs: kept
// listings take in changes by any process as notices; otherwise (or where the host gives no
// notices: too many directories watched, say) the directory is read afresh, at most once
// per DirListingOperation for questions about one name. With `name` (host form) `use` asks
// only about that name in any case and the hidden files of its unfinished writes: a listing
// read afresh may then hold, of the printable ASCII names, only those.
bool WithDirListing(const std::string& dir, const std::function<void(const DirListing&)>& use,
                    std::string_view name = {});

// One operation that asks a directory several questions (look a name up, then look for the
// leftovers of its earlier writes) and may take one reading of it for all of them: while
// an instance lives, a directory read afresh by this thread is read once. Operations nest.
// An operation about one name keeps of a reading only what answers for it. One about many
// names (a run that writes many files into the same directories) names them in advance
// (host form): a reading then keeps what answers for any of them and for the name asked, so
// that one reading serves every name without keeping each entry of a directory of many
// thousand files.
class DirListingOperation {
public:
    DirListingOperation();
    explicit DirListingOperation(const std::vector<std::string>& names);
    ~DirListingOperation();
    DirListingOperation(const DirListingOperation&) = delete;
    DirListingOperation& operator=(const DirListingOperation&) = delete;

private:
    size_t namesBefore_ = 0;   // the names of the operations around this one
};

// The number of times this process has read a directory's entries from the host for a
// listing. The trace also gets a "read-dir HOSTDIR" line for each.
unsigned long DirectoryReadCount();

}  // namespace kyr
