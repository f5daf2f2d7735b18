// Tests of reading KYR names by character in single- and double-byte code pages.
#include "platform/names.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/testing/test_machine.h"

namespace {

constexpr size_t npos = std::string_view::npos;

kyr::testing::TestMachineOptions WithCodePage(unsigned codepage) {
    kyr::testing::TestMachineOptions options;
    options.codepage = codepage;
    return options;
}

// In code page 932 0x95 leads a pair with a byte of 0x40 or above; before a lower byte ("/")
// or at the very end it stands alone.
TEST(NameChars, SeparatorsAreFoundOnlyBetweenCharacters) {
    struct Case {
        std::string text;
        size_t in437;
        size_t in932;
    };
    const Case cases[] = {
        {"A\\B\\C", 3, 3},
        {"A\x95\x5C", 2, npos},
        {"\x95\x95\x5C", 2, 2},              // a pair, then the backslash
        {"\x95\x95\x95\x5C", 3, npos},       // two pairs
        {"\\\x95", 0, 0},
        {"\x95\\\\", 2, 2},
        {"\x95/\x95\x5C", 3, 1},           // no pair with "/": the slash is found
    };
    for (unsigned codepage : {437u, 932u}) {
        kyr::testing::TestMachine machine(WithCodePage(codepage));
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << codepage << ": case " << (&c - cases));
            EXPECT_EQ(kyr::FindLastNameChar(c.text, "\\/"), codepage == 932 ? c.in932 : c.in437);
        }
    }
}

// A lead byte starts a pair only with a byte that may stand second in one, which differs by
// code page; with any other byte (a "/" or a ":" in every one) both bytes are characters.
TEST(NameChars, ALeadByteMakesAPairOnlyWithAValidSecondByte) {
    struct Case {
        std::string text;
        size_t in932, in936, in949, in950;
    };
    const Case cases[] = {
        {"\x81/", 1, 1, 1, 1},
        {"\x81:", 1, 1, 1, 1},
        {"\x81 ", 1, 1, 1, 1},
        {"\x81\x40", 2, 2, 1, 2},
        {"\x81\x5C", 2, 2, 1, 2},
        {"\x81\x61", 2, 2, 2, 2},
        {"\x81\x80", 2, 2, 1, 1},
        {"\x81\xFD", 1, 2, 2, 2},
        {"\x81\xFF", 1, 1, 1, 1},
    };
    for (unsigned codepage : {932u, 936u, 949u, 950u}) {
        kyr::testing::TestMachine machine(WithCodePage(codepage));
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << codepage << ": case " << (&c - cases));
            size_t expected = codepage == 932 ? c.in932 : codepage == 936 ? c.in936 : codepage == 949 ? c.in949 : c.in950;
            EXPECT_EQ(kyr::NameCharLength(c.text, 0), expected);
            EXPECT_EQ(kyr::FindNameChar(c.text, "/:") == 1, c.text[1] == '/' || c.text[1] == ':');
        }
    }
}

TEST(NameChars, OnlySingleByteLettersFold) {
    struct Case {
        std::string a, b;
        int in437;
        int in932;
    };
    const Case cases[] = {
        {"abc", "ABC", 0, 0},
        {"a", "B", -1, -1},
        {"\x95\x61", "\x95\x41", 0, 1},
        {"b\x95\x41", "B\x95\x41", 0, 0},
        {"\x95", "\x95\x41", -1, -1},
    };
    for (unsigned codepage : {437u, 932u}) {
        kyr::testing::TestMachine machine(WithCodePage(codepage));
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << codepage << ": case " << (&c - cases));
            int expected = codepage == 932 ? c.in932 : c.in437;
            EXPECT_EQ(kyr::CompareNameNoCase(c.a, c.b), expected);
            EXPECT_EQ(kyr::CompareNameNoCase(c.b, c.a), -expected);
            EXPECT_EQ(kyr::EqualNameNoCase(c.a, c.b), expected == 0);
        }
    }
}

}  // namespace
