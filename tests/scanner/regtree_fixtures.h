#pragma once
// Shared helpers of the registry-tree tests: a byte builder for hand-made
// archive files, trees that exercise every stored field, and comparisons.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scanner/ZNRegTree.h"

using Bytes = std::vector<BYTE>;

// Builds archive bytes by hand, so that a test can write forms (and damage)
// that the archive writer never produces.
class ByteBuilder {
public:
    ByteBuilder& Byte(BYTE v);
    ByteBuilder& Word(WORD v);
    ByteBuilder& Dword(DWORD v);
    ByteBuilder& Raw(const std::string& text);
    // A string in the Unicode form with the shortest length form.
    ByteBuilder& Str(const std::wstring& text);
    // A string in the 8-bit form (length byte, characters).
    ByteBuilder& AnsiStr(const std::string& text);
    // A new-class record: FFFF, schema, name length, name.
    ByteBuilder& NewClass(const std::string& name, WORD schema = 1);
    ByteBuilder& ClassTag(WORD classNumber) { return Word(static_cast<WORD>(0x8000 | classNumber)); }
    // An item body of version 1 with no values.
    ByteBuilder& ItemBody(const std::wstring& name, LONG relation, LONG depth, LONG view = 0,
                          LONG state = 0, WORD valueCount = 0);
    Bytes bytes;
};

// Stores a tree in memory; empty when the store fails.
Bytes StoreTree(ZNRegTree& tree);
// Loads bytes into the tree; returns the archive's error (None on success).
ZNArchiveError LoadTree(ZNRegTree& tree, const Bytes& bytes);

// A tree with keys in both views, node states 0, 1, 4 and 5, values of states
// 0 to 5, an empty value name, empty and 300-byte data and a 300-character
// key name.
void FillRichTree(ZNRegTree& tree);

// Whole-tree comparison of names, views, states and every value field.
bool SameTrees(const ZNRegNode* a, const ZNRegNode* b, std::string* difference = nullptr);
// The tree holds the root "REGISTRY" alone.
bool IsRootOnly(const ZNRegTree& tree);
// Counts nodes, checking every parent link on the way; -1 when a link is wrong.
long CountCheckedNodes(const ZNRegNode* root);

Bytes ReadHostFile(const std::wstring& path);
bool WriteHostFile(const std::wstring& path, const Bytes& bytes);
// A fresh folder in the temporary folder for one test program.
std::wstring TestFolder();
