// The line lists a profile execution collects (configuration lines, deletions, AUTOEXEC.BAT
// lines, Windows file list entries): owned texts in profile order, handed to the subsystem
// that applies them.
#pragma once
#include <string_view>
#include <unordered_set>

#include "vidbatch/common/helpers.h"

struct LineNode {
    LineNode* next = nullptr;
    char* pszText = nullptr;
};

struct LineList {
    LineNode* pHead = nullptr;
    LineNode* pTail = nullptr;
    // The nodes' texts, so that a repeat is found without walking the list: a profile of any
    // number of lines costs the same per line. The subsystem a list is handed to may cut its
    // texts in place; no line is added after that.
    std::unordered_set<std::string_view> texts;
};

// Appends a copy of `text`.
inline void AppendLine(LineList& list, const char* text) {
    LineNode* node = static_cast<LineNode*>(AllocMem(sizeof(LineNode)));
    node->next = nullptr;
    node->pszText = DupString(text);
    list.texts.insert(node->pszText);
    if (list.pTail != nullptr) {
        list.pTail->next = node;
    } else {
        list.pHead = node;
    }
    list.pTail = node;
}

// Appends a copy of `text` unless a node with exactly the same text (letter case counts) is
// already in the list.
inline void AddUniqueLine(LineList& list, const char* text) {
    if (list.texts.count(text) == 0) AppendLine(list, text);
}

// Frees every node and its text and leaves the list empty.
inline void FreeLineList(LineList& list) {
    LineNode* node = list.pHead;
    while (node != nullptr) {
        LineNode* next = node->next;
        FreeMem(node->pszText);
        FreeMem(node);
        node = next;
    }
    list.pHead = list.pTail = nullptr;
    list.texts.clear();
}
