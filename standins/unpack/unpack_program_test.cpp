// Tests of the packed format and of unpack: round trips, damaged files, refused names,
// placement, the target directories' readings, blanks in the target, the output lines and a
// full disk.
#include "standins/unpack/unpack_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/dir_listing.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "platform/testing/cpu_limit.h"
#include "platform/testing/test_machine.h"
#include "platform/testing/write_limit.h"
#include "standins/unpack/packed_format.h"
#include "standins/unpack/packed_writer.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int exitCode = -1;
    std::string out;
    std::vector<std::string> lines;   // without their CR LF
};

// Driver-like bytes: runs of text and of a few repeating binary patterns, so that several
// chunks compress but not to nothing.
std::string SampleData(size_t size, uint32_t seed) {
    std::string data;
    data.reserve(size);
    uint32_t x = seed * 2654435761u + 1;
    while (data.size() < size) {
        x = x * 1103515245u + 12345u;
        if (x & 0x10000) data += "mov eax, [ebp+" + std::to_string(x % 97) + "]\n";
        else data.push_back(static_cast<char>(x >> 24));
    }
    data.resize(size);
    return data;
}

kyr::testing::TestMachineOptions DrivesCAndD() {
    kyr::testing::TestMachineOptions options;
    options.drives = {{'C', "fixed", true, ""}, {'D', "fixed", true, ""}};
    return options;
}

class UnpackTest : public ::testing::Test {
protected:
    UnpackTest() : machine_(DrivesCAndD()) {}

    // Packs host files made from `files` (stored name, content) into a KYR path.
    void Pack(const std::string& kyrPath, const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<PackInput> inputs;
        for (size_t i = 0; i < files.size(); ++i) {
            std::string host = machine_.Dir() + "/input" + std::to_string(i);
            std::ofstream(host, std::ios::binary) << files[i].second;
            inputs.push_back({files[i].first, host});
        }
        std::string error;
        fs::create_directories(fs::path(machine_.HostPath(kyrPath)).parent_path());
        ASSERT_TRUE(WritePackedFile(machine_.HostPath(kyrPath), inputs, error)) << error;
    }

    Result Run(const std::vector<std::string>& words) {
        Result result;
        result.exitCode = RunUnpack(words, [&](std::string_view line) { result.out += line; });
        size_t start = 0;
        for (size_t end; (end = result.out.find("\r\n", start)) != std::string::npos; start = end + 2)
            result.lines.push_back(result.out.substr(start, end - start));
        EXPECT_EQ(start, result.out.size()) << "every line ends with CR LF: " << result.out;
        return result;
    }

    // Every entry below a host directory, hidden ones included.
    std::vector<std::string> EntriesBelow(const std::string& kyrDir) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(machine_.HostPath(kyrDir), ec))
            if (!entry.is_directory()) names.push_back(entry.path().lexically_relative(machine_.HostPath(kyrDir)));
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string PackedBytes(const std::string& kyrPath) { return machine_.ReadFile(kyrPath); }

    // A file's content read as KYR programs read it, its name found without regard to case.
    std::string ReadAsKyr(const std::string& kyrPath) {
        std::string content;
        EXPECT_EQ(kyr::ReadWholeFile(kyrPath.c_str(), content), kyr::NO_ERROR) << kyrPath;
        return content;
    }

    // Installs a program of the build on the machine under a KYR path.
    void Install(const std::string& program, const std::string& kyrPath) {
        fs::create_directories(fs::path(machine_.HostPath(kyrPath)).parent_path());
        fs::copy_file(std::string(KYR_BIN_DIR) + "/" + program, machine_.HostPath(kyrPath),
                      fs::copy_options::overwrite_existing);
    }

    // Runs a program of the machine as the installer starts one and gives its standard output.
    std::string RunProgram(const std::string& kyrProgram, const std::string& args, uint32_t& exitCode) {
        std::string block = kyrProgram + '\0' + args + '\0' + '\0';
        kyr::HFILE readEnd = 0, writeEnd = 0;
        EXPECT_EQ(kyr::CreatePipe(&readEnd, &writeEnd, 0), kyr::NO_ERROR);
        kyr::StdHandles handles;
        handles.out = writeEnd;
        kyr::PID pid = 0;
        EXPECT_EQ(kyr::ExecProgram(block.data(), handles, &pid), kyr::NO_ERROR);
        kyr::CloseFile(writeEnd);
        std::string out;
        kyr::ReadToEnd(readEnd, out);
        kyr::CloseFile(readEnd);
        kyr::WaitChild(pid, &exitCode);
        return out;
    }

    kyr::testing::TestMachine machine_;
};

bool IsSysLine(const std::string& line, unsigned number) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "SYS%04u:", number);
    return line.rfind(prefix, 0) == 0 && line.size() > 9;
}

TEST_F(UnpackTest, RoundTripOfEmptyOneByteAndSeveralChunkFiles) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"EMPTY.DAT", ""}, {"ONE.DAT", "x"}, {"BIG.DLL", SampleData(2 * kPackedChunkSize + 12345, 1)}};
    Pack("C:\\SRC\\ALL.PAK", files);
    Result result = Run({"C:\\SRC\\ALL.PAK", "C:\\T"});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.lines, (std::vector<std::string>{"KYR file expansion program, version 1.00", "- C:\\T\\EMPTY.DAT",
                                                      "- C:\\T\\ONE.DAT", "- C:\\T\\BIG.DLL", " 3 files unpacked."}));
    for (const auto& [name, content] : files) EXPECT_EQ(machine_.ReadFile("C:\\T\\" + name), content) << name;
    EXPECT_EQ(EntriesBelow("C:\\T"), (std::vector<std::string>{"BIG.DLL", "EMPTY.DAT", "ONE.DAT"}));

    Result show = Run({"C:\\SRC\\ALL.PAK", "/show"});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_EQ(show.lines, (std::vector<std::string>{"KYR file expansion program, version 1.00", "->EMPTY.DAT",
                                                    "->ONE.DAT", "->BIG.DLL"}));
}

TEST_F(UnpackTest, DamagedCutAndForeignFilesGiveASysLineAndNoFile) {
    Pack("C:\\SRC\\GOOD.PAK", {{"FIRST.DLL", "a good first file"}, {"KYR\\SECOND.DLL", SampleData(3 * kPackedChunkSize, 2)}});
    std::string good = PackedBytes("C:\\SRC\\GOOD.PAK");
    auto flipped = [&](size_t at) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
        return bytes;
    };
    std::string foreign = good;
    foreign[8] = 2;   // format version 2
    struct Case {
        const char* what;
        std::string bytes;
        unsigned number;
    };
    const Case cases[] = {
        {"a flipped byte in the last chunk", flipped(good.size() - 100), PACKED_BAD_CHECKSUM},
        {"a flipped byte in the directory", flipped(kPackedHeaderSize + 3), PACKED_BAD_CHECKSUM},
        {"a flipped byte in the entry count", flipped(12), PACKED_BAD_CHECKSUM},
        {"a file cut in its data", good.substr(0, good.size() - 1), PACKED_INVALID_DATA},
        {"a file cut in its header", good.substr(0, 20), PACKED_INVALID_DATA},
        {"bytes past the last entry", good + "x", PACKED_INVALID_DATA},
        {"another version of the format", foreign, PACKED_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine_.WriteFile("C:\\SRC\\BAD.PAK", c.bytes);
        Result result = Run({"C:\\SRC\\BAD.PAK", "C:\\T"});
        EXPECT_NE(result.exitCode, 0);
        ASSERT_FALSE(result.lines.empty());
        EXPECT_TRUE(IsSysLine(result.lines.back(), c.number)) << result.out;
        EXPECT_EQ(EntriesBelow("C:\\T"), std::vector<std::string>{}) << "no file and no temporary file";
    }
    // The listing checks the directory: a damaged one is refused there already.
    machine_.WriteFile("C:\\SRC\\BAD.PAK", flipped(kPackedHeaderSize + 3));
    Result show = Run({"C:\\SRC\\BAD.PAK", "/SHOW"});
    EXPECT_NE(show.exitCode, 0);
    EXPECT_EQ(show.lines.size(), 2u);
    EXPECT_TRUE(IsSysLine(show.lines.back(), PACKED_BAD_CHECKSUM)) << show.out;
}

// Past the magic, no flipped bit and no cut gives a wrong or partial result: each is refused
// with a SYS line and an empty target, or, where the bit carries no data (the unused bits
// after the end of a deflate stream), gives exactly the original files. (A file whose magic
// is damaged is a plain file to unpack.)
TEST_F(UnpackTest, NoFlippedBitAndNoCutPastTheMagicGivesAWrongFile) {
    const std::string first = "first file, first file, first file", second = SampleData(700, 8);
    Pack("C:\\SRC\\SMALL.PAK", {{"A.DLL", first}, {"KYR\\B.DLL", second}});
    std::string good = PackedBytes("C:\\SRC\\SMALL.PAK");
    std::vector<std::pair<std::string, std::string>> damaged;   // what, bytes
    for (size_t at = sizeof kPackedMagic; at < good.size(); ++at) {
        for (int bit : {0, 7}) {
            std::string bytes = good;
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
            damaged.emplace_back("bit " + std::to_string(bit) + " of byte " + std::to_string(at), bytes);
        }
        damaged.emplace_back("cut to " + std::to_string(at) + " bytes", good.substr(0, at));
    }
    size_t refused = 0;
    for (const auto& [what, bytes] : damaged) {
        machine_.WriteFile("C:\\SRC\\BAD.PAK", bytes);
        fs::remove_all(machine_.HostPath("C:\\T"));
        Result result = Run({"C:\\SRC\\BAD.PAK", "C:\\T"});
        if (result.exitCode != 0) {
            ++refused;
            EXPECT_TRUE(result.lines.back().rfind("SYS00", 0) == 0) << what << ": " << result.out;
            EXPECT_TRUE(EntriesBelow("C:\\T").empty()) << what;
        } else {
            EXPECT_EQ(machine_.ReadFile("C:\\T\\A.DLL"), first) << what;
            EXPECT_TRUE(machine_.ReadFile("C:\\T\\KYR\\B.DLL") == second) << what;
        }
    }
    EXPECT_GT(refused, damaged.size() * 99 / 100);
}

// A packed file with one (empty) entry under a name kyrpack would never store.
std::string PackedWithName(const std::string& name) {
    PackedEntry entry;
    entry.storedName = name;
    return EncodePackedDirectory({entry});
}

TEST_F(UnpackTest, UnsafeStoredNamesAreRefusedAndNothingIsWritten) {
    const std::pair<const char*, unsigned> cases[] = {
        {"..\\OUT.DLL", 5}, {"DLL\\..\\..\\OUT.DLL", 5}, {"C:\\..\\OUT.DLL", 5}, {"\\KYR\\..", 5},
        {"C:OUT.DLL", 123}, {"DLL\\\\OUT.DLL", 123}, {".\\OUT.DLL", 123}, {"DLL\\", 123},
        {"\\\\SERVER\\OUT.DLL", 123}, {"DLL/../OUT.DLL", 123}, {"D:\\X\\.HIDDEN", 123}, {"A:\\", 123},
    };
    for (const auto& [name, number] : cases) {
        SCOPED_TRACE(name);
        machine_.WriteFile("C:\\SRC\\BAD.PAK", PackedWithName(name));
        for (const char* target : {"C:\\T\\U", "C:", "/SHOW"}) {
            Result result = Run({"C:\\SRC\\BAD.PAK", target});
            EXPECT_NE(result.exitCode, 0) << target;
            EXPECT_EQ(result.lines.size(), 2u) << result.out;
            EXPECT_TRUE(IsSysLine(result.lines.back(), number)) << result.out;
        }
        EXPECT_EQ(EntriesBelow("C:\\"), (std::vector<std::string>{"SRC/BAD.PAK"}));
    }
    std::string error;
    EXPECT_FALSE(WritePackedFile(machine_.Dir() + "/X.PAK", {{"..\\X", machine_.Dir() + "/machine.conf"}}, error));
    EXPECT_NE(error.find("climbs out"), std::string::npos) << error;
}

// The packed file with its stored names changed to `names`: for names kyrpack refuses to
// pack together.
std::string Renamed(const std::string& packed, const std::vector<std::string>& names) {
    auto readAt = [&](uint64_t offset, void* buffer, uint64_t length) {
        if (offset + length > packed.size()) return PACKED_INVALID_DATA;
        std::memcpy(buffer, packed.data() + offset, length);
        return kyr::NO_ERROR;
    };
    std::vector<PackedEntry> entries;
    std::string why;
    EXPECT_EQ(ReadPackedDirectory(readAt, packed.size(), entries, why), kyr::NO_ERROR) << why;
    EXPECT_EQ(entries.size(), names.size());
    const size_t data = EncodePackedDirectory(entries).size();
    for (size_t i = 0; i < entries.size() && i < names.size(); ++i) entries[i].storedName = names[i];
    return EncodePackedDirectory(entries) + packed.substr(data);
}

// Each file lands where the installer's listing rule places it; entries that land on one path,
// also when their names differ only in case, give one file: the later one, under its name.
TEST_F(UnpackTest, FilesLandWhereTheListingRulePlacesThem) {
    struct Case {
        std::vector<std::string> stored;
        const char* target;
        const char* placed;   // where the last entry lands
        std::vector<std::string> hosts;   // the host files below D:\ it gives
    };
    const Case cases[] = {
        {{"C:\\KYR\\DLL\\X.DLL"}, "D:", "D:\\KYR\\DLL\\X.DLL", {"KYR/DLL/X.DLL"}},   // drive form: directories kept below the root
        {{"\\KYR\\DLL\\X.DLL"}, "D:", "D:\\KYR\\DLL\\X.DLL", {"KYR/DLL/X.DLL"}},     // rooted form
        {{"KYR\\DLL\\X.DLL"}, "D:", "D:\\KYR\\DLL\\X.DLL", {"KYR/DLL/X.DLL"}},       // relative form
        {{"C:\\KYR\\DLL\\X.DLL"}, "D:\\T", "D:\\T\\X.DLL", {"T/X.DLL"}},             // the file name alone below a directory
        {{"\\KYR\\DLL\\X.DLL"}, "D:\\T\\", "D:\\T\\X.DLL", {"T/X.DLL"}},
        {{"KYR\\DLL\\X.DLL"}, "D:\\T", "D:\\T\\KYR\\DLL\\X.DLL", {"T/KYR/DLL/X.DLL"}}, // a relative name keeps its directories
        {{"C:\\X.DLL"}, "D:\\T", "D:\\T\\X.DLL", {"T/X.DLL"}},
        {{"X.DLL"}, "D:", "D:\\X.DLL", {"X.DLL"}},
        // Names that differ only in case are one target, and so are names that land on one path.
        {{"AB.DLL", "ab.dll"}, "D:\\T", "D:\\T\\ab.dll", {"T/ab.dll"}},
        {{"ab.dll", "Ab.Dll", "AB.DLL"}, "D:", "D:\\AB.DLL", {"AB.DLL"}},
        {{"KYR\\X.DLL", "kyr\\x.dll"}, "D:", "D:\\kyr\\x.dll", {"kyr/x.dll"}},
        {{"C:\\A\\X.DLL", "\\B\\x.dll"}, "D:\\T", "D:\\T\\x.dll", {"T/x.dll"}},
        {{"X.DLL", "KYR\\X.DLL"}, "D:", "D:\\KYR\\X.DLL", {"KYR/X.DLL", "X.DLL"}},   // two targets
        // A directory one entry creates is the directory of a later one named in another case.
        {{"A\\X.DLL", "a\\Y.DLL"}, "D:", "D:\\a\\Y.DLL", {"A/X.DLL", "A/Y.DLL"}},
        {{"A\\B\\X.DLL", "a\\b\\Y.DLL", "A\\b\\c\\Z.DLL"}, "D:\\T", "D:\\T\\A\\b\\c\\Z.DLL",
         {"T/A/B/X.DLL", "T/A/B/Y.DLL", "T/A/B/c/Z.DLL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.front() + " (of " + std::to_string(c.stored.size()) + ") into " + c.target);
        fs::remove_all(machine_.HostPath("D:\\"));
        fs::create_directories(machine_.HostPath("D:\\"));
        std::vector<std::pair<std::string, std::string>> files;
        for (size_t i = 0; i < c.stored.size(); ++i) files.emplace_back("F" + std::to_string(i), "entry " + std::to_string(i));
        Pack("C:\\SRC\\ONE.PAK", files);
        machine_.WriteFile("C:\\SRC\\ONE.PAK", Renamed(PackedBytes("C:\\SRC\\ONE.PAK"), c.stored));
        Result result = Run({"C:\\SRC\\ONE.PAK", c.target});
        ASSERT_EQ(result.exitCode, 0) << result.out;
        ASSERT_EQ(result.lines.size(), c.stored.size() + 2) << result.out;
        EXPECT_EQ(result.lines[c.stored.size()], std::string("- ") + c.placed);
        EXPECT_EQ(ReadAsKyr(c.placed), "entry " + std::to_string(c.stored.size() - 1));
        EXPECT_EQ(EntriesBelow("D:\\"), c.hosts) << "no other file and no temporary file";
    }
}

// A run reads each target directory once for all the entries that go into it, however many:
// the lookups still find a file there in another case, and the search for the leftovers of
// killed writes still removes theirs and nobody else's.
TEST_F(UnpackTest, EachTargetDirectoryIsReadOnceForAllItsEntries) {
    std::vector<unsigned long> reads;
    for (size_t count : {4, 60}) {
        SCOPED_TRACE(std::to_string(count) + " entries");
        fs::remove_all(machine_.HostPath("D:\\"));
        machine_.MakeDir("D:\\T");
        machine_.WriteFile("D:\\T\\f1.dll", "old");
        const std::string dir = machine_.HostPath("D:\\T");
        for (const char* name : {".F2.DLL.newAbC123", ".f3.dll.newXyZ789", ".OTHER.DLL.newAbC123"})
            std::ofstream(dir + "/" + name) << "left by a killed write";
        std::vector<std::pair<std::string, std::string>> files;
        for (size_t i = 0; i < count; ++i) files.emplace_back("F" + std::to_string(i) + ".DLL", "entry " + std::to_string(i));
        Pack("C:\\SRC\\MANY.PAK", files);

        unsigned long before = kyr::DirectoryReadCount();
        Result result = Run({"C:\\SRC\\MANY.PAK", "D:\\T"});
        reads.push_back(kyr::DirectoryReadCount() - before);
        ASSERT_EQ(result.exitCode, 0) << result.out;

        std::vector<std::string> expected = {".OTHER.DLL.newAbC123", "f1.dll"};
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(ReadAsKyr("D:\\T\\F" + std::to_string(i) + ".DLL"), "entry " + std::to_string(i));
            if (i != 1) expected.push_back("F" + std::to_string(i) + ".DLL");
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(EntriesBelow("D:\\T"), expected);
    }
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], reads[1]) << "directory reads of a run of 4 and of 60 entries";
}

TEST_F(UnpackTest, BlanksInTheTargetAndSourceAreJoinedBack) {
    Pack("C:\\MY SRC\\A B.PAK", {{"X.DLL", "x"}});
    Result result = Run({"C:\\MY", "SRC\\A", "B.PAK", "C:\\PROGRAM", "FILES\\DRV"});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.lines.at(1), "- C:\\PROGRAM FILES\\DRV\\X.DLL");
    EXPECT_EQ(machine_.ReadFile("C:\\PROGRAM FILES\\DRV\\X.DLL"), "x");
    Result show = Run({"C:\\MY", "SRC\\A", "B.PAK", "/SHOW"});
    EXPECT_EQ(show.lines.at(1), "->X.DLL");
}

TEST_F(UnpackTest, APlainFileIsListedByNothingAndCopiedUnderItsOwnName) {
    std::string content = SampleData(300000, 3);
    machine_.WriteFile("C:\\SRC\\PLAIN.DLL", content);
    Result show = Run({"C:\\SRC\\PLAIN.DLL", "/SHOW"});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_EQ(show.lines, std::vector<std::string>{"KYR file expansion program, version 1.00"});
    Result result = Run({"C:\\SRC\\PLAIN.DLL", "C:"});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.lines, (std::vector<std::string>{"KYR file expansion program, version 1.00", "- C:\\PLAIN.DLL",
                                                      " 1 file copied."}));
    EXPECT_EQ(machine_.ReadFile("C:\\PLAIN.DLL"), content);
}

TEST_F(UnpackTest, BadCommandLinesAndMissingSourcesGiveSysLines) {
    machine_.MakeDir("C:\\SRC");
    const std::pair<std::vector<std::string>, unsigned> cases[] = {
        {{}, 87}, {{"/SHOW"}, 87}, {{"C:\\SRC\\X.PAK"}, 87},
        {{"C:\\SRC\\MISSING.PAK", "C:\\T"}, 2}, {{"C:\\NODIR\\MISSING.PAK", "/SHOW"}, 3}, {{"C:\\", "C:\\T"}, 5},
        {{"Q:\\X.PAK", "C:\\T"}, 15},
    };
    for (const auto& [words, number] : cases) {
        Result result = Run(words);
        EXPECT_EQ(result.exitCode, static_cast<int>(number)) << result.out;
        ASSERT_EQ(result.lines.size(), 2u) << result.out;
        EXPECT_TRUE(IsSysLine(result.lines[1], number)) << result.out;
    }
    // The system message file is on the boot drive: its text is used when it is there.
    machine_.WriteFile("C:\\KYR\\SYSTEM\\QVO001.MSG", "0002 The file %1 cannot be found.\n");
    EXPECT_EQ(Run({"C:\\SRC\\MISSING.PAK", "C:\\T"}).lines.at(1), "SYS0002: The file C:\\SRC\\MISSING.PAK cannot be found.");
}

// The chunks of a file are inflated on no more threads than the processors the affinity mask
// allows (and at most four), as the trace of each file's inflation reports.
TEST_F(UnpackTest, InflatesOnNoMoreThreadsThanTheAffinityMaskAllows) {
    const std::string data = SampleData(6 * kPackedChunkSize + 1, 8);
    Pack("C:\\SRC\\SIX.PAK", {{"SEVEN.DLL", data}});
    const uint32_t usable = kyr::QueryUsableProcessors();
    const std::string trace = machine_.Dir() + "/trace";
    setenv("KYR_TRACE", trace.c_str(), 1);
    for (uint32_t limit : {1u, 2u, 3u, usable}) {
        SCOPED_TRACE(limit);
        fs::remove(trace);
        Result result;
        {
            kyr::testing::CpuLimit cpus(limit);
            result = Run({"C:\\SRC\\SIX.PAK", "C:\\T"});
        }
        ASSERT_EQ(result.exitCode, 0) << result.out;
        EXPECT_EQ(machine_.ReadFile("C:\\T\\SEVEN.DLL"), data);
        std::ifstream in(trace);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const unsigned threads = std::min({limit, usable, 4u});
        EXPECT_NE(all.find("unpack inflate C:\\T\\SEVEN.DLL chunks=7 threads=" + std::to_string(threads) + "\n"),
                  std::string::npos)
            << all;
    }
    unsetenv("KYR_TRACE");
}

// The chunks of many small entries are shared out among the threads, yet a run that fails
// says exactly what a run of one entry after the other says: the progress lines of the entries
// up to the earliest that failed, its SYS line right after its own, and no target in place.
// A later entry's failure, met first by another thread, is not the one reported.
TEST_F(UnpackTest, TheEarliestFailingEntryIsReportedWhateverTheThreads) {
    constexpr size_t kEntries = 12;
    std::vector<std::pair<std::string, std::string>> files;
    // Small entries of one chunk each, and one of two chunks (F4), slower to inflate, that the
    // entries after it may pass while its chunks are being inflated.
    for (size_t i = 0; i < kEntries; ++i)
        files.emplace_back("F" + std::to_string(i) + ".DLL",
                           SampleData(i == 4 ? 2 * kPackedChunkSize - 100000 : 20000 + 3000 * i, static_cast<uint32_t>(i)));
    Pack("C:\\SRC\\GOOD.PAK", files);
    const std::string good = PackedBytes("C:\\SRC\\GOOD.PAK");
    std::vector<PackedEntry> entries;
    std::string why;
    auto readAt = [&](uint64_t offset, void* buffer, uint64_t length) {
        if (offset + length > good.size()) return PACKED_INVALID_DATA;
        std::memcpy(buffer, good.data() + offset, length);
        return kyr::NO_ERROR;
    };
    ASSERT_EQ(ReadPackedDirectory(readAt, good.size(), entries, why), kyr::NO_ERROR) << why;

    struct Case {
        std::vector<size_t> damaged;   // entries with a flipped byte near the end of their last chunk
        size_t readOnly;               // an entry whose target is a read-only file (kEntries: none)
        size_t failing;                // the entry whose failure is reported
    };
    const Case cases[] = {
        {{8}, kEntries, 8},
        {{5, 9}, kEntries, 5},
        {{}, 6, 6},
        {{9}, 3, 3},    // a new file not begun, before a damaged entry
        {{4}, 7, 4},    // a damaged entry before a new file that cannot be begun
        {{4, 6}, kEntries, 4},
        {{11}, kEntries, 11},
    };
    const uint32_t usable = kyr::QueryUsableProcessors();
    for (const Case& c : cases) {
        std::string bytes = good;
        for (size_t entry : c.damaged) {
            const PackedChunk& chunk = entries[entry].chunks.back();
            bytes[chunk.offset + chunk.compressedSize - 20] ^= 0x21;
        }
        machine_.WriteFile("C:\\SRC\\BAD.PAK", bytes);
        for (uint32_t limit : {1u, 2u, usable}) {
            SCOPED_TRACE("failing entry " + std::to_string(c.failing) + " on " + std::to_string(limit) + " processors");
            fs::remove_all(machine_.HostPath("C:\\T"));
            machine_.MakeDir("C:\\T");
            std::vector<std::string> before;
            if (c.readOnly < kEntries) {
                const std::string name = "F" + std::to_string(c.readOnly) + ".DLL";
                machine_.WriteFile("C:\\T\\" + name, "old");
                fs::permissions(machine_.HostPath("C:\\T\\" + name), fs::perms::owner_read);
                before.push_back(name);
            }
            Result result;
            {
                kyr::testing::CpuLimit cpus(limit);
                result = Run({"C:\\SRC\\BAD.PAK", "C:\\T"});
            }
            std::vector<std::string> expected = {"KYR file expansion program, version 1.00"};
            for (size_t i = 0; i <= c.failing; ++i) expected.push_back("- C:\\T\\F" + std::to_string(i) + ".DLL");
            ASSERT_EQ(result.lines.size(), expected.size() + 1) << result.out;
            EXPECT_EQ(std::vector<std::string>(result.lines.begin(), result.lines.end() - 1), expected);
            const std::string failingName = "F" + std::to_string(c.failing) + ".DLL";
            if (c.failing == c.readOnly) {
                EXPECT_EQ(result.exitCode, 5);
                EXPECT_EQ(result.lines.back(), "SYS0005: System error 5 on C:\\T\\" + failingName + ".");
            } else {
                EXPECT_TRUE(result.exitCode == PACKED_INVALID_DATA || result.exitCode == PACKED_BAD_CHECKSUM)
                    << result.exitCode;
                EXPECT_TRUE(std::regex_match(result.lines.back(),
                                             std::regex("SYS00(13|23): The packed file C:\\\\SRC\\\\BAD\\.PAK is damaged: "
                                                        ".* in chunk " + std::to_string(entries[c.failing].chunks.size()) +
                                                        " of " + failingName + "\\.")))
                    << result.lines.back();
            }
            EXPECT_EQ(EntriesBelow("C:\\T"), before) << "no new file and no temporary file";
            if (!before.empty()) {
                EXPECT_EQ(machine_.ReadFile("C:\\T\\" + before[0]), "old");
            }
        }
    }
}

TEST_F(UnpackTest, AFullDiskLeavesNoPartialFileAndNoTemporaryFile) {
    Pack("C:\\SRC\\BIG.PAK", {{"SMALL.DLL", "small"}, {"BIG.DLL", SampleData(2 * kPackedChunkSize, 4)}});
    machine_.WriteFile("C:\\SRC\\PLAIN.DLL", SampleData(kPackedChunkSize, 5));
    machine_.WriteFile("C:\\T\\BIG.DLL", "the old driver");
    for (const char* source : {"C:\\SRC\\BIG.PAK", "C:\\SRC\\PLAIN.DLL"}) {
        SCOPED_TRACE(source);
        Result result;
        {
            kyr::testing::WriteLimit limit(kPackedChunkSize / 2);
            result = Run({source, "C:\\T"});
        }
        EXPECT_NE(result.exitCode, 0);
        EXPECT_TRUE(IsSysLine(result.lines.back(), kyr::ERROR_DISK_FULL)) << result.out;
        EXPECT_EQ(EntriesBelow("C:\\T"), std::vector<std::string>{"BIG.DLL"});
        EXPECT_EQ(machine_.ReadFile("C:\\T\\BIG.DLL"), "the old driver");
    }
}

// The real program, started as the installer starts it: its exact bytes and exit codes.
TEST_F(UnpackTest, TheProgramAnswersInCrLfLinesWithItsExitCode) {
    Install("unpack", "C:\\KYR\\UNPACK.EXE");
    Pack("C:\\SRC\\A.PAK", {{"DLL\\X.DLL", "x"}});
    auto start = [&](const std::string& args, uint32_t& exitCode) {
        return RunProgram("C:\\KYR\\UNPACK.EXE", args, exitCode);
    };
    uint32_t exitCode = 99;
    EXPECT_EQ(start("C:\\SRC\\A.PAK /SHOW", exitCode), "KYR file expansion program, version 1.00\r\n->DLL\\X.DLL\r\n");
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(start("C:\\SRC\\A.PAK C:\\NEW DIR", exitCode),
              "KYR file expansion program, version 1.00\r\n- C:\\NEW DIR\\DLL\\X.DLL\r\n 1 file unpacked.\r\n");
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(machine_.ReadFile("C:\\NEW DIR\\DLL\\X.DLL"), "x");
    std::string failed = start("C:\\SRC\\NONE.PAK C:\\T", exitCode);
    EXPECT_TRUE(std::regex_match(failed, std::regex("KYR file expansion program, version 1.00\r\nSYS0002: [^\r\n]+\r\n")))
        << failed;
    EXPECT_EQ(exitCode, 2u);
}

TEST_F(UnpackTest, KyrpackWritesListsAndChecksPackedFiles) {
    Install("kyrpack", "C:\\KYRPACK");
    uint32_t exitCode = 99;
    std::string help = RunProgram("C:\\KYRPACK", "--help", exitCode);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_NE(help.find("kyrpack OUT STORED=HOSTFILE..."), std::string::npos) << help;
    EXPECT_NE(help.find("kyrpack OUT --list"), std::string::npos) << help;

    machine_.WriteFile("C:\\IN\\A.DLL", SampleData(kPackedChunkSize + 1, 7));
    std::string packed = machine_.HostPath("C:\\OUT.PAK");
    RunProgram("C:\\KYRPACK", packed + " C:\\KYR\\DLL\\A.DLL=" + machine_.HostPath("C:\\IN\\A.DLL"), exitCode);
    ASSERT_EQ(exitCode, 0u);
    std::string list = RunProgram("C:\\KYRPACK", packed + " --list", exitCode);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(std::regex_match(list, std::regex("C:\\\\KYR\\\\DLL\\\\A\\.DLL +1048577 bytes +[0-9]+ packed +2 chunks +crc [0-9a-f]{8}\n")))
        << list;

    // A damaged packed file fails the check; a refused name and a name given twice are not
    // packed, and the packed file stays as it was.
    std::string good = PackedBytes("C:\\OUT.PAK");
    std::string bad = good;
    bad[bad.size() - 10] ^= 1;
    machine_.WriteFile("C:\\BAD.PAK", bad);
    RunProgram("C:\\KYRPACK", machine_.HostPath("C:\\BAD.PAK") + " --list", exitCode);
    EXPECT_EQ(exitCode, 1u);
    std::string a = machine_.HostPath("C:\\IN\\A.DLL");
    for (const std::string& args : {packed + " ..\\A.DLL=" + a, packed + " A.DLL=" + a + " a.dll=" + a, packed + " A.DLL"}) {
        RunProgram("C:\\KYRPACK", args, exitCode);
        EXPECT_EQ(exitCode, 1u) << args;
    }
    EXPECT_EQ(PackedBytes("C:\\OUT.PAK"), good);
    EXPECT_EQ(EntriesBelow("C:\\"), (std::vector<std::string>{"BAD.PAK", "IN/A.DLL", "KYRPACK", "OUT.PAK"}))
        << "no temporary file is left";
}

}  // namespace
