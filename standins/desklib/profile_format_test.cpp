// Tests of the profile file bytes: round trips, damage detection and the record changes.
#include "standins/desklib/profile_format.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// Hand-made file bytes, for files the writer never produces.
std::string U16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
// Checks the format code against file bytes put together by hand, so that reader and writer are
// not tested only against each other. U16 and U32 build little-endian numbers, Name, Key and
// Header build records from them, and Sealed adds a correct checksum. A wrong record has to be
// sealed this way, or parsing would stop at the checksum and never reach the rule under test.
// Sample supplies a valid profile for the round trips and edits.
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
std::string Name(const std::string& name) { return U16(static_cast<uint32_t>(name.size())) + name; }
std::string Header(uint32_t applications, uint32_t version = 1, uint32_t reserved = 0) {
    return std::string("KYRDESK\x1A", 8) + U16(version) + U16(reserved) + U32(applications);
}
// The value length comes from the value given, so a case that needs a false length spells out the
// fields itself.
std::string Key(const std::string& name, const std::string& value) {
    return Name(name) + U32(static_cast<uint32_t>(value.size())) + value;
}
// The body followed by its correct checksum.
std::string Sealed(const std::string& body) {
    uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.data()),
                      static_cast<uInt>(body.size()));
    return body + U32(static_cast<uint32_t>(crc));
}

// Covers the kinds of value that are easily confused: a text, an empty text of one NUL, bytes with
// a NUL in the middle, and a value of no bytes at all. The explicit lengths keep the NULs from
// ending the strings early.
DeskProfile Sample() {
    DeskProfile profile;
    SetProfileValue(profile, "WINKYR", "WIN31INSTALLED", std::string("NO\0", 3));
    SetProfileValue(profile, "WINKYR", "EMPTY", std::string("\0", 1));
    SetProfileValue(profile, "Binary", "Bytes", std::string("\x01\0\xFF", 3));
    SetProfileValue(profile, "Binary", "Nothing", "");
    return profile;
}

void ExpectSame(const DeskProfile& a, const DeskProfile& b) {
    // The sizes are asserted before indexing, so a shorter list ends the comparison instead of
    // being read past its end.
    ASSERT_EQ(a.applications.size(), b.applications.size());
    for (size_t i = 0; i < a.applications.size(); ++i) {
        EXPECT_EQ(a.applications[i].name, b.applications[i].name);
        ASSERT_EQ(a.applications[i].keys.size(), b.applications[i].keys.size());
        for (size_t k = 0; k < a.applications[i].keys.size(); ++k) {
            EXPECT_EQ(a.applications[i].keys[k].name, b.applications[i].keys[k].name);
            EXPECT_EQ(a.applications[i].keys[k].value, b.applications[i].keys[k].value);
        }
    }
}

TEST(ProfileFormat, WrittenBytesReadBackExactly) {
    DeskProfile read;
    std::string why;
    ASSERT_TRUE(ParseProfile(SerializeProfile(Sample()), read, why)) << why;
    ExpectSame(read, Sample());

    ASSERT_TRUE(ParseProfile(EmptyProfileBytes(), read, why)) << why;
    EXPECT_TRUE(read.applications.empty());
    // Ties the writer to the hand-made layout: a 16-byte header with a count of 0, then the
    // checksum.
    EXPECT_EQ(EmptyProfileBytes(), Sealed(Header(0)));
}

TEST(ProfileFormat, DamagedOrForeignBytesAreRefused) {
    const std::string good = SerializeProfile(Sample());
    std::string flipped = good;
    // The sample takes 106 bytes, so this changes offset 53, the E of the key name EMPTY, into e.
    // The records would still parse, and only the checksum can reveal it.
    flipped[good.size() / 2] ^= 0x20;
    // A complete application of 16 bytes. With a header that promises two, the reader fails on the
    // second name.
    const std::string oneApp = Name("A") + U32(1) + Key("K", std::string("v\0", 2));
    struct Case {
        const char* what;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"empty file", "", "not a desktop profile file"},
        {"text file", "[WINKYR]\nWIN31INSTALLED=NO\n", "not a desktop profile file"},
        {"one byte changed", flipped, "bad checksum"},
        {"cut short", good.substr(0, good.size() - 1), "bad checksum"},
        {"byte appended", good + "x", "bad checksum"},
        {"later format version", Sealed(Header(0, 2)), "unknown format version 2"},
        {"reserved bits set", Sealed(Header(0, 1, 1)), "bad header"},
        {"more applications than stored", Sealed(Header(2) + oneApp), "bad application record"},
        {"application without keys", Sealed(Header(1) + Name("A") + U32(0)), "application without keys"},
        {"application twice, other case", Sealed(Header(2) + oneApp + Name("a") + U32(1) + Key("K", "")),
         "application named twice"},
        {"key twice", Sealed(Header(1) + Name("A") + U32(2) + Key("K", "") + Key("k", "")), "key named twice"},
        {"empty key name", Sealed(Header(1) + Name("A") + U32(1) + Key("", "")), "bad key record"},
        {"NUL in a name", Sealed(Header(1) + Name(std::string("A\0B", 3)) + U32(1) + Key("K", "")),
         "bad application record"},
        {"value longer than the file", Sealed(Header(1) + Name("A") + U32(1) + Name("K") + U32(1000) + "v"),
         "bad key record"},
        {"bytes after the records", Sealed(Header(1) + oneApp + "junk"), "bytes after the last application"},
    };
    for (const Case& c : cases) {
        // Starts with records in it, so the check for an empty profile proves that ParseProfile
        // cleared them.
        DeskProfile profile = Sample();
        std::string why;
        EXPECT_FALSE(ParseProfile(c.bytes, profile, why)) << c.what;
        // The exact reason matters, since a case refused by an earlier check would otherwise pass
        // without testing its own rule.
        EXPECT_EQ(why, c.why) << c.what;
        EXPECT_TRUE(profile.applications.empty()) << c.what << ": nothing half-read is kept";
    }
}

TEST(ProfileFormat, NamesMatchWithoutRegardToCaseAndKeepTheirFirstSpelling) {
    DeskProfile profile = Sample();
    ASSERT_TRUE(SetProfileValue(profile, "winkyr", "win31installed", std::string("YES\0", 4)));
    // The application is found under another spelling, so the key joins the two already there and
    // no second WINKYR is made.
    ASSERT_TRUE(SetProfileValue(profile, "WinKyr", "New", std::string("n\0", 2)));
    ASSERT_EQ(profile.applications.size(), 2u);
    const DeskApplication& application = profile.applications[0];
    EXPECT_EQ(application.name, "WINKYR");
    ASSERT_EQ(application.keys.size(), 3u);
    EXPECT_EQ(application.keys[0].name, "WIN31INSTALLED");
    EXPECT_EQ(application.keys[0].value, std::string("YES\0", 4));
    // A new key goes to the end, after the two from the sample.
    EXPECT_EQ(application.keys[2].name, "New");
    EXPECT_EQ(FindKey(*FindApplication(profile, "binary"), "BYTES")->value, std::string("\x01\0\xFF", 3));
}

TEST(ProfileFormat, RemovalsTakeEmptyApplicationsAlong) {
    DeskProfile profile = Sample();
    // The refused removals come first; the steps after them rely on the sample still being
    // complete.
    EXPECT_FALSE(RemoveProfileKey(profile, "WINKYR", "MISSING"));
    EXPECT_FALSE(RemoveProfileKey(profile, "MISSING", "EMPTY"));
    EXPECT_FALSE(RemoveProfileApplication(profile, "MISSING"));
    EXPECT_TRUE(RemoveProfileKey(profile, "winkyr", "EMPTY"));
    // EMPTY is already gone, so this takes the last key and the application with it.
    EXPECT_TRUE(RemoveProfileKey(profile, "WINKYR", "WIN31INSTALLED"));
    EXPECT_EQ(FindApplication(profile, "WINKYR"), nullptr);
    // Removes Binary while it still holds two keys.
    EXPECT_TRUE(RemoveProfileApplication(profile, "BINARY"));
    EXPECT_TRUE(profile.applications.empty());
    // The emptied profile is still a valid file.
    DeskProfile read;
    std::string why;
    EXPECT_TRUE(ParseProfile(SerializeProfile(profile), read, why)) << why;
}

TEST(ProfileFormat, NamesTheFormatCannotHoldAreRefused) {
    // One byte over the limit: 65536 does not fit the 2-byte length, while 65535 is stored as 0xFF
    // 0xFF.
    const std::string tooLong(PROFILE_MAX_NAME + 1, 'N');
    const std::string longest(PROFILE_MAX_NAME, 'N');
    struct Case {
        std::string application, key;
        bool accepted;
    } cases[] = {
        {"", "K", false},
        {"A", "", false},
        {std::string("A\0B", 3), "K", false},
        {"A", tooLong, false},
        {tooLong, "K", false},
        {longest, longest, true},
    };
    for (const Case& c : cases) {
        DeskProfile profile;
        EXPECT_EQ(SetProfileValue(profile, c.application, c.key, "v"), c.accepted)
            << c.application.size() << "/" << c.key.size();
        // A refusal must leave no trace. In the cases with a valid application name and a bad key,
        // an application added too early would be counted here.
        EXPECT_EQ(profile.applications.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            DeskProfile read;
            std::string why;
            // Reading the bytes back shows that the longest names also survive the 2-byte length
            // field.
            EXPECT_TRUE(ParseProfile(SerializeProfile(profile), read, why)) << why;
        }
    }
}

}  // namespace
