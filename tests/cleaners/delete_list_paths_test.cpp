// The unrecoverable delete list's paths: the open-file dialog's multiple
// selection and the rows that leave the list after a run.
#include "cleaners/DeleteListPaths.h"
#include <gtest/gtest.h>
#include <windows.h>

namespace {
// A selection buffer from its parts, each ended by a null, the whole by another.
std::wstring Selection(std::initializer_list<const wchar_t *> parts)
{
    std::wstring buffer;
    for (const wchar_t *part : parts) {
        buffer += part;
        buffer += L'\0';
    }
    buffer += L'\0';
    return buffer;
}
} // namespace

TEST(DeleteListPaths, OpenFileSelections)
{
    struct Case {
        std::wstring buffer;
        std::vector<std::wstring> paths;
    };
    const Case cases[] = {
        {Selection({L"C:\\", L"a.txt", L"b.txt"}), {L"C:\\a.txt", L"C:\\b.txt"}},
        {Selection({L"C:\\docs", L"a.txt", L"b.txt"}), {L"C:\\docs\\a.txt", L"C:\\docs\\b.txt"}},
        {Selection({L"C:\\docs\\only.txt"}), {L"C:\\docs\\only.txt"}},
        {Selection({L"D:\\\\x.bin"}), {L"D:\\x.bin"}},
        {Selection({}), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitOpenFileSelection(c.buffer.c_str()), c.paths);
}

TEST(DeleteListPaths, MissingPathsAreTheOnesGone)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring present = std::wstring(temp) + L"present.txt";
    HANDLE file = CreateFileW(present.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    std::vector<std::wstring> rows = {std::wstring(temp) + L"gone.txt", present, temp,
                                      std::wstring(temp) + L"gone-folder"};
    EXPECT_EQ(MissingPathIndexes(rows), (std::vector<int>{0, 3}));
    DeleteFileW(present.c_str());
}
