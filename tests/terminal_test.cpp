// The diskette prompt in a real terminal: the installer runs in tmux, the test reads the
// screen, answers the prompt and checks that the terminal is restored afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/scenario.h"

namespace {

class Tmux {
public:
    // A server of its own for every instance: one that was just told to end may still be
    // going when the next test case starts one.
    Tmux() : socket_("kyrtest" + std::to_string(getpid()) + "-" + std::to_string(++instances)) {}
    ~Tmux() { Command("kill-server"); }
    int Command(const std::string& arguments) const {
        return std::system(("tmux -L " + socket_ + " " + arguments + " >/dev/null 2>&1").c_str());
    }
    std::string Screen(const std::string& file) const {
        // -J joins lines the pane's width wrapped.
        std::system(("tmux -L " + socket_ + " capture-pane -p -J -t kyr > '" + file + "' 2>/dev/null").c_str());
        return scenario::ReadHostFile(file);
    }

private:
    static inline int instances = 0;
    std::string socket_;
};

// Starts the installer with `args` in tmux on the machine; the script notes the terminal's
// settings before and after, and the exit code, then prints "finished" and waits.
void StartInTmux(const scenario::Machine& machine, const Tmux& tmux, const std::string& args) {
    const std::string dir = machine.Dir();
    std::ofstream(dir + "/run.sh") << "stty -g > '" << dir << "/before'\n"
                                   << "cd '" << dir << "' && env -u KYR_CONSOLE KYR_MACHINE='" << dir << "' '"
                                   << machine.Host("C:\\KYR\\INSTALL\\VIDBATCH.EXE") << "' " << args << "\n"
                                   << "echo $? > '" << dir << "/rc'\n"
                                   << "stty -g > '" << dir << "/after'\n"
                                   << "echo finished\n"
                                   << "sleep 120\n";
    ASSERT_EQ(tmux.Command("new-session -d -s kyr -x 80 -y 25 \"sh '" + dir + "/run.sh'\""), 0);
}

// Waits until the diskette prompt is on the screen; false when it does not come.
bool WaitForPrompt(const scenario::Machine& machine, const Tmux& tmux, std::string& screen) {
    return scenario::WaitFor([&] {
        screen = tmux.Screen(machine.Dir() + "/screen");
        return screen.find("Then press Enter.") != std::string::npos;
    });
}

// Waits for the end of the run in tmux and gives the screen after it.
std::string ScreenAfterTheRun(const scenario::Machine& machine, const Tmux& tmux) {
    const std::string dir = machine.Dir();
    std::string screen;
    scenario::WaitFor([&] {
        screen = tmux.Screen(dir + "/screen");
        // The script's own line, not a word of the installer's last line ("finished, but ...").
        return ("\n" + screen).find("\nfinished\n") != std::string::npos;
    });
    return screen;
}

// The installer's last words on the terminal: the outcome, the exit code and the log.
std::string TerminalLine(const scenario::Machine& machine, const std::string& outcome, int exitCode) {
    return "VIDBATCH: " + outcome + " (exit code " + std::to_string(exitCode) +
           "); log: " + machine.Host("C:\\KYR\\INSTALL\\VIDMOUNT.LOG");
}

// Runs the installer in tmux up to the diskette prompt, inserts a diskette whose profile has
// `diskKey`, answers the prompt and checks the terminal after the run ends with `exitCode`.
void PromptAnsweredInTmux(const std::string& diskKey, const std::string& exitCode) {
    scenario::Machine machine;
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 KEY1 \"\" \"Display Disk 1\" \"DISPLAY 1\" \"\"\n");
    const std::string dir = machine.Dir();
    Tmux tmux;
    StartInTmux(machine, tmux, "/PK:VGA /SK:None");

    std::string screen;
    ASSERT_TRUE(WaitForPrompt(machine, tmux, screen)) << screen;
    EXPECT_NE(screen.find("Insert the diskette with the following label into drive A:"), std::string::npos);
    EXPECT_NE(screen.find("Display Disk 1"), std::string::npos);
    EXPECT_NE(screen.find("\u2554\u2550\u2550"), std::string::npos) << "the frame in line-drawing characters";

    machine.Write("A:\\ONE.DSP", ":KEY\r\n" + diskKey + "\r\n");
    machine.Write("A:\\.label", "DISPLAY 1\n");
    tmux.Command("send-keys -t kyr Enter");

    ASSERT_TRUE(scenario::WaitFor([&] { return !scenario::ReadHostFile(dir + "/after").empty(); })) << screen;
    EXPECT_EQ(scenario::ReadHostFile(dir + "/rc"), exitCode + "\n");
    EXPECT_EQ(scenario::ReadHostFile(dir + "/after"), scenario::ReadHostFile(dir + "/before"))
        << "the terminal's settings are back";
    screen = ScreenAfterTheRun(machine, tmux);
    EXPECT_NE(screen.find("finished"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Then press Enter."), std::string::npos) << "the installer's screen is gone:\n" << screen;
}

TEST(Terminal, DiskettePromptIsDrawnAndTheTerminalRestored) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    PromptAnsweredInTmux("KEY1", "0");
}

TEST(Terminal, TerminalIsRestoredWhenTheRunEndsWithAnError) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    PromptAnsweredInTmux("OTHERKEY", "12");   // no matching profile on the diskette
}

// The diskette wait goes on when the medium is put in with no key sent, and the installer's
// last line on the terminal names the outcome of the run.
TEST(Terminal, DisketteWaitNeedsNoKeyAndTheLastLineNamesTheOutcome) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        const char* subdir;    // the disk's subdirectory word
        const char* args;
        bool diskette;         // the run waits for the diskette, which goes in without a key
        int exitCode;
        const char* outcome;
    } cases[] = {
        {"\"DISPLAY 1\"", "/PK:VGA /SK:None", true, 0, "the display drivers were installed"},
        {"DISK1", "/PK:VGA /SK:None '/S:C:\\NOPE'", false, 23, "finished, but not everything was installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        scenario::Machine machine;
        machine.Write("C:\\KYR\\INSTALL\\TEST.DSC",
                      std::string("VGA1 \"\" VGA 0 1 KEY1 \"\" \"Display Disk 1\" ") + c.subdir + " \"\"\n");
        Tmux tmux;
        StartInTmux(machine, tmux, c.args);
        std::string screen;
        if (c.diskette) {
            ASSERT_TRUE(WaitForPrompt(machine, tmux, screen)) << screen;
            EXPECT_NE(machine.Read("C:\\KYR\\INSTALL\\VIDMOUNT.LOG")
                          .find("waiting for the diskette Display Disk 1 (volume label DISPLAY 1) in drive A:\r\n"),
                      std::string::npos);
            machine.Write("A:\\ONE.DSP", ":KEY\r\nKEY1\r\n");
            machine.Write("A:\\.label", "DISPLAY 1\n");
        }

        screen = ScreenAfterTheRun(machine, tmux);
        EXPECT_EQ(scenario::ReadHostFile(machine.Dir() + "/rc"), std::to_string(c.exitCode) + "\n") << screen;
        // The terminal line is the last the installer prints: right before the script's own line.
        EXPECT_NE(screen.find(TerminalLine(machine, c.outcome, c.exitCode) + "\nfinished"), std::string::npos)
            << screen;
    }
}

}  // namespace
