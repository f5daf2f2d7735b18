// Test support shared by the start-up editing tests: line lists, the end-of-file mark and a
// file held open by another writer.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "vidbatch/common/line_list.h"
#include "vidbatch/startup/config_sys.h"

inline const std::string kMark(1, EOF_MARK);

// A list as the profile executor collects it.
inline LineList MakeLineList(const std::vector<std::string>& lines) {
    LineList list;
    for (const std::string& line : lines) AddUniqueLine(list, line.c_str());
    return list;
}

// Opens a file the way another program that keeps writers out does; close it with CloseFile.
inline kyr::HFILE HoldFile(const std::string& path) {
    kyr::HFILE held = 0;
    uint32_t action = 0;
    EXPECT_EQ(kyr::OpenFile(path.c_str(), &held, &action, kyr::Access::Read, kyr::Share::DenyWrite,
                            kyr::OpenAction::OpenOnly),
              kyr::NO_ERROR);
    return held;
}
