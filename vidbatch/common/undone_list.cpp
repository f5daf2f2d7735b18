// The list of what a run left undone.
#include "vidbatch/common/undone_list.h"

namespace {

std::vector<std::string> undone;

}  // namespace

void NoteUndone(const char* what) {
    undone.emplace_back(what);
}

bool RunLeftUndone() {
    return !undone.empty();
}

const std::vector<std::string>& UndoneItems() {
    return undone;
}
