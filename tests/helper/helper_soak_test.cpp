// A long session in short: real short processes reported as the driver
// reports them, until more distinct process ids were seen than the process
// table may hold. Ended processes that nothing holds leave the table, so it
// stays bounded; a process a task still holds stays.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "helper/Sources/ProcessDetector.h"
#include "tests/helper/short_process.h"

namespace {

// The table's smallest prune threshold: while pruning removes the ended
// processes, the table never grows past it and the threshold stays there.
constexpr size_t kSmallestPruneThreshold = 256;

std::vector<BYTE> Record(DWORD id, DWORD parentId, const std::wstring& command)
{
    std::vector<BYTE> record(8 + (command.size() + 1) * 2 + 8, 0);
    memcpy(record.data(), &id, 4);
    memcpy(record.data() + 4, &parentId, 4);
    memcpy(record.data() + 8, command.c_str(), command.size() * 2);
    return record;
}

TEST(ProcessTableSoak, ShortProcessesPastTheBoundKeepTheTableBounded)
{
    ClearProcessTables();
    const std::wstring exe = ShortProcessExe();
    const std::wstring command = L"\"" + exe + L"\" --soak";
    constexpr int kBatch = 8;
    // A table that kept every record would pass its bound by two batches:
    // that many distinct ids prove the bound, and each start is slow under
    // emulation. The most starts, for a system that reuses ids early.
    const size_t kDistinctIdsNeeded = ProcessTablePruneThreshold() + 2 * kBatch;
    constexpr int kMostStarts = 1000;
    std::set<DWORD> distinctIds;
    ProcessInfoPtr held; // as a leftovers task holds its uninstaller
    size_t largest = 0;
    int started = 0;
    for (; started < kMostStarts && distinctIds.size() < kDistinctIdsNeeded; started += kBatch)
    {
        std::vector<HANDLE> batch;
        for (int i = 0; i < kBatch; ++i)
        {
            std::wstring line = command;
            STARTUPINFOW startup = {sizeof(startup)};
            PROCESS_INFORMATION info = {};
            ASSERT_TRUE(CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                       &info));
            CloseHandle(info.hThread);
            std::deque<ProcessInfoPtr> pending;
            const std::vector<BYTE> record = Record(info.dwProcessId, GetCurrentProcessId(), command);
            ASSERT_TRUE(HandleDetectorRecord(record.data(), static_cast<DWORD>(record.size()), pending));
            distinctIds.insert(info.dwProcessId);
            // A record of the last batch (each batch's first replaces the one
            // before): its id is not given to a later process.
            if (i == 0)
                held = pending.front();
            batch.push_back(info.hProcess);
        }
        WaitForMultipleObjects(static_cast<DWORD>(batch.size()), batch.data(), TRUE, INFINITE);
        for (HANDLE h : batch)
            CloseHandle(h);
        largest = (std::max)(largest, ProcessTableSize());
    }
    if (distinctIds.size() <= kSmallestPruneThreshold)
        GTEST_SKIP() << "the system gave only " << distinctIds.size()
                     << " distinct process ids: the table could not grow past its bound anyway";
    std::printf("%d processes, %u distinct ids, largest table %u, prune threshold %u\n", started,
                static_cast<unsigned>(distinctIds.size()), static_cast<unsigned>(largest),
                static_cast<unsigned>(ProcessTablePruneThreshold()));
    EXPECT_LE(largest, kSmallestPruneThreshold) << "records of ended processes were kept";
    EXPECT_EQ(kSmallestPruneThreshold, ProcessTablePruneThreshold()) << "pruning left the table as large as before";
    PruneEndedProcesses();
    EXPECT_EQ(1u, ProcessTableSize()) << "only the held record stays";
    EXPECT_EQ(held, FindProcessRecord(held->processId));
}

} // namespace
