// The relay between the enumeration and the installed-programs view: records
// reach the view in batches, in order, and a record that duplicate folding
// deletes is either never handed over or taken back before it goes.
#include "inventory/InventoryMessages.h"
#include "inventory/ProgramBatchRelay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::unique_ptr<CInstalledAppData>> Records;
std::wstring Log; // what the view received, e.g. "G[1,2] -1 L[3]"

std::wstring NumberOf(const CInstalledAppData* record)
{
    for (size_t i = 0; i < Records.size(); ++i)
        if (Records[i].get() == record)
            return std::to_wstring(i);
    return L"?";
}

LRESULT CALLBACK ViewProc(HWND window, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == UM_ADD_PROGRAM_BATCH) {
        Log += std::wstring(Log.empty() ? L"" : L" ") + (w ? L"G[" : L"L[");
        const auto& batch = *reinterpret_cast<const std::vector<CInstalledAppData*>*>(l);
        for (size_t i = 0; i < batch.size(); ++i)
            Log += (i ? L"," : L"") + NumberOf(batch[i]);
        Log += L"]";
        return 0;
    }
    if (msg == UM_REMOVE_PROGRAM) {
        Log += (Log.empty() ? L"-" : L" -") + NumberOf(reinterpret_cast<CInstalledAppData*>(l));
        return 0;
    }
    return DefWindowProcW(window, msg, w, l);
}

class ProgramBatchRelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW cls = {};
        cls.lpfnWndProc = ViewProc;
        cls.lpszClassName = L"RelayTestView";
        RegisterClassW(&cls);
        m_view = CreateWindowExW(0, L"RelayTestView", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        Records.clear();
        for (int i = 0; i < 200; ++i)
            Records.push_back(std::make_unique<CInstalledAppData>());
        Log.clear();
    }
    void TearDown() override { DestroyWindow(m_view); }
    HWND m_view = nullptr;
};

// Steps: "L3" / "G3" record 3 appended for the list / the grid, "-3" record
// 3 removed, "F" the enumeration ends.
void Feed(HWND relayWindow, CProgramBatchRelay& relay, const std::vector<std::wstring>& steps)
{
    for (const std::wstring& step : steps) {
        if (step == L"F") {
            relay.Flush();
            continue;
        }
        CInstalledAppData* record = Records[std::stoi(step.substr(1))].get();
        const UINT msg = step[0] == L'-' ? UM_REMOVE_PROGRAM : (step[0] == L'G' ? UM_ADD_GRID_ROW : UM_ADD_LIST_ITEM);
        SendMessageW(relayWindow, msg, 0, reinterpret_cast<LPARAM>(record));
    }
}

} // namespace

TEST_F(ProgramBatchRelay, HandsRecordsOverInBatchesAndNeverShowsAFoldedOne)
{
    struct
    {
        std::vector<std::wstring> steps;
        std::wstring received;
    } cases[] = {
        {{L"G1", L"G2", L"G3", L"F"}, L"G[1,2,3]"},
        {{L"L1", L"L2", L"L3", L"F"}, L"L[1,2,3]"},
        // Folded before it was handed over: the view never hears of it.
        {{L"G1", L"G2", L"-1", L"G3", L"F"}, L"G[2,3]"},
        // Folded after: what waits goes first, then the removal.
        {{L"G1", L"F", L"G2", L"-1", L"G3", L"F"}, L"G[1] G[2] -1 G[3]"},
        {{L"L1", L"G2", L"F"}, L"L[1] G[2]"},
        {{L"F"}, L""},
    };
    for (const auto& c : cases) {
        Log.clear();
        CProgramBatchRelay relay(m_view, INFINITE);
        ASSERT_NE(relay.Window(), nullptr);
        Feed(relay.Window(), relay, c.steps);
        EXPECT_EQ(Log, c.received) << "steps starting " << std::string(c.steps[0].begin(), c.steps[0].end());
    }
}

TEST_F(ProgramBatchRelay, AFullBatchGoesWithoutWaitingForTheEnd)
{
    CProgramBatchRelay relay(m_view, INFINITE);
    std::vector<std::wstring> steps;
    for (size_t i = 0; i < CProgramBatchRelay::BatchSize; ++i)
        steps.push_back(L"L" + std::to_wstring(i));
    Feed(relay.Window(), relay, steps);
    std::wstring expected = L"L[";
    for (size_t i = 0; i < CProgramBatchRelay::BatchSize; ++i)
        expected += (i ? L"," : L"") + std::to_wstring(i);
    EXPECT_EQ(Log, expected + L"]");
}

TEST_F(ProgramBatchRelay, WhatWaitsGoesWhenTheRelayEnds)
{
    {
        CProgramBatchRelay relay(m_view, INFINITE);
        Feed(relay.Window(), relay, {L"G4", L"G5"});
        EXPECT_EQ(Log, L"");
    }
    EXPECT_EQ(Log, L"G[4,5]");
}

TEST_F(ProgramBatchRelay, ABatchGoesOnceItsFirstRecordHasWaitedLongEnough)
{
    CProgramBatchRelay relay(m_view, 0);
    Feed(relay.Window(), relay, {L"L1", L"L2", L"-1"});
    EXPECT_EQ(Log, L"L[1] L[2] -1");
}
