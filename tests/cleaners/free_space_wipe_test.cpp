// The free-space wipe on a small volume of its own: the script that runs this
// program mounts a tmpfs of 64 MB and maps it to the drive in
// KAJU_WIPE_DRIVE. Every test refuses to run on a drive larger than 128 MB,
// so a wrong mapping can never fill a real disk.
#include "cleaners/CTrackERCancelDlg.h"
#include "cleaners/DriveList.h"
#include "cleaners/FreeSpaceWipe.h"
#include <gtest/gtest.h>
#include "tests/common/WinTestSupport.h"
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

const ULONGLONG MaxTestVolume = 128ull << 20;

std::wstring TestRoot()
{
    wchar_t drive[8] = {};
    if (!GetEnvironmentVariableW(L"KAJU_WIPE_DRIVE", drive, 8) || !drive[0])
        return L"";
    return std::wstring(1, drive[0]) + L":\\";
}

// The root of the small test volume, or empty with the reason in `why`.
std::wstring SmallTestVolume(std::string &why)
{
    std::wstring root = TestRoot();
    if (root.empty()) {
        why = "KAJU_WIPE_DRIVE is not set (run through free_space_wipe_test.sh)";
        return L"";
    }
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) {
        why = "the test drive reports no free space";
        return L"";
    }
    if (total.QuadPart == 0 || total.QuadPart > MaxTestVolume) {
        why = "the test drive is not a small test volume";
        return L"";
    }
    return root;
}

#define REQUIRE_TEST_VOLUME(root)                                                                                      \
    std::string why;                                                                                                   \
    std::wstring root = SmallTestVolume(why);                                                                          \
    if (root.empty())                                                                                                  \
        GTEST_SKIP() << why;

std::vector<std::wstring> RootEntries(const std::wstring &root)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((root + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        if (wcscmp(data.cFileName, L".") && wcscmp(data.cFileName, L".."))
            names.push_back(data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

ULONGLONG FreeBytes(const std::wstring &root)
{
    ULARGE_INTEGER available, total, free;
    GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free);
    return free.QuadPart;
}

struct Events {
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE run = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ~Events()
    {
        CloseHandle(stop);
        CloseHandle(run);
    }
};

} // namespace

TEST(FreeSpaceWipe, SmallVolumeReachesHundredPercentAndKeepsNoFillFile)
{
    REQUIRE_TEST_VOLUME(root);
    ULONGLONG freeBefore = FreeBytes(root);
    Events events;
    FreeSpaceWiper wiper(events.stop, events.run);
    std::vector<int> percents;
    std::vector<std::wstring> created;
    bool started = false;
    wiper.onStarted = [&] { started = true; };
    wiper.onPercent = [&](int percent) { percents.push_back(percent); };
    wiper.onFileCreated = [&](const std::wstring &name) { created.push_back(name); };
    EXPECT_TRUE(wiper.WipeFreeSpace(root));
    EXPECT_TRUE(started);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created.front(), root + L"EVREM000000");
    EXPECT_NE(std::find(created.begin(), created.end(), root + L"UDTMP"), created.end());
    EXPECT_TRUE(RootEntries(root).empty());
    EXPECT_EQ(FreeBytes(root), freeBefore);
    EXPECT_FALSE(wiper.Progress().inProgress);
}

TEST(FreeSpaceWipe, CancelHalfwayStopsAndKeepsNoFillFile)
{
    REQUIRE_TEST_VOLUME(root);
    ULONGLONG freeBefore = FreeBytes(root);
    Events events;
    FreeSpaceWiper wiper(events.stop, events.run);
    int lastPercent = 0;
    wiper.onPercent = [&](int percent) {
        lastPercent = percent;
        if (percent >= 50)
            SetEvent(events.stop);
    };
    EXPECT_FALSE(wiper.WipeFreeSpace(root));
    EXPECT_EQ(lastPercent, 50);
    EXPECT_TRUE(RootEntries(root).empty());
    EXPECT_EQ(FreeBytes(root), freeBefore);
}

// Pause through the run event: the worker waits between two writes, holding
// no lock, so the progress can still be read; a stop while paused ends the
// drive without a fill file left.
TEST(FreeSpaceWipe, PausedWorkerHoldsNoLockAndStopsCleanly)
{
    REQUIRE_TEST_VOLUME(root);
    Events events;
    FreeSpaceWiper wiper(events.stop, events.run);
    HANDLE paused = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wiper.onPercent = [&](int percent) {
        if (percent == 20)
            ResetEvent(events.run); // the user pressed Pause
    };
    wiper.onPaused = [&] { SetEvent(paused); };
    std::atomic<int> result{-1};
    std::thread worker([&] { result = wiper.WipeFreeSpace(root); });
    ASSERT_EQ(WaitForSingleObject(paused, 120000), WAIT_OBJECT_0);
    WipeProgress atPause = wiper.Progress(); // would hang if the worker were frozen inside the lock
    EXPECT_TRUE(atPause.inProgress);
    EXPECT_EQ(atPause.bytesWritten * 100 / atPause.freeAtStart, 20u);
    EXPECT_EQ(wiper.Progress().bytesWritten, atPause.bytesWritten);
    SetEvent(events.stop); // Cancel while paused
    worker.join();
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(wiper.Progress().bytesWritten, atPause.bytesWritten);
    EXPECT_TRUE(RootEntries(root).empty());
    CloseHandle(paused);
}

TEST(FreeSpaceWipe, ResumeContinuesToTheEnd)
{
    REQUIRE_TEST_VOLUME(root);
    Events events;
    FreeSpaceWiper wiper(events.stop, events.run);
    HANDLE paused = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<int> percents;
    wiper.onPercent = [&](int percent) {
        percents.push_back(percent);
        if (percent == 30)
            ResetEvent(events.run);
    };
    wiper.onPaused = [&] { SetEvent(paused); };
    std::atomic<int> result{-1};
    std::thread worker([&] { result = wiper.WipeFreeSpace(root); });
    ASSERT_EQ(WaitForSingleObject(paused, 120000), WAIT_OBJECT_0);
    wiper.MarkNow();
    WipeProgress mark = wiper.Progress();
    EXPECT_EQ(mark.writtenAtMark, mark.bytesWritten);
    SetEvent(events.run); // Resume
    worker.join();
    EXPECT_EQ(result, TRUE);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(RootEntries(root).empty());
    CloseHandle(paused);
}

// The record-area step stops at the stop event like the others: set while
// the first record-area file is made, nothing is written to it.
TEST(FreeSpaceWipe, RecordAreaStepObeysTheStopEvent)
{
    REQUIRE_TEST_VOLUME(root);
    Events events;
    FreeSpaceWiper wiper(events.stop, events.run);
    std::vector<std::wstring> created;
    wiper.onFileCreated = [&](const std::wstring &name) {
        created.push_back(name);
        SetEvent(events.stop);
    };
    EXPECT_FALSE(wiper.FillRecordArea(root));
    EXPECT_EQ(created, (std::vector<std::wstring>{root + L"UDMFT000000"}));
    EXPECT_EQ(wiper.Progress().bytesWritten, 0u);
    EXPECT_TRUE(RootEntries(root).empty());
}

TEST(FreeSpaceWipe, RootWithoutColonOrUnknownDriveIsSkipped)
{
    Events events;
    FreeSpaceWiper wiper(events.stop, events.run);
    std::vector<std::wstring> created;
    wiper.onFileCreated = [&](const std::wstring &name) { created.push_back(name); };
    bool started = false;
    wiper.onStarted = [&] { started = true; };
    EXPECT_FALSE(wiper.WipeFreeSpace(L"\\\\server\\share\\"));
    // A letter with no drive: the free space cannot be told, so nothing starts.
    EXPECT_NE(wiper.SkipReasonText(), 0);
    EXPECT_FALSE(wiper.WipeFreeSpace(L"Q:\\"));
    EXPECT_NE(wiper.SkipReasonText(), 0);
    EXPECT_FALSE(started);
    EXPECT_TRUE(created.empty());
}

// User files that carry the wipe's own names are passed over, never
// truncated or deleted: the wipe takes the next free number.
TEST(FreeSpaceWipe, UserFilesWithTheWipeNamesSurvive)
{
    REQUIRE_TEST_VOLUME(root);
    const std::wstring names[] = {root + L"EVREM000000", root + L"UDTMP", root + L"UDMFT000000"};
    const char content[] = "the user's own file";
    for (const std::wstring &name : names) {
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, content, sizeof(content), &written, nullptr);
        CloseHandle(file);
    }
    Events events;
    FreeSpaceWiper wiper(events.stop, events.run);
    std::vector<std::wstring> created;
    wiper.onFileCreated = [&](const std::wstring &name) { created.push_back(name); };
    EXPECT_TRUE(wiper.WipeFreeSpace(root));
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created.front(), root + L"EVREM000001");
    for (const std::wstring &name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        EXPECT_EQ(std::find(created.begin(), created.end(), name), created.end());
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        char back[64] = {};
        DWORD read = 0;
        ReadFile(file, back, sizeof(back), &read, nullptr);
        CloseHandle(file);
        EXPECT_EQ(std::string(back, read), std::string(content, sizeof(content)));
        DeleteFileW(name.c_str());
    }
    EXPECT_TRUE(RootEntries(root).empty());
}

// The dialog names the drives it could not wipe, so "completed" is never
// shown for them.
TEST(ErasingDialog, SkippedDriveIsReportedNotCompleted)
{
    CTrackERCancelDlg dialog;
    dialog.m_roots = {L"Q:\\"};
    EXPECT_EQ(dialog.DoModal(nullptr), 5);
    ASSERT_EQ(dialog.m_notWiped.size(), 1u);
    EXPECT_EQ(dialog.m_notWiped[0].root, L"Q:\\");
    EXPECT_NE(NotWipedReport(dialog.m_notWiped, nullptr).find(L"Q:\\"), std::wstring::npos);
    EXPECT_FALSE(dialog.m_cancelled);
}

// The evidence remover lists the fixed drives: the test volume (a fixed
// drive of 64 MB, named and sized) and C:; a letter with no drive is not listed.
TEST(EvidenceRemoverDrives, ListsFixedDrivesWithTheirSizes)
{
    REQUIRE_TEST_VOLUME(root);
    std::vector<WipeDrive> drives = ListWipeableDrives();
    auto find = [&](wchar_t letter) {
        return std::find_if(drives.begin(), drives.end(), [&](const WipeDrive &d) { return d.letter == letter; });
    };
    auto test = find(root[0]);
    ASSERT_NE(test, drives.end());
    EXPECT_EQ(test->totalBytes, 64ull << 20);
    EXPECT_EQ(test->freeBytes, FreeBytes(root));
    EXPECT_FALSE(test->displayName.empty());
    EXPECT_NE(find(L'C'), drives.end());
    EXPECT_NE(test->displayName.find(L"(" + root.substr(0, 2) + L")"), std::wstring::npos) << "name: " << std::string(test->displayName.begin(), test->displayName.end());
    EXPECT_EQ(find(L'Q'), drives.end());
}

// The "Erasing" dialog runs the wipe on its own thread and ends with 5 when
// the worker is done, leaving the drive as it found it.
TEST(ErasingDialog, WipesTheDriveOnItsWorkerAndEndsWithFive)
{
    REQUIRE_TEST_VOLUME(root);
    ULONGLONG freeBefore = FreeBytes(root);
    // Nothing else writes to the test volume: a file name change on it while
    // the dialog runs is the worker's fill file.
    HANDLE change = FindFirstChangeNotificationW(root.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(change, INVALID_HANDLE_VALUE);
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> fileSeen{false};
    std::thread watcher([&] {
        HANDLE waits[2] = {change, ended};
        fileSeen = WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0;
    });
    CTrackERCancelDlg dialog;
    dialog.m_roots = {root};
    EXPECT_EQ(dialog.DoModal(nullptr), 5);
    SetEvent(ended);
    watcher.join();
    FindCloseChangeNotification(change);
    CloseHandle(ended);
    EXPECT_TRUE(fileSeen) << "the worker wrote no fill file";
    EXPECT_FALSE(dialog.m_cancelled);
    EXPECT_TRUE(RootEntries(root).empty());
    EXPECT_EQ(FreeBytes(root), freeBefore);
    EXPECT_EQ(WaitForSingleObject(WipeDoneEvent, 0), WAIT_OBJECT_0);
}

// Enter (the dialog manager's IDOK) while the worker erases ends nothing: the
// dialog ends with 5 once the drive is done, leaving it as it found it.
TEST(ErasingDialog, EnterWhileItErasesEndsNothing)
{
    REQUIRE_TEST_VOLUME(root);
    ULONGLONG freeBefore = FreeBytes(root);
    CTrackERCancelDlg dialog;
    dialog.m_roots = {root};
    INT_PTR result = 0;
    bool pressed = false, working = false;
    {
        testsupport::EnterWhileAWorkerReports enter(WipeDoneEvent);
        result = dialog.DoModal(nullptr);
        pressed = enter.Pressed();
        working = enter.WorkerWasWorking();
    }
    ASSERT_TRUE(pressed) << "the worker never reported to its dialog";
    EXPECT_TRUE(working) << "the worker had ended before Enter came";
    EXPECT_EQ(result, 5) << "Enter ended the dialog while it erased";
    EXPECT_FALSE(dialog.m_cancelled);
    EXPECT_TRUE(RootEntries(root).empty());
    EXPECT_EQ(FreeBytes(root), freeBefore);
}
