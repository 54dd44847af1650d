// The taskbar notifier under the test's X server: it rises from the bottom
// of the work area two pixels a step, waits, sinks, and hides; a second text
// while it waits restarts the wait with the new text.
#include "shell/CTaskbarNotifier.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

// Dispatches messages until the condition holds, up to `limitMs`.
template <class F> bool PumpUntil(F done, DWORD limitMs)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > limitMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
    return true;
}

// Where the notifier's window is at the moment it is shown.
RECT g_shownAt;
HWND g_watched;
LRESULT CALLBACK WatchShow(int code, WPARAM wParam, LPARAM lParam)
{
    auto *call = reinterpret_cast<CWPSTRUCT *>(lParam);
    if (code == HC_ACTION && call->hwnd == g_watched && call->message == WM_SHOWWINDOW && call->wParam)
        GetWindowRect(call->hwnd, &g_shownAt);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class Notifier : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(notifier.Create(nullptr));
        ASSERT_TRUE(notifier.SetSkin());
        notifier.SetTextFont();
        notifier.SetTextColor();
        notifier.SetTextRect({10, 10, notifier.GetSkinWidth() - 10, notifier.GetSkinHeight() - 25});
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    }
    int Top()
    {
        RECT r;
        GetWindowRect(notifier.Handle(), &r);
        return r.top;
    }
    CTaskbarNotifier notifier;
    RECT work = {};
};

TEST_F(Notifier, RisesWaitsAndSinksAtTheBottomEdge)
{
    ASSERT_EQ(148, notifier.GetSkinWidth());
    ASSERT_EQ(120, notifier.GetSkinHeight());
    g_watched = notifier.Handle();
    g_shownAt = {-1, -1, -1, -1};
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, WatchShow, nullptr, GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    notifier.Show(L"Tool - tool.exe  is set to auto start!");
    UnhookWindowsHookEx(hook);
    // It comes into view at its start, below the work area, not at the
    // corner where its window was made.
    EXPECT_EQ(work.right - 148, g_shownAt.left);
    EXPECT_EQ(work.bottom, g_shownAt.top);
    EXPECT_EQ(CTaskbarNotifier::Up, notifier.GetDirection());
    EXPECT_EQ(500 / 60, notifier.GetAppearInterval());
    EXPECT_EQ(work.bottom, notifier.GetStartPosition().y);
    EXPECT_EQ(work.right - 148, notifier.GetStartPosition().x);
    std::vector<int> tops = {Top()};
    auto record = [&] {
        int top = Top();
        if (top != tops.back())
            tops.push_back(top);
        return notifier.GetState() == CTaskbarNotifier::Waiting;
    };
    ASSERT_TRUE(PumpUntil(record, 30000)) << "never fully shown";
    EXPECT_EQ(work.bottom - 120, Top()) << "fully shown above the bottom edge";
    for (size_t i = 1; i < tops.size(); ++i)
        EXPECT_LT(tops[i], tops[i - 1]) << "it only rises while appearing";
    EXPECT_TRUE(IsWindowVisible(notifier.Handle()));

    // A second text while waiting: the new text, still shown, waiting again.
    notifier.Show(L"Second");
    EXPECT_EQ(CTaskbarNotifier::Waiting, notifier.GetState());
    EXPECT_EQ(L"Second", notifier.GetCurrentText());

    ASSERT_TRUE(PumpUntil([&] { return notifier.GetState() == CTaskbarNotifier::Disappearing; }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return notifier.GetState() == CTaskbarNotifier::Hidden; }, 30000));
    EXPECT_FALSE(IsWindowVisible(notifier.Handle()));
}

TEST_F(Notifier, ANewTextWhileSinkingShowsItFullyAtOnce)
{
    notifier.Show(L"First");
    ASSERT_TRUE(PumpUntil([&] { return notifier.GetState() == CTaskbarNotifier::Disappearing && Top() > work.bottom - 120; },
                          30000));
    notifier.Show(L"Again");
    EXPECT_EQ(CTaskbarNotifier::Waiting, notifier.GetState());
    EXPECT_EQ(work.bottom - 120, Top());
}

} // namespace
