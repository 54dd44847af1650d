// The installed-programs model without a window of the view: what it hands
// over, and in which order, over real Uninstall keys.
#include "InventoryTestSupport.h"

#include "inventory/InventorySignals.h"
#include "inventory/ProgramListModel.h"
#include "inventory/pathtree/InstalledPathTree.h"

#include <gtest/gtest.h>

#include <string>

using namespace inventory_test;

namespace {

const UINT ReadyMessage = WM_APP + 7;
const DWORD WaitLimitMs = 120000;
const wchar_t Prefix[] = L"KajuM ";
const wchar_t Publisher[] = L"KajuM Publisher";
const int ProgramCount = 300;

// The model's next snapshot, dispatching this thread's messages meanwhile;
// null when none comes within the limit.
ProgramSnapshotPtr NextSnapshot(CProgramListModel& model)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == ReadyMessage)
                if (ProgramSnapshotPtr snapshot = model.Take())
                    return snapshot;
            DispatchMessageW(&msg);
        }
        const DWORD spent = GetTickCount() - start;
        if (spent >= WaitLimitMs)
            return nullptr;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, WaitLimitMs - spent, QS_ALLINPUT);
    }
}

// Starts the model and takes its first snapshot, then its first complete
// one (null when none comes). The full read ends by rebuilding the
// installed-path tree: while the tree is held, only what comes before that
// end can arrive.
void FirstAndCompleteSnapshots(CProgramListModel& model, ProgramSnapshotPtr& first, ProgramSnapshotPtr& complete)
{
    {
        InstalledPathTreeLock hold;
        model.Start();
        first = NextSnapshot(model);
    }
    complete = first;
    while (complete && !complete->complete)
        complete = NextSnapshot(model);
}

int CountOurs(const ProgramListSnapshot& snapshot, bool withPublisher)
{
    int count = 0;
    for (const auto& record : snapshot.records)
        if (record->m_strDisplayName.compare(0, wcslen(Prefix), Prefix) == 0 &&
            (!withPublisher || record->m_strPublisher == Publisher))
            ++count;
    return count;
}

class ProgramListModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CleanUp();
        SetUninstallerSetting(L"FastLoadMode", 1);
        for (int i = 0; i < ProgramCount; ++i) {
            const std::wstring name = Prefix + std::to_wstring(i);
            TestKey(HKEY_LOCAL_MACHINE, UninstallKeyOf(name))
                .Str(L"DisplayName", name)
                .Str(L"UninstallString", L"C:\\un\\" + std::to_wstring(i) + L".exe")
                .Str(L"Publisher", Publisher);
        }
        m_window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(m_window);
        CleanUp();
    }
    static void CleanUp()
    {
        for (int i = 0; i < ProgramCount; ++i)
            DeleteKeyTree(HKEY_LOCAL_MACHINE, UninstallKeyOf(Prefix + std::to_wstring(i)), KEY_WOW64_32KEY);
    }
    HWND m_window = nullptr;
};

} // namespace

// The view gets every program from a quick read first, and the full records
// (publisher, icons, sizes) after: the list fills at once, not as slowly as
// each program's files are looked at.
TEST_F(ProgramListModelTest, TheFirstLoadShowsEveryProgramBeforeTheFullRead)
{
    CProgramListModel model(m_window, ReadyMessage);
    ProgramSnapshotPtr first, last;
    FirstAndCompleteSnapshots(model, first, last);
    ASSERT_TRUE(first) << "nothing shown while the full read runs";
    EXPECT_FALSE(first->complete);
    EXPECT_EQ(ProgramCount, CountOurs(*first, false)) << "the first list shown lacks programs";
    ASSERT_TRUE(last) << "the load never completed";
    EXPECT_EQ(1, last->load);
    EXPECT_EQ(ProgramCount, CountOurs(*last, true)) << "the complete list lacks the full records";
}

// A list read ahead (as KajuUnin starts) is what the first model shows first;
// its full read still reads the keys as they are now.
TEST_F(ProgramListModelTest, AListReadAheadIsShownFirstAndTheFullReadFollows)
{
    StartProgramListPrefetch();
    WaitForProgramListPrefetch();
    const std::wstring added = Prefix + std::wstring(L"added later");
    TestKey(HKEY_LOCAL_MACHINE, UninstallKeyOf(added))
        .Str(L"DisplayName", added)
        .Str(L"UninstallString", L"C:\\un\\later.exe")
        .Str(L"Publisher", Publisher);
    CProgramListModel model(m_window, ReadyMessage);
    ProgramSnapshotPtr first, last;
    FirstAndCompleteSnapshots(model, first, last);
    ASSERT_TRUE(first) << "nothing shown while the full read runs";
    EXPECT_FALSE(first->complete);
    EXPECT_EQ(ProgramCount, CountOurs(*first, false)) << "the first list is not the one read ahead";
    DeleteKeyTree(HKEY_LOCAL_MACHINE, UninstallKeyOf(added), KEY_WOW64_32KEY);
    ASSERT_TRUE(last) << "the load never completed";
    EXPECT_EQ(ProgramCount + 1, CountOurs(*last, true)) << "the full read did not read the keys again";
}
