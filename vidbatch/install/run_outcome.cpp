// The list of what a run left undone, and its closing log line.
#include "vidbatch/install/run_outcome.h"

#include <string>
#include <vector>

#include "vidbatch/console/install_log.h"

namespace {

std::vector<std::string> undone;

}  // namespace

void NoteUndone(const char* what) {
    undone.emplace_back(what);
}

bool RunLeftUndone() {
    return !undone.empty();
}

void LogUndone() {
    if (undone.empty()) return;
    std::string line = "Vidmount finished, but not everything was installed:";
    for (size_t i = 0; i < undone.size(); ++i) line += (i == 0 ? " " : "; ") + undone[i];
    LogLine(line.c_str());
}
