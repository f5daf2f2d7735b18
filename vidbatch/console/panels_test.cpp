// Tests of the console panels on the screen kept in memory (80 x 25).
#include "vidbatch/console/panels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/resources.h"
#include "vidbatch/common/install_state.h"
#include "vidbatch/resources/string_table.h"

namespace {

// Checks the panels by reading back the cells they leave on an 80-column screen. The string table
// is installed once for the suite, and every test starts from a cleared screen because the cells
// outlive a test. Expected columns follow from the centring, (80 - length) / 2 rounded down.
class PanelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("KYR_CONSOLE", "none", 1);   // never draw on the terminal the tests run in
        kyr::SetProgramResources(kStringTable, kStringTableCount);
    }
    void SetUp() override { ClearScreen(); }

    static std::string Row(unsigned row) {
        std::string text;
        // The cells' bytes are kept unconverted, so a row compares directly with code page 437
        // bytes such as \xC9.
        for (unsigned col = 0; col < 80; ++col) text += static_cast<char>(kyr::ReadCell(row, col).ch);
        return text;
    }
};

TEST_F(PanelsTest, CentredTextsAndTheirEdges) {
    WriteCentered("Please Wait", 11);
    EXPECT_EQ(Row(11).find("Please Wait"), 34u);
    EXPECT_EQ(kyr::ReadCell(11, 34).attr, PANEL_ATTRIBUTE);

    std::string wide(100, 'W');
    // The differing first letter shows that the text's start is kept and its end cut; a row of W
    // alone could not tell.
    wide[0] = 'F';
    WriteCentered(wide.c_str(), 3);   // wider than the screen: from column 0, cut at the edge
    EXPECT_EQ(Row(3), "F" + std::string(79, 'W'));

    std::string before = Row(4);
    WriteCentered(nullptr, 4);
    EXPECT_EQ(Row(4), before);
}

TEST_F(PanelsTest, PleaseWaitPanel) {
    ShowPleaseWait();
    // 8 blanks, the 64 cells of the frame and 8 blanks fill the 80 columns.
    EXPECT_EQ(Row(5), std::string(8, ' ') + "\xC9" + std::string(62, '\xCD') + "\xBB" + std::string(8, ' '));
    EXPECT_EQ(Row(8), std::string(8, ' ') + "\xBA" + std::string(62, ' ') + "\xBA" + std::string(8, ' '));
    EXPECT_EQ(Row(13), std::string(8, ' ') + "\xC8" + std::string(62, '\xCD') + "\xBC" + std::string(8, ' '));
    EXPECT_EQ(Row(9).find("Installing Display Drivers"), 27u);
    EXPECT_EQ(Row(11).find("Please Wait"), 34u);
}

TEST_F(PanelsTest, DiskettePromptWithAndWithoutLabel) {
    ShowDiskettePrompt('A', "DISK 2");
    EXPECT_EQ(Row(2).find("Vidmount"), 36u);
    EXPECT_NE(Row(7).find("Insert the diskette with the following label into drive A:"), std::string::npos);
    EXPECT_EQ(Row(9).find("DISK 2"), 37u);
    // The text has 17 characters: (80 - 17) / 2 = 31, the odd blank going to the right.
    EXPECT_EQ(Row(11).find("Then press Enter."), 31u);
    kyr::CursorShape shape;
    kyr::GetCursorShape(&shape);
    EXPECT_EQ(shape.attr, 0xFFFF);

    ShowDiskettePrompt('B', nullptr);
    // Columns 9 to 70 lie between the frame's sides at 8 and 71. A null label writes nothing, and
    // the first prompt's "DISK 2" must be gone.
    EXPECT_EQ(Row(9).substr(9, 62), std::string(62, ' '));
    EXPECT_NE(Row(7).find("into drive B:"), std::string::npos);
}

TEST_F(PanelsTest, PleaseWaitOverThePromptKeepsItsHeading) {
    ShowDiskettePrompt('A', "DISK 2");
    ShowPleaseWait();
    EXPECT_EQ(Row(2).find("Vidmount"), 36u);
    // The prompt's text on row 7 is erased by the redrawn frame alone, since `ShowPleaseWait`
    // doesn't clear the screen; that is also why the heading on row 2 survives.
    EXPECT_EQ(Row(7).substr(9, 62), std::string(62, ' '));
    EXPECT_EQ(Row(11).find("Please Wait"), 34u);
}

}  // namespace
