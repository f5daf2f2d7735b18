// Composing the change report from two lists of a machine's files.
#include "tools/kyrmachine/change_report.h"

#include <dtl/dtl.hpp>

#include <sstream>
#include <vector>

#include "standins/desklib/profile_format.h"
#include "standins/desklib/profile_text.h"

namespace {

// A path of either list with its file at the snapshot and now (nullptr where there is none).
struct FilePair {
    // Both pointers lead into the MachineFiles lists given to Pair, so those lists must outlive
    // the pairs and stay unchanged meanwhile. At least one of the two is set.
    const MachineFile* before;
    const MachineFile* now;
    bool Changed() const { return !before || !now || before->size != now->size || before->hash != now->hash; }
};

// Both lists, in PathBefore order, walked side by side.
std::vector<FilePair> Pair(const MachineFiles& before, const MachineFiles& now) {
    // A merge of two sorted lists: with A and C before and B and C now, the pairs are A alone, B
    // alone, then C with C. A list out of order would show one file as both removed and added.
    std::vector<FilePair> pairs;
    auto b = before.files.begin(), n = now.files.begin();
    while (b != before.files.end() || n != now.files.end()) {
        // The end tests come before PathBefore so that an iterator at its end is never
        // dereferenced.
        if (n == now.files.end() || (b != before.files.end() && PathBefore(b->kyrPath, n->kyrPath))) {
            pairs.push_back({&*b++, nullptr});
        } else if (b == before.files.end() || PathBefore(n->kyrPath, b->kyrPath)) {
            pairs.push_back({nullptr, &*n++});
        } else {
            // Neither path sorts before the other, so both entries are the same file and both
            // lists move on.
            pairs.push_back({&*b++, &*n++});
        }
    }
    return pairs;
}

std::string Bytes(uint64_t size) {
    return std::to_string(size) + " bytes";
}

std::string FileLines(const std::vector<FilePair>& pairs) {
    // One string for each group keeps added, replaced and removed lines apart, while each group
    // keeps the path order of the pairs.
    std::string added, replaced, removed;
    for (const FilePair& pair : pairs) {
        if (!pair.Changed()) continue;
        if (!pair.before)
            added += "added    " + pair.now->kyrPath + " (" + Bytes(pair.now->size) + ")\n";
        else if (!pair.now)
            removed += "removed  " + pair.before->kyrPath + " (" + Bytes(pair.before->size) + ")\n";
        else
            replaced += "replaced " + pair.now->kyrPath + " (" + std::to_string(pair.before->size) + " -> " +
                        Bytes(pair.now->size) + ")\n";
    }
    return added + replaced + removed;
}

// The lines of a text file of one kind (none for a file that is missing or of another kind),
// without their line ends and without the end mark 0x1A.
std::vector<std::string> TextLines(const MachineFile* file, ContentKind kind) {
    std::vector<std::string> lines;
    if (!file || file->kind != kind) return lines;
    std::string_view text = file->content;
    if (!text.empty() && text.back() == '\x1A') text.remove_suffix(1);
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // With line ends dropped, "a\r\nb" and "a\nb\n" both give the lines a and b. Files that
        // differ only in this way are listed as replaced but get no text diff.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

std::string TextDiff(const FilePair& pair) {
    // A side that is missing or not text counts as having no lines, so a new text file shows all
    // its lines as added.
    dtl::Diff<std::string, std::vector<std::string>> diff(TextLines(pair.before, ContentKind::Text),
                                                         TextLines(pair.now, ContentKind::Text));
    diff.compose();
    diff.composeUnifiedHunks();
    auto hunks = diff.getUniHunks();
    if (hunks.empty()) return "";
    // A side without lines starts at line 0, as unified diffs write it ("@@ -0,0 +1,2 @@").
    for (auto& hunk : hunks) {
        // b and d are the line counts of the old and new side, a and c their starting lines.
        if (hunk.b == 0) hunk.a = 0;
        if (hunk.d == 0) hunk.c = 0;
    }
    const std::string& path = (pair.now ? pair.now : pair.before)->kyrPath;
    std::ostringstream out;
    out << "--- " << path << " (before)\n+++ " << path << " (after)\n";
    diff.printUnifiedFormat(hunks, out);
    return out.str();
}

// A missing file or one of another kind gives a profile without entries, so the other side's keys
// all show as added or removed.
DeskProfile ProfileOf(const MachineFile* file) {
    DeskProfile profile;
    std::string why;
    if (file && file->kind == ContentKind::Profile) ParseProfile(file->content, profile, why);
    return profile;
}

// Looks up by application name and key name only, so the value may differ; the result points into
// `profile` and is nullptr when either name is absent.
const DeskKey* FindEntry(const DeskProfile& profile, const DeskApplication& application, const DeskKey& key) {
    const DeskApplication* found = FindApplication(profile, application.name);
    return found ? FindKey(*found, key.name) : nullptr;
}

std::string ProfileDiff(const FilePair& pair) {
    DeskProfile before = ProfileOf(pair.before), now = ProfileOf(pair.now);
    std::string added, changed, removed;
    for (const DeskApplication& application : now.applications) {
        for (const DeskKey& key : application.keys) {
            const DeskKey* old = FindEntry(before, application, key);
            // ShowKey is given the old key here, so the line reads from the old value to the new
            // one.
            if (!old)
                added += "added   " + ShowApplication(application.name) + " " + ShowKey(key) + "\n";
            else if (old->value != key.value)
                changed += "changed " + ShowApplication(application.name) + " " + ShowKey(*old) + " -> " +
                           ShowValue(key.value) + "\n";
        }
    }
    // The first pass walks only the present entries and can't see keys that are gone, so a second
    // pass goes over the old ones.
    for (const DeskApplication& application : before.applications)
        for (const DeskKey& key : application.keys)
            if (!FindEntry(now, application, key))
                removed += "removed " + ShowApplication(application.name) + " " + ShowKey(key) + "\n";
    std::string entries = added + changed + removed;
    // The bytes can differ while the entries match; such a profile gets no heading.
    if (entries.empty()) return "";
    return "desktop profile " + (pair.now ? pair.now : pair.before)->kyrPath + "\n" + entries;
}

// The first character of a KYR path is its drive letter, so each path must be non-empty. The
// letters go from `drives` too, keeping it in step with the files.
void DropDrives(MachineFiles& files, const std::string& letters) {
    std::erase_if(files.files, [&](const MachineFile& file) { return letters.find(file.kyrPath[0]) != std::string::npos; });
    std::erase_if(files.drives, [&](char letter) { return letters.find(letter) != std::string::npos; });
}

}  // namespace

// With drives "CA" before and "C" now, A is returned and its files leave both lists. This has to
// run before ChangeReport, which would otherwise report every file of A as removed.
std::string KeepCommonDrives(MachineFiles& before, MachineFiles& now) {
    std::string onlyOne;
    for (char letter : before.drives + now.drives)
        if ((before.drives.find(letter) == std::string::npos) != (now.drives.find(letter) == std::string::npos) &&
            onlyOne.find(letter) == std::string::npos)
            onlyOne += letter;
    DropDrives(before, onlyOne);
    DropDrives(now, onlyOne);
    return onlyOne;
}

std::string ChangeReport(const MachineFiles& before, const MachineFiles& now) {
    std::vector<FilePair> pairs = Pair(before, now);
    std::string texts, profiles;
    for (const FilePair& pair : pairs) {
        if (!pair.Changed()) continue;
        // Both diffs are tried on each changed pair and choose by content kind; a file that is
        // neither text nor profile adds nothing here and appears only in the file lines.
        texts += TextDiff(pair);
        profiles += ProfileDiff(pair);
    }
    std::string report = FileLines(pairs) + texts + profiles;
    return report.empty() ? "no changes\n" : report;
}
