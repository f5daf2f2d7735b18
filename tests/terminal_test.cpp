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
    Tmux() : socket_("kyrtest" + std::to_string(getpid())) {}
    ~Tmux() { Command("kill-server"); }
    int Command(const std::string& arguments) const {
        return std::system(("tmux -L " + socket_ + " " + arguments + " >/dev/null 2>&1").c_str());
    }
    std::string Screen(const std::string& file) const {
        std::system(("tmux -L " + socket_ + " capture-pane -p -t kyr > '" + file + "' 2>/dev/null").c_str());
        return scenario::ReadHostFile(file);
    }

private:
    std::string socket_;
};

// Runs the installer in tmux up to the diskette prompt, inserts a diskette whose profile has
// `diskKey`, answers the prompt and checks the terminal after the run ends with `exitCode`.
void PromptAnsweredInTmux(const std::string& diskKey, const std::string& exitCode) {
    scenario::Machine machine;
    machine.Write("C:\\KYR\\INSTALL\\TEST.DSC", "VGA1 \"\" VGA 0 1 KEY1 \"\" \"Display Disk 1\" \"DISPLAY 1\" \"\"\n");
    const std::string dir = machine.Dir();
    std::ofstream(dir + "/run.sh") << "stty -g > '" << dir << "/before'\n"
                                   << "cd '" << dir << "' && env -u KYR_CONSOLE KYR_MACHINE='" << dir << "' '"
                                   << machine.Host("C:\\KYR\\INSTALL\\VIDBATCH.EXE") << "' /PK:VGA /SK:None\n"
                                   << "echo $? > '" << dir << "/rc'\n"
                                   << "stty -g > '" << dir << "/after'\n"
                                   << "echo finished\n"
                                   << "sleep 120\n";
    Tmux tmux;
    ASSERT_EQ(tmux.Command("new-session -d -s kyr -x 80 -y 25 \"sh '" + dir + "/run.sh'\""), 0);

    std::string screen;
    ASSERT_TRUE(scenario::WaitFor([&] {
        screen = tmux.Screen(dir + "/screen");
        return screen.find("Then press Enter.") != std::string::npos;
    })) << screen;
    EXPECT_NE(screen.find("Insert the diskette with the following label into drive A:"), std::string::npos);
    EXPECT_NE(screen.find("Display Disk 1"), std::string::npos);
    EXPECT_NE(screen.find("\u2554\u2550\u2550"), std::string::npos) << "the frame in line-drawing characters";

    machine.Write("A:\\.label", "DISPLAY 1\n");
    machine.Write("A:\\ONE.DSP", ":KEY\r\n" + diskKey + "\r\n");
    tmux.Command("send-keys -t kyr Enter");

    ASSERT_TRUE(scenario::WaitFor([&] { return !scenario::ReadHostFile(dir + "/after").empty(); })) << screen;
    EXPECT_EQ(scenario::ReadHostFile(dir + "/rc"), exitCode + "\n");
    EXPECT_EQ(scenario::ReadHostFile(dir + "/after"), scenario::ReadHostFile(dir + "/before"))
        << "the terminal's settings are back";
    ASSERT_TRUE(scenario::WaitFor([&] {
        screen = tmux.Screen(dir + "/screen");
        return screen.find("finished") != std::string::npos;
    })) << screen;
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

}  // namespace
