/*
 * Turns registry trees into archive bytes and back, and supplies the hand-made bytes, sample
 * content and checks around that round trip. The ByteBuilder methods append to one vector and
 * return the builder, so a record is written as a single chain in field order. StoreTree and
 * LoadTree both call Serialize, and the way the archive is constructed decides whether it writes
 * or reads. SameTrees and CountCheckedNodes then walk the node links of a result, while the host
 * file helpers and TestFolder serve the tests that go through the disk.
 */
#include "tests/scanner/regtree_fixtures.h"

#include <sstream>

ByteBuilder& ByteBuilder::Byte(BYTE v)
{
    bytes.push_back(v);
    return *this;
}

// The low byte goes first, so Word(0x1234) appends 34 12. Dword builds on this and writes
// 0x12345678 as 78 56 34 12.
ByteBuilder& ByteBuilder::Word(WORD v) { return Byte(static_cast<BYTE>(v)).Byte(static_cast<BYTE>(v >> 8)); }

ByteBuilder& ByteBuilder::Dword(DWORD v)
{
    return Word(static_cast<WORD>(v)).Word(static_cast<WORD>(v >> 16));
}

ByteBuilder& ByteBuilder::Raw(const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
}

ByteBuilder& ByteBuilder::Str(const std::wstring& text)
{
    // Yields the bytes FF FE FF, which mark the string as Unicode.
    Byte(0xFF).Word(0xFFFE);
    // Lengths up to 254 take one byte, and 300 becomes FF 2C 01. The word form stops at 65533
    // because FF followed by the word 0xFFFE would read as the Unicode marker above.
    if (text.size() < 0xFF)
        Byte(static_cast<BYTE>(text.size()));
    else if (text.size() < 0xFFFE)
        Byte(0xFF).Word(static_cast<WORD>(text.size()));
    else
        Byte(0xFF).Word(0xFFFF).Dword(static_cast<DWORD>(text.size()));
    for (wchar_t c : text)
        Word(static_cast<WORD>(c));
    return *this;
}

ByteBuilder& ByteBuilder::AnsiStr(const std::string& text)
{
    // The length must fit one byte. A text of 300 characters would be announced as 44 while Raw
    // still appends all 300.
    return Byte(static_cast<BYTE>(text.size())).Raw(text);
}

ByteBuilder& ByteBuilder::NewClass(const std::string& name, WORD schema)
{
    return Word(0xFFFF).Word(schema).Word(static_cast<WORD>(name.size())).Raw(name);
}

ByteBuilder& ByteBuilder::ItemBody(const std::wstring& name, LONG relation, LONG depth, LONG view,
                                   LONG state, WORD valueCount)
{
    // Only the number of values is written at the end, so a caller passing a nonzero valueCount
    // must append that many value records itself.
    Dword(1).Str(name);
    Dword(static_cast<DWORD>(relation)).Dword(static_cast<DWORD>(depth));
    Dword(static_cast<DWORD>(view)).Dword(static_cast<DWORD>(state));
    return Word(valueCount);
}

Bytes StoreTree(ZNRegTree& tree)
{
    ZNArchive ar;
    if (!tree.Serialize(ar))
        return {};
    return ar.Bytes();
}

ZNArchiveError LoadTree(ZNRegTree& tree, const Bytes& bytes)
{
    ZNArchive ar(bytes.data(), bytes.size());
    BOOL loaded = tree.Serialize(ar);
    // Loaded must be exactly 1 on success and 0 on failure. A mismatch in either direction returns
    // an error even when the archive itself reports None.
    if (loaded != !ar.Failed())
        return ZNArchiveError::OutOfMemory; // a result that disagrees with the archive
    return ar.Error();
}

void FillRichTree(ZNRegTree& tree)
{
    const BYTE dword[4] = {1, 0, 0, 0};
    BYTE big[300];
    // The cast wraps at 256 (i = 37 gives 259, stored as 3), so neighbouring bytes differ and
    // shifted data would be noticed.
    for (int i = 0; i < 300; ++i)
        big[i] = static_cast<BYTE>(i * 7);
    const std::wstring text = L"C:\\Program Files\\Vendor\\app.exe";
    const BYTE* textBytes = reinterpret_cast<const BYTE*>(text.c_str());
    // The size is in bytes and includes the terminator: 31 characters give 32 * 2 = 64.
    const DWORD textSize = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));

    tree.AddKey(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product", 2);
    tree.AddKey(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor", 1);
    tree.AddValue(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", L"Vendor",
                  REG_SZ, textBytes, textSize, 2);
    tree.AddValue(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", L"",
                  REG_SZ, nullptr, 0, 2);
    ZNRegNode* shared = tree.AddValue(L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Shared", L"Big", REG_BINARY,
                                      big, sizeof(big), 1);
    for (LONG state = 0; state <= 5; ++state) {
        std::wstring name = L"State" + std::to_wstring(state);
        tree.AddValue(L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Shared", name.c_str(), REG_DWORD, dword, 4, 1);
        // A new value is appended, so back() is the one just added. Its state is overwritten here
        // because AddValue starts each new value in state 2.
        shared->m_values.back()->m_state = state;
    }
    ZNRegNode* excluded = tree.AddKey(L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Excluded", 2);
    excluded->m_state = ZNRegNode::kStateExcluded;
    ZNRegNode* five = tree.AddPath(L"REGISTRY\\HKEY_USERS\\S-1-5-21\\Software\\Five");
    // This must come before the AddKey below, which would turn a bare path node in state 0 into 1
    // rather than 5.
    five->m_state = 2;
    tree.AddKey(L"REGISTRY\\HKEY_USERS\\S-1-5-21\\Software\\Five", 2); // 2 -> 5
    std::wstring longName(300, L'k');
    longName[0] = L'\x00e9'; // a non-ASCII code unit
    tree.AddKey((L"REGISTRY\\HKEY_USERS\\S-1-5-21\\Software\\" + longName).c_str(), 1);
}

bool SameTrees(const ZNRegNode* a, const ZNRegNode* b, std::string* difference)
{
    auto differ = [&](const std::string& what) {
        if (difference)
            *difference = what;
        return false;
    };
    // Siblings are followed in the loop and children by recursion, so call depth grows with tree
    // depth and not with width. Two null lists count as equal.
    while (a || b) {
        if (!a || !b)
            return differ("node count");
        if (a->m_name != b->m_name || a->m_view != b->m_view || a->m_state != b->m_state)
            return differ("node fields");
        if (a->m_values.size() != b->m_values.size())
            return differ("value count");
        for (size_t i = 0; i < a->m_values.size(); ++i) {
            const ZNRegVal& x = *a->m_values[i];
            const ZNRegVal& y = *b->m_values[i];
            if (x.m_version != y.m_version || x.m_state != y.m_state || x.m_name != y.m_name ||
                x.m_type != y.m_type || x.m_data != y.m_data || x.m_extra != y.m_extra ||
                x.m_previousData != y.m_previousData)
                return differ("value fields");
        }
        if (!SameTrees(a->m_firstChild, b->m_firstChild, difference))
            return false;
        a = a->m_nextSibling;
        b = b->m_nextSibling;
    }
    return true;
}

bool IsRootOnly(const ZNRegTree& tree)
{
    const ZNRegNode* root = tree.GetRoot();
    return root && root->m_name == L"REGISTRY" && !root->m_firstChild && !root->m_nextSibling &&
           !root->m_parent && root->m_values.empty() && root->m_state == 0 && root->m_view == 0;
}

long CountCheckedNodes(const ZNRegNode* root)
{
    if (!root || root->m_parent || root->m_nextSibling)
        return -1;
    long count = 0;
    // An explicit stack keeps very deep trees off the call stack.
    std::vector<const ZNRegNode*> pending{root};
    while (!pending.empty()) {
        const ZNRegNode* node = pending.back();
        pending.pop_back();
        ++count;
        for (const ZNRegNode* child = node->m_firstChild; child; child = child->m_nextSibling) {
            if (child->m_parent != node)
                return -1;
            pending.push_back(child);
        }
    }
    return count;
}

Bytes ReadHostFile(const std::wstring& path)
{
    Bytes bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    BYTE buffer[4096];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so got must be tested as well as
    // the result.
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got)
        bytes.insert(bytes.end(), buffer, buffer + got);
    CloseHandle(file);
    return bytes;
}

bool WriteHostFile(const std::wstring& path, const Bytes& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    // Empty content needs no write, since CREATE_ALWAYS has already left a zero-length file. A
    // short write counts as failure.
    bool ok = bytes.empty() ||
              (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size());
    CloseHandle(file);
    return ok;
}

std::wstring TestFolder()
{
    // The folder is created on the first call and reused afterwards. The process id keeps test
    // programs running at the same time apart.
    static std::wstring folder;
    if (folder.empty()) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        std::wstringstream name;
        name << temp << L"regtree_" << GetCurrentProcessId();
        folder = name.str();
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    return folder;
}
