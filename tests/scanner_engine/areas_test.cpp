// The Advanced mode's software-areas stage: program keys under SOFTWARE found
// by all the words of the program's name, one per path component, and
// scheduled tasks followed from the Task Scheduler's Tree to their entries.
#include "scanner/ZNTrackFinder.h"
#include "scanner/ZNRegTree.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/scanner_engine/tree_listing.h"

namespace {

const std::wstring kTaskCache = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Schedule\\TaskCache\\";

void PutKey(HKEY root, const std::wstring& path, REGSAM view, const wchar_t* name = nullptr,
            const std::wstring& text = L"")
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                                             nullptr));
    if (name)
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

TEST(SoftwareAreas, WordsOfTheNameAndScheduledTasks)
{
    // The words Foo, Bar, Studio are not all components of Foo\Bar Studio.
    PutKey(HKEY_CURRENT_USER, L"SOFTWARE\\Foo\\Bar Studio", KEY_WOW64_32KEY, L"x", L"1");
    PutKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Foo\\Bar\\Studio", KEY_WOW64_32KEY, L"x", L"1");
    // The Task Scheduler writes its cache in the native view.
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    const REGSAM native = wow64 ? KEY_WOW64_64KEY : 0;
    const wchar_t* view = wow64 ? L" v2" : L" v1";
    const std::wstring plainTask = L"{F00BA400-0001-4000-8000-000000000001}";
    const std::wstring logonTask = L"{F00BA400-0002-4000-8000-000000000002}";
    PutKey(HKEY_LOCAL_MACHINE, kTaskCache + L"Tree\\Foo Bar Studio Update", native, L"Id", plainTask);
    PutKey(HKEY_LOCAL_MACHINE, kTaskCache + L"Tasks\\" + plainTask, native);
    PutKey(HKEY_LOCAL_MACHINE, kTaskCache + L"Plain\\" + plainTask, native);
    PutKey(HKEY_LOCAL_MACHINE, kTaskCache + L"Logon\\" + plainTask, native);
    PutKey(HKEY_LOCAL_MACHINE, kTaskCache + L"Tree\\Foo Bar Studio Logon", native, L"Id", logonTask);
    PutKey(HKEY_LOCAL_MACHINE, kTaskCache + L"Tasks\\" + logonTask, native);
    PutKey(HKEY_LOCAL_MACHINE, kTaskCache + L"Logon\\" + logonTask, native);
    PutKey(HKEY_LOCAL_MACHINE, kTaskCache + L"Boot\\" + logonTask, native);

    ZNTrackFinder finder;
    finder.ScanMode = SCAN_MODE_ADVANCED;
    finder.DisplayName = L"Foo Bar Studio";
    finder.BuildSearchNames();
    finder.ScanSoftwareAreas();
    const std::wstring tasks = L"REGISTRY\\HKEY_LOCAL_MACHINE\\" + kTaskCache;
    std::set<std::wstring> expected = {
        L"KEY REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Foo\\Bar\\Studio v1",
        L"KEY " + tasks + L"Tree\\Foo Bar Studio Update" + view,
        L"KEY " + tasks + L"Tasks\\" + plainTask + view,
        // Plain answered: Logon and Boot are not looked at.
        L"KEY " + tasks + L"Plain\\" + plainTask + view,
        L"KEY " + tasks + L"Tree\\Foo Bar Studio Logon" + view,
        L"KEY " + tasks + L"Tasks\\" + logonTask + view,
        // Not in Plain, found in Logon: Boot is not looked at.
        L"KEY " + tasks + L"Logon\\" + logonTask + view,
    };
    EXPECT_EQ(Lines(expected), Lines(ListTree(*finder.ResultTree)));
}

} // namespace
