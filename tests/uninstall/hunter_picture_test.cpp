// Hunter mode's target picture in this process: where it stands when its
// position values are missing, and how it looks while the crosshair hunts.
#include "uninstall/CtopmostDlg.h"
#include "uninstall/HunterIds.h"

#include "core/SettingsStore.h"
#include "ui/Dpi.h"

#include <gtest/gtest.h>

namespace {

const wchar_t* const PositionValues[] = {L"Hunter Left", L"Hunter Right", L"Hunter Top", L"Hunter Bottom"};

DWORD General(const wchar_t* name)
{
    DWORD value = 0xFFFFFFFF;
    ReadSettingDword(L"General", name, value);
    return value;
}

class HunterPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::DpiFactor = ui::ComputeDpiFactor();
        WriteSettingDword(L"General", L"Start Hunter", 0);
        WriteSettingDword(L"General", L"Hunter Mode", 1);
        frame = CreateWindowExW(0, L"STATIC", L"frame", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(frame);
    }
    void TearDown() override
    {
        if (picture.IsWindow())
            picture.Destroy();
        DestroyWindow(frame);
    }
    HWND frame = nullptr;
    CtopmostDlg picture;
};

// A stored size with its position values missing (an older version wrote
// only the size): each missing value takes its default and is written back,
// and the picture does not land in the screen's corner.
TEST_F(HunterPicture, MissingPositionValuesTakeTheirDefaults)
{
    WriteSettingDword(L"General", L"Hunter Window Size", 1);
    for (const wchar_t* name : PositionValues)
        DeleteSettingValues(L"General", name);
    ASSERT_TRUE(picture.CreateHunter(frame));
    RECT shown = {};
    GetWindowRect(picture.Handle(), &shown);
    EXPECT_EQ(ui::ScaleByDpi(100), shown.left);
    EXPECT_EQ(ui::ScaleByDpi(100), shown.top);
    EXPECT_EQ(ui::ScaleByDpi(50), shown.right - shown.left) << "the middle size";
    const DWORD defaults[] = {(DWORD)ui::ScaleByDpi(100), (DWORD)ui::ScaleByDpi(50), (DWORD)ui::ScaleByDpi(100),
                              (DWORD)ui::ScaleByDpi(50)};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(defaults[i], General(PositionValues[i])) << "written back: value " << i;
}

// While the crosshair hunts the picture is hidden and the cursor is the
// program's own crosshair (cursor resource 7806).
TEST_F(HunterPicture, HuntingHidesThePictureAndShowsItsCrosshair)
{
    ASSERT_TRUE(picture.CreateHunter(frame));
    ASSERT_TRUE(IsWindowVisible(picture.Handle()));
    const HCURSOR crosshair = LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDC_HUNTER_CROSS));
    ASSERT_TRUE(crosshair) << "no cursor resource 7806";
    SendMessageW(picture.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_FALSE(IsWindowVisible(picture.Handle())) << "the picture is in sight while hunting";
    EXPECT_EQ(crosshair, GetCursor());
    ReleaseCapture();
}

} // namespace
