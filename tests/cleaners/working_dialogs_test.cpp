// The cleaners' working dialogs (unrecoverable delete's "Deleting", the junk
// cleaner's "Deleting files", the browsers' "Processing") over real work in
// the prefix: Enter pressed while the worker runs ends none of them; each
// ends the usual way once its work is done, and the work is all done.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cleaners/CBrowserCleanerProcessing.h"
#include "cleaners/CDlgJunkDeleting.h"
#include "cleaners/CTrackUDCancelDlg.h"
#include "core/SettingsStore.h"
#include "tests/cleaners/BrowserFixture.h"
#include "tests/common/WinTestSupport.h"

namespace {

using namespace browserfixture;

// A folder left from an earlier run is reused: CreateDirectoryW then fails, its result is not
// looked at, and the path comes back all the same. GetTempPathW ends its answer with a backslash,
// so the name is appended without one.
std::wstring TestFolder(const wchar_t* name)
{
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// A fatal assertion needs a void function and leaves only this one, so after a failed create the
// caller still goes on. CREATE_ALWAYS empties a file of the same name that is already there.
void MakeFile(const std::wstring& path, size_t size)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string bytes(size, 'k');
    DWORD written = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
}

// True for folders as well as files; the check on the "sub" folder relies on that.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct WorkingDialog {
    const char* what;
    // Signalled when the worker is done; the Enter presser polls it to learn whether the work was
    // still going on.
    HANDLE doneEvent;
    // Enter arrives as IDOK, which is 1, so a 5 here tells a dialog that ran its course from one
    // closed with that answer.
    INT_PTR endsWith;
    // Lays out the work, runs the dialog and gives what DoModal answered;
    // then `allDone` checks that the work is complete.
    std::function<INT_PTR()> run;
    std::function<void()> allDone;
};

} // namespace

TEST(WorkingDialogs, EnterWhileTheWorkerRunsEndsNone)
{
    // The end-of-run boxes that a skip setting hides stay away.
    WriteSettingDword(L"General\\", L"Skip Info", 1);
    WriteSettingDword(L"Junk Files\\General\\", L"Delete to bin", 0);

    const std::wstring shred = TestFolder(L"kaju-enter-shred");
    const std::wstring junk = TestFolder(L"kaju-enter-junk");
    const int junkFiles = 5;
    HWND host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host, nullptr);
    CJFCExtGridWnd grid;
    ASSERT_TRUE(grid.Create(host, 100, {0, 0, 400, 300}, true));
    grid.AddColumn(L"File", 300);
    grid.AddColumn(L"Size", 50);
    grid.AddColumn(L"Date", 50);
    // One option is on and the rest stay 0, so the download rows in the history database are
    // enough to judge the run.
    int options[BrowserOptionCount] = {};
    options[OptChrDownloads] = 1;
    const std::wstring history = LocalAppData() + L"\\Google\\Chrome\\User Data\\Default\\History";

    // The lambdas capture by reference: whatever they use is declared above and has to live until
    // the loop has ended. No work is laid out before run is called.
    const WorkingDialog dialogs[] = {
        {"unrecoverable delete", ShredDoneEvent, 5,
         [&] {
             MakeFile(shred + L"\\a.txt", 5000);
             CreateDirectoryW((shred + L"\\sub").c_str(), nullptr);
             MakeFile(shred + L"\\sub\\b.txt", 70000);
             CTrackUDCancelDlg dialog;
             // The folder is handed over, not the file inside it, so its disappearance also shows
             // that b.txt was removed.
             dialog.m_items = {shred + L"\\a.txt", shred + L"\\sub"};
             return dialog.DoModal(nullptr);
         },
         [&] {
             EXPECT_FALSE(Exists(shred + L"\\a.txt"));
             EXPECT_FALSE(Exists(shred + L"\\sub"));
         }},
        {"junk files", JunkDeleteDoneEvent, 5,
         [&] {
             // Starting from an empty grid makes the final count of 0 speak for just the rows
             // added here.
             grid.ClearResults();
             for (int i = 0; i < junkFiles; ++i) {
                 const std::wstring path = junk + L"\\old" + std::to_wstring(i) + L".tmp";
                 MakeFile(path, 100);
                 grid.AddResult(path, 0, 100, 0);
             }
             CDlgJunkDeleting dialog(grid);
             return dialog.DoModal(host);
         },
         [&] {
             for (int i = 0; i < junkFiles; ++i)
                 EXPECT_FALSE(Exists(junk + L"\\old" + std::to_wstring(i) + L".tmp")) << i;
             EXPECT_EQ(grid.GetItemCount(), 0) << "every deleted row leaves the grid";
         }},
        {"browsers", BrowserCleanDoneEvent, CBrowserCleanerProcessing::RanToEnd,
         [&] {
             Build();
             // Without this check a fixture holding no downloads would pass the final count of 0
             // too. It is an EXPECT because a fatal assertion cannot stand in a lambda that
             // returns a value.
             EXPECT_GT(CountRows(history, "downloads"), 0) << "the fixture has downloads to clean";
             CBrowserCleanerProcessing dialog;
             dialog.m_options = options;
             return dialog.DoModal(nullptr);
         },
         [&] { EXPECT_EQ(CountRows(history, "downloads"), 0); }},
    };
    for (const WorkingDialog& d : dialogs) {
        SCOPED_TRACE(d.what);
        INT_PTR result = 0;
        bool pressed = false, working = false;
        {
            // The hook has to be in place before the dialog starts its worker. The inner scope
            // removes it before the results are checked, which is why both answers are copied out
            // first.
            testsupport::EnterWhileAWorkerReports enter(d.doneEvent);
            result = d.run();
            pressed = enter.Pressed();
            working = enter.WorkerWasWorking();
        }
        // If Enter was never sent, the remaining checks would say nothing about it, so the test
        // stops here.
        ASSERT_TRUE(pressed) << "the worker never reported to its dialog";
        EXPECT_TRUE(working) << "the worker had ended before Enter came";
        EXPECT_EQ(result, d.endsWith) << "Enter ended the dialog while its worker ran";
        d.allDone();
    }
    DestroyWindow(host);
}
