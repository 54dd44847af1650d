// The Windows apps model and view over app packages made in the test: the
// records read from the registry and the manifests, the tiles, the rules of
// what is listed, the view's rows and count, and the package removal through
// the PowerShell stand-in; logos in other formats than PNG.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <wincodec.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

#include "WinAppsFixture.h"
#include "core/CIniData.h"
#include "core/SettingsStore.h"
#include "inventory/CDlgWinApps.h"
#include "inventory/ProgramListRules.h"
#include "ui/ColumnFit.h"
#include "inventory/CWinAppsList.h"
#include "inventory/WinAppTiles.h"
#include "shell/WorkerSignals.h"
#include "ui/Dpi.h"

using namespace winapps_test;

namespace {

// The packages are made once for the suite and shared by its tests, so a file that one test adds,
// such as the contrast-black logo, is there for the tests after it.
class WinApps : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(MakePackages()) << "the fixture packages could not be written"; }

    // The records are copied out because the list ends with this function. Looking up an absent
    // name with [] adds an empty record to the map, so a test that asks whether a package was
    // loaded uses count() first.
    static std::map<std::wstring, CWinAppData> LoadByName()
    {
        CWinAppsList list;
        list.Load();
        std::map<std::wstring, CWinAppData> byName;
        for (size_t i = 0; i < list.Count(); ++i)
            byName[list.At(i).m_strFullName] = list.At(i);
        return byName;
    }
};

TEST_F(WinApps, RecordsCarryTheRegistryAndManifestFields)
{
    auto apps = LoadByName();
    EXPECT_EQ(apps.count(kSecHealth), 0u) << "a Microsoft.SecHealth package was loaded";
    ASSERT_EQ(apps.count(kNotes), 1u);
    const CWinAppData& notes = apps[kNotes];
    EXPECT_EQ(notes.m_strDisplayName, L"Contoso Notes");
    EXPECT_EQ(notes.m_strIdentityName, L"Contoso.Notes");
    EXPECT_EQ(notes.m_strVersion, L"1.2.3.0");
    EXPECT_EQ(notes.m_strPublisher, L"Contoso Ltd");
    EXPECT_EQ(notes.m_strAppId, "App");
    EXPECT_EQ(notes.m_strBackgroundColor, L"#336699");
    // The text comes from the App\Capabilities subkey, not from the manifest.
    EXPECT_EQ(notes.m_strDescription, L"Takes notes");
    EXPECT_TRUE(notes.m_bLaunchable) << "Executable attribute should make it launchable";
    // This is the manifest's own path put under the package folder, although no file of that name
    // exists. The variant is looked for only when a tile is built.
    EXPECT_EQ(notes.m_strLogoPath, PackageFolder(kNotes) + L"\\Assets\\Logo.png");
    EXPECT_EQ(notes.m_strRootFolder, PackageFolder(kNotes));
    EXPECT_GT(notes.m_nSize, 0u);
    // The date depends on when the packages were written, so only its length is checked: a day
    // such as "19.12.2026" or the padded " 1. 2.2027" has 10 characters.
    EXPECT_EQ(notes.m_strInstallDate.size() >= 10, true) << "date '" << notes.m_strInstallDate.size() << "'";
    EXPECT_EQ(notes.m_strKind, L"Windows App");

    const CWinAppData& paint = apps[kPaint];
    EXPECT_EQ(paint.m_strPublisher, L"") << "an ms-resource publisher gives an empty one";
    // The manifest says transparent and the splash key says #FFFFFF; neither is taken, and the
    // record gets the fallback colour instead.
    EXPECT_EQ(paint.m_strBackgroundColor, L"#0078D7") << "transparent with a white splash colour";
    EXPECT_FALSE(paint.m_bLaunchable) << "no CapabilityCount and no Executable";

    EXPECT_TRUE(apps[kFramework].m_bFramework);
    EXPECT_TRUE(apps[kExtension].m_bEdgeExtension);
    EXPECT_EQ(apps[kExtension].m_strKind, L"Microsoft Edge Extension");
}

TEST_F(WinApps, ListedPackagesFollowTheRules)
{
    wchar_t windows[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, 0, windows);
    // IsWinAppListed is given both folders in upper case, so they are converted once here for all
    // the cases. CharUpperW works in place on the string's own buffer.
    std::wstring windowsUpper = windows, rootUpper = PackageRoot();
    CharUpperW(&windowsUpper[0]);
    CharUpperW(&rootUpper[0]);
    auto apps = LoadByName();
    // The two refused packages fail for different reasons: kFramework carries the Framework value,
    // while kStore has a normal record and is left out for its display name "Store".
    const struct {
        const wchar_t* name;
        bool listed;
    } cases[] = {{kNotes, true}, {kPaint, true}, {kQuoted, true}, {kExtension, true},
                 {kFramework, false}, {kStore, false}};
    // The wide name is narrowed character by character so that the failure message shows text.
    for (const auto& c : cases)
        EXPECT_EQ(IsWinAppListed(apps[c.name], windowsUpper, rootUpper), c.listed) << std::string(c.name, c.name + wcslen(c.name));
    // The record is the one listed above; only the root passed in differs, so the refusal can come
    // from nothing but the folder comparison.
    CWinAppData elsewhere = apps[kNotes];
    EXPECT_FALSE(IsWinAppListed(elsewhere, windowsUpper, L"D:\\OTHER ROOT")) << "outside the package root";
}

TEST_F(WinApps, Utf8DecodingIsStrict)
{
    // C3 A9 decodes as (0x03 << 6) | 0x29 = 0xE9, and C0 AF as 0x2F, the slash. The four-byte form
    // needs a surrogate pair in a 16-bit wchar_t. The refused rows are a lone continuation byte, a
    // sequence cut short, a wrong second byte, the code point D800, a five-byte form and a lead
    // byte at the end of the text.
    const struct {
        const char* bytes;
        const wchar_t* text;  // null: refused
    } cases[] = {
        {"Plain", L"Plain"},
        {"Caf\xC3\xA9", L"Caf\u00E9"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {"\xC0\xAF", L"/"},  // overlong forms are accepted
        {"\x80", nullptr},
        {"\xC3", nullptr},
        {"\xC3\x28", nullptr},
        {"\xED\xA0\x80", nullptr},  // a surrogate code point
        {"\xF8\x88\x80\x80\x80", nullptr},
        {"Caf\xE9", nullptr},  // Latin-1, not UTF-8
    };
    for (const auto& c : cases) {
        std::wstring out;
        if (c.text) {
            EXPECT_NO_THROW(Utf8ToWide(c.bytes, out)) << c.bytes;
            EXPECT_EQ(out, c.text);
        } else {
            // A refusal is an exception, of std::logic_error or a class derived from it, and not
            // an empty result, which would look like an empty text.
            EXPECT_THROW(Utf8ToWide(c.bytes, out), std::logic_error) << "accepted: " << c.bytes;
        }
    }
}

TEST_F(WinApps, OnlyRealPackageNamesReachACommandLine)
{
    // The name ends up between single quotes in a PowerShell command, so a quote would end the
    // string early. The other refused rows try an ampersand, a semicolon, a space, a double quote,
    // a subexpression and names without the five parts. The fourth part may be empty, as in
    // "x86__8wekyb3d8bbwe", or hold a resource name such as "split.scale-100".
    const struct {
        const wchar_t* fullName;
        const wchar_t* parameters;  // empty: refused
    } cases[] = {
        {L"Contoso.Notes_1.2.3.0_x86__8wekyb3d8bbwe", L"remove-appxpackage 'Contoso.Notes_1.2.3.0_x86__8wekyb3d8bbwe'"},
        {L"A-B.c_1.0.0.0_neutral_split.scale-100_8wekyb3d8bbwe",
         L"remove-appxpackage 'A-B.c_1.0.0.0_neutral_split.scale-100_8wekyb3d8bbwe'"},
        {kQuoted, L""},
        {L"Evil.App_1.0.0.0_x86__abc&calc", L""},
        {L"Evil.App_1.0.0.0_x86__abc;calc", L""},
        {L"Evil.App_1.0.0.0_x86__abc calc", L""},
        {L"Evil.App_1.0.0.0_x86__abc\"", L""},
        {L"Evil.App_1.0.0.0_x86__abc$(calc)", L""},
        {L"NoParts", L""},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WinAppRemovalParameters(c.fullName), c.parameters);

    // The family name keeps the first and the last of the five parts and drops version,
    // architecture and resource.
    CWinAppData app;
    app.m_strFullName = L"Contoso.Notes_1.2.3.0_x86__8wekyb3d8bbwe";
    EXPECT_EQ(GetPackageFamilyName(app), L"Contoso.Notes_8wekyb3d8bbwe");
    EXPECT_EQ(WinAppStoreUri(app), L"ms-windows-store://pdp/?PFN=Contoso.Notes_8wekyb3d8bbwe");
    // The family name would be "X_a&start calc". WinAppStoreUri answers with an empty text, and
    // OpenWinAppInStore must then return false instead of opening anything.
    app.m_strFullName = L"X_1_x86__a&start calc";
    EXPECT_EQ(WinAppStoreUri(app), L"") << "a family name with a command in it";
    EXPECT_FALSE(OpenWinAppInStore(app, nullptr));
    // The full name is valid again, so only the application id can be the cause of the refusal
    // below.
    app.m_strFullName = L"Contoso.Notes_1.2.3.0_x86__8wekyb3d8bbwe";
    app.m_strAppId = "App\" /c calc";
    EXPECT_FALSE(LaunchWinApp(app)) << "an application id with a quote";
}

TEST_F(WinApps, TilesShowTheLogoOrTheDefaultIcon)
{
    auto apps = LoadByName();
    const int side = 32;
    // The source is both input and output: BuildWinAppTileBitmap puts the file it really drew into
    // logoPath, or empties it when the default icon was used. The bitmap belongs to the caller,
    // who deletes it.
    WinAppTileSource notes = {apps[kNotes].m_strLogoPath, apps[kNotes].m_strBackgroundColor, PackageFolder(kNotes)};
    HBITMAP tile = BuildWinAppTileBitmap(notes, side);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(notes.logoPath, PackageFolder(kNotes) + L"\\Assets\\Logo.scale-200.png") << "the scale-200 variant";
    DIBSECTION dib = {};
    // GetObjectW returns the full DIBSECTION size only for a DIB section, and only then can the
    // pixels be read through bmBits. A plain bitmap would stop the test here.
    ASSERT_EQ(GetObjectW(tile, sizeof(dib), &dib), static_cast<int>(sizeof(dib)));
    // Four bytes per pixel leave no padding at the end of a row, so pixel (16, 16) of a 32-pixel
    // tile starts at (16 * 32 + 16) * 4 = 2112. The bytes run blue, green, red, hence index 2 for
    // red.
    const unsigned char* centre =
        static_cast<unsigned char*>(dib.dsBm.bmBits) + (static_cast<size_t>(side / 2) * side + side / 2) * 4;
    EXPECT_EQ(centre[2], 0xE0) << "red of the logo";
    EXPECT_EQ(centre[1], 0x20);
    DeleteObject(tile);

    WinAppTileSource paint = {apps[kPaint].m_strLogoPath, apps[kPaint].m_strBackgroundColor, PackageFolder(kPaint)};
    UINT bits = 0;
    // Four channels of 16 bits give the 64. The file itself can be read, so the empty logoPath
    // below comes from its depth and not from a failed open.
    ASSERT_TRUE(GetImageBitsPerPixel(apps[kPaint].m_strLogoPath, bits));
    EXPECT_EQ(bits, 64u);
    tile = BuildWinAppTileBitmap(paint, side);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(paint.logoPath, L"") << "a 64-bit-per-pixel logo is not drawn";
    // The default icon stands on the tile colour (#0078D7): the tile is not
    // that colour throughout.
    ASSERT_EQ(GetObjectW(tile, sizeof(dib), &dib), static_cast<int>(sizeof(dib)));
    const unsigned char* pixels = static_cast<unsigned char*>(dib.dsBm.bmBits);
    bool iconDrawn = false;
    // The bytes D7, 78, 00 are #0078D7 in blue, green, red order. One pixel that differs is
    // enough.
    for (int i = 0; i < side * side; ++i)
        iconDrawn = iconDrawn || pixels[i * 4] != 0xD7 || pixels[i * 4 + 1] != 0x78 || pixels[i * 4 + 2] != 0x00;
    EXPECT_TRUE(iconDrawn) << "no default icon on the tile";
    DeleteObject(tile);

    // Contrast-black step of the target-size variant.
    const std::wstring folder = PackageFolder(kQuoted) + L"\\Assets";
    ASSERT_TRUE(WritePng(folder + L"\\Logo.targetsize-48_contrast-black.png", 48, RGB(1, 2, 3), 8));
    // The quoted package was made without any logo, so the file just written is the sole candidate
    // and the search has to get as far as this variant.
    EXPECT_EQ(ResolveLogoFile(folder + L"\\Logo.png", PackageFolder(kQuoted)),
              folder + L"\\Logo.targetsize-48_contrast-black.png");
}

// A logo of one colour in a format the Windows Imaging Component encodes.
bool EncodeLogo(const std::wstring& path, REFGUID container, int side, COLORREF colour)
{
    // The bytes are laid out blue, green, red, alpha to match the 32bppBGRA format given to
    // CreateBitmapFromMemory, with a stride of side * 4.
    std::vector<BYTE> pixels(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = GetBValue(colour);
        pixels[i + 1] = GetGValue(colour);
        pixels[i + 2] = GetRValue(colour);
        pixels[i + 3] = 0xFF;
    }
    IWICImagingFactory* factory = nullptr;
    IWICBitmap* bitmap = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    // SetPixelFormat may overwrite this with a format the encoder supports, so it has to be a
    // variable and not the constant itself.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    // COM must be initialised on the calling thread. The chain stops at the first failure and
    // leaves the later pointers null. The frame is committed before the encoder, which completes
    // the file.
    const bool written =
        SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateBitmapFromMemory(side, side, GUID_WICPixelFormat32bppBGRA, side * 4,
                                                  static_cast<UINT>(pixels.size()), pixels.data(), &bitmap)) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(container, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->SetSize(side, side)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
        SUCCEEDED(frame->WriteSource(bitmap, nullptr)) && SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    // Released in the reverse order of creation, and with null checks because a broken chain
    // leaves some objects unmade. Letting go of the stream also frees the file for the reader.
    for (IUnknown* object : std::initializer_list<IUnknown*>{frame, encoder, stream, bitmap, factory})
        if (object)
            object->Release();
    return written;
}

// A one-pixel GIF of one colour (palette index 0, LZW: clear, 0, end).
bool WriteGif(const std::wstring& path, COLORREF colour)
{
    const BYTE gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,
                        GetRValue(colour), GetGValue(colour), GetBValue(colour), 0, 0, 0,
                        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file)
        return false;
    const bool written = fwrite(gif, 1, sizeof(gif), file) == sizeof(gif);
    return fclose(file) == 0 && written;
}

// Logos that are no PNG (the manifest may name a JPEG, a GIF, a bitmap or a
// TIFF) are drawn on the tile, not replaced by the default icon.
TEST_F(WinApps, TilesDrawLogosOfOtherFormats)
{
    // EncodeLogo creates its factory through COM. SUCCEEDED also accepts S_FALSE, the answer when
    // this thread has been initialised before.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"KajuLogoFormats";
    // The result is not checked because the folder may be left from an earlier run; if it really
    // cannot be made, writing the first logo fails below.
    CreateDirectoryW(folder.c_str(), nullptr);
    const COLORREF colour = RGB(0x20, 0xA0, 0x40);
    struct Case
    {
        const wchar_t* file;
        const GUID* container;  // null: the one-pixel GIF written by hand
        int tolerance;           // JPEG is lossy
    } cases[] = {
        {L"Logo.bmp", &GUID_ContainerFormatBmp, 0},
        {L"Logo.jpg", &GUID_ContainerFormatJpeg, 8},
        {L"Logo.tif", &GUID_ContainerFormatTiff, 0},
        {L"Logo.gif", nullptr, 0},
    };
    for (const Case& c : cases) {
        const std::wstring path = folder + L"\\" + c.file;
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        ASSERT_TRUE(c.container ? EncodeLogo(path, *c.container, 48, colour) : WriteGif(path, colour));
        // The tile colour is black, so the green read at the centre can come only from the logo.
        WinAppTileSource source = {path, L"#000000", folder};
        const int side = 32;
        HBITMAP tile = BuildWinAppTileBitmap(source, side);
        ASSERT_NE(tile, nullptr);
        // An unchanged path means that the logo itself was used, since a logo that is not drawn
        // leaves this field empty.
        EXPECT_EQ(source.logoPath, path) << "the logo was not drawn";
        DIBSECTION dib = {};
        ASSERT_EQ(GetObjectW(tile, sizeof(dib), &dib), static_cast<int>(sizeof(dib)));
        // The pixel checked is the middle of the tile, so even the one-pixel GIF has to cover it.
        const unsigned char* centre =
            static_cast<unsigned char*>(dib.dsBm.bmBits) + (static_cast<size_t>(side / 2) * side + side / 2) * 4;
        EXPECT_NEAR(centre[2], GetRValue(colour), c.tolerance);
        EXPECT_NEAR(centre[1], GetGValue(colour), c.tolerance);
        EXPECT_NEAR(centre[0], GetBValue(colour), c.tolerance);
        DeleteObject(tile);
    }
    CoUninitialize();
}

// A frame that holds the view and pumps until a condition holds.
class ViewHost
{
public:
    ViewHost()
    {
        WNDCLASSW cls = {};
        cls.lpfnWndProc = DefWindowProcW;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"WinAppsTestFrame";
        // A second host in the same process finds the class already registered; this call then
        // fails, and the window is created from the first registration.
        RegisterClassW(&cls);
        // There is no WS_VISIBLE, so the frame stays hidden for the whole test.
        frame = CreateWindowExW(0, cls.lpszClassName, L"Windows Apps test", WS_OVERLAPPEDWINDOW, 0, 0, 900, 500,
                                nullptr, nullptr, cls.hInstance, nullptr);
    }
    // Destroys child windows still in the frame too. The tests declare the host before their
    // views, so it outlives them.
    ~ViewHost() { DestroyWindow(frame); }

    // Runs the message loop on the test's own thread, which owns the windows, so that the view can
    // take in what its loader reports. A condition that already holds returns true without any
    // message being handled.
    template <class Condition> bool PumpUntil(Condition done)
    {
        // Bounded only so that a broken view fails instead of hanging.
        const DWORD start = GetTickCount();
        while (!done()) {
            // The unsigned difference stays right when the tick count wraps around to 0. The limit
            // is in milliseconds: four minutes.
            if (GetTickCount() - start > 240000)
                return false;
            // Wakes for a message, or after 100 ms, so a condition that changes without any
            // message is noticed too.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            MSG msg;
            // The queue is emptied completely, because the wait above wakes for new input and not
            // for messages already seen and left there.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        return true;
    }

    HWND frame = nullptr;
};

// The grid's own visibility (the test's frame itself is never shown).
bool GridShown(CDlgWinApps& view)
{
    // IsWindowVisible would also ask the hidden parent frame and answer no, so the grid's own
    // style bit is read.
    return (GetWindowLongW(view.Grid().Handle(), GWL_STYLE) & WS_VISIBLE) != 0;
}

// Reads the record as raw wide characters, at most 511 of them, and drops the line breaks at its
// end. A file that cannot be opened gives an empty text, which matches no expected command.
std::wstring ReadRecord(const std::wstring& path)
{
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return std::wstring();
    wchar_t buffer[512] = {};
    size_t n = fread(buffer, sizeof(wchar_t), 511, file);
    fclose(file);
    std::wstring text(buffer, n);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
        text.pop_back();
    return text;
}

TEST_F(WinApps, ViewListsTheAppsAndRemovesOneThroughPowerShell)
{
    // The stand-in at the place the view runs PowerShell from.
    const std::wstring powershell = PowerShellPath();
    ASSERT_FALSE(powershell.empty());
    // The target folder is the path up to its last backslash, created with any parents it needs.
    SHCreateDirectoryExW(nullptr, powershell.substr(0, powershell.rfind(L'\\')).c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(L"C:\\testdata\\PowerShell.exe", powershell.c_str(), FALSE)) << "stand-in not copied";
    const std::wstring record = L"C:\\tests\\powershell-record.txt";
    SetEnvironmentVariableW(L"KAJU_POWERSHELL_RECORD", record.c_str());
    // A record from an earlier run would spoil the later check that nothing was started for a
    // refused name.
    DeleteFileW(record.c_str());

    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    ui::DpiFactor = ui::ComputeDpiFactor();
    ViewHost host;
    // The installed-programs view is loading too: its count must survive
    // the apps loader's end.
    InterlockedIncrement(&ListLoadingInProgress);
    CDlgWinApps view;
    ASSERT_TRUE(view.CreateTool(host.frame, 0));
    ShowWindow(view.Handle(), SW_SHOW);
    // The grid alone is not enough: the status text is read next, so the wait lasts until both are
    // there.
    ASSERT_TRUE(host.PumpUntil([&] { return GridShown(view) && !view.StatusText().empty(); }))
        << "the list was never shown";
    // Of the seven packages made, kFramework and kStore are filtered out and kSecHealth is not
    // loaded.
    EXPECT_EQ(view.StatusText(), L"Total Apps: 4");
    // The count was raised to 1 above; the view's own load may add to it but has to take off
    // exactly what it added.
    EXPECT_EQ(ListLoadingInProgress, 1) << "the other view's load is no longer counted";
    InterlockedDecrement(&ListLoadingInProgress);
    std::map<std::wstring, const WinAppRow*> rows;
    // These pointers lead into the view's own rows and are used only before the uninstall below,
    // whose reload may replace them.
    for (size_t i = 0; i < view.RowCount(); ++i)
        rows[view.Row(i).fullName] = &view.Row(i);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[kNotes]->logoPath, PackageFolder(kNotes) + L"\\Assets\\Logo.scale-200.png");
    EXPECT_EQ(rows[kPaint]->logoPath, L"") << "default icon for an unreadable logo";
    // The extension has an Executable and a capability count of 5, so the refusal comes from its
    // being an extension.
    EXPECT_FALSE(CanRunWinApp(*rows[kExtension])) << "an Edge extension cannot be run";
    EXPECT_TRUE(CanRunWinApp(*rows[kNotes]));
    EXPECT_EQ(view.Grid().GetRow(0).at(0), L"Contoso Blocker") << "sorted by name";
    EXPECT_EQ(view.Grid().GetRow(0).at(2), ShownInstallDate(view.Row(0).installDate)) << "the user's short date";
    // Every column header shows whole ("Si...", "Versi..." were cut).
    HWND list = view.Grid().Handle();
    HWND header = ListView_GetHeader(list);
    for (int c = 0; c < Header_GetItemCount(header); ++c)
        EXPECT_GE(ListView_GetColumnWidth(list, c), ui::HeaderTextWidth(list, c)) << "column " << c;

    // A name that no package can have never reaches PowerShell.
    EXPECT_FALSE(RemoveWinAppPackage(nullptr, kQuoted));
    // The record was deleted at the start, so its absence shows that no command was run.
    EXPECT_EQ(GetFileAttributesW(record.c_str()), INVALID_FILE_ATTRIBUTES) << "PowerShell ran for a refused name";

    // Direct removal ("Disable scan after uninstall"), then the list reloads.
    WriteSettingDword(L"Uninstaller", L"Disable scan after uninstall", 1);
    // The row is searched by its name, so the test does not depend on the sort position of the
    // notes package.
    int notesRow = -1;
    for (int i = 0; i < static_cast<int>(view.RowCount()); ++i)
        if (view.Grid().GetRow(i).at(0) == L"Contoso Notes")
            notesRow = i;
    ASSERT_GE(notesRow, 0);
    view.Grid().SetItemState(notesRow, LVIS_SELECTED, LVIS_SELECTED);
    view.OnUninstall();
    // The record is read without pumping messages first, so OnUninstall has to return only after
    // the started process has written it.
    EXPECT_EQ(ReadRecord(record), L"remove-appxpackage 'Contoso.Notes_1.2.3.0_x86__8wekyb3d8bbwe'");
    // The package's registry key is still there, so the reload ends with four rows again. The row
    // count alone could be met by the old list, hence the check of WinAppsLoading.
    ASSERT_TRUE(host.PumpUntil([&] { return WinAppsLoading == 0 && view.RowCount() == 4 &&
                                            GridShown(view); }))
        << "the list was not reloaded";
    EXPECT_EQ(ListLoadingInProgress, 0);
    EXPECT_EQ(view.Grid().GetItemCount(), 4);
    view.Destroy();
}

// The grid orders sizes by their bytes and dates by their day, not by the
// texts shown ("1.17 KB" before "915 bytes", "01.02.2027" before
// "19.12.2026" as texts).
TEST(WinAppRows, SizesSortByBytesAndDatesByDay)
{
    // Column 0 compares names, 1 sizes and 2 dates. 5u << 20 is 5242880 bytes against 921600 for
    // 900u << 10. An empty date comes before any day. "Zeta" after "alpha" needs a comparison that
    // ignores case, as Z has the lower character code. Equal sizes give 0 although the names
    // differ, so the name does not break ties.
    struct Case {
        int column;
        ULONGLONG sizeA, sizeB;
        const wchar_t *dateA, *dateB, *nameA, *nameB;
        int expected;   // sign of a against b
    } const cases[] = {
        {1, 915, 1200, L"", L"", L"a", L"b", -1},
        {1, 2048, 2048, L"", L"", L"a", L"b", 0},
        {1, 5u << 20, 900u << 10, L"", L"", L"a", L"b", 1},
        {2, 0, 0, L"19.12.2026", L" 1. 2.2027", L"a", L"b", -1},
        {2, 0, 0, L" 3.11.2026", L"19. 4.2026", L"a", L"b", 1},
        {2, 0, 0, L"", L" 1. 1.2000", L"a", L"b", -1},
        {0, 0, 0, L"", L"", L"Zeta", L"alpha", 1},
        {0, 0, 0, L"", L"", L"Notes", L"Notes", 0},
    };
    for (const Case &c : cases) {
        WinAppRow a, b;
        a.size = c.sizeA;
        b.size = c.sizeB;
        a.installDate = c.dateA;
        b.installDate = c.dateB;
        a.displayName = c.nameA;
        b.displayName = c.nameB;
        const int got = CompareWinAppRows(a, b, c.column);
        // Reduced to -1, 0 or 1, because a comparison may return any positive or negative number.
        EXPECT_EQ((got > 0) - (got < 0), c.expected)
            << "column " << c.column << ": " << c.sizeA << "/" << c.sizeB << " " << testing::PrintToString(a.installDate)
            << "/" << testing::PrintToString(b.installDate) << " " << testing::PrintToString(a.displayName) << "/"
            << testing::PrintToString(b.displayName);
    }
}

// The texts of a popup menu's items, submenus' items included, in order.
void MenuTexts(HMENU menu, std::vector<std::wstring>& out)
{
    // The count is -1 for an invalid menu, so the loop then does nothing.
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = L"";
        GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        // Separators have no text and are left out.
        if (text[0])
            out.push_back(text);
        // A submenu's items follow its own caption directly, and out is only added to, never
        // cleared.
        if (HMENU sub = GetSubMenu(menu, i))
            MenuTexts(sub, out);
    }
}

// The mask drops flags such as those for images and leaves left, right or centre.
int ColumnFormat(HWND list, int column)
{
    LVCOLUMNW c = {};
    c.mask = LVCF_FMT;
    ListView_GetColumn(list, column, &c);
    return c.fmt & LVCFMT_JUSTIFYMASK;
}

std::wstring ColumnCaption(HWND list, int column)
{
    wchar_t text[128] = L"";
    LVCOLUMNW c = {};
    c.mask = LVCF_TEXT;
    c.pszText = text;
    c.cchTextMax = 128;
    ListView_GetColumn(list, column, &c);
    return text;
}

// Only a row with both states counts; -1 means that there is none.
int FocusedRow(HWND list)
{
    return ListView_GetNextItem(list, -1, LVNI_FOCUSED | LVNI_SELECTED);
}

// The list view notifies its parent inside this call, so a jump away from a group row is done when
// it returns, with no messages pumped.
void Focus(HWND list, int row)
{
    ListView_SetItemState(list, row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
}

// The layout the user left (hidden column, width, alignment, order) comes
// back in the next view; captions follow the language, the header menu too;
// rows grouped by a column sit under "<text>: <count>" rows that the focus
// passes over.
TEST_F(WinApps, ViewKeepsItsLayoutSpeaksTheLanguageAndGroupsRows)
{
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    ui::DpiFactor = ui::ComputeDpiFactor();
    // A layout or a pending reset left by an earlier run would change the first view's widths and
    // captions, so both are cleared.
    RegDeleteTreeW(HKEY_CURRENT_USER, WinAppsGridLayoutKey);
    DeleteSettingValues(L"View\\", L"ResDetailsView");
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring german = std::wstring(temp) + L"deutsch.ini", french = std::wstring(temp) + L"francais.ini";
    // There is deliberately no entry for the Version column or "Remove This Column": the checks
    // below expect the English text for them.
    const wchar_t* germanTexts[][2] = {{L"17821", L"Bezeichnung"}, {L"151", L"Groesse"}, {L"15054", L"Spalten"},
                                       {L"15060", L"Optimale Breite"}, {L"15059", L"Rechts"}};
    for (const auto& text : germanTexts)
        WritePrivateProfileStringW(L"Texte", text[0], text[1], german.c_str());
    WritePrivateProfileStringW(L"Texte", L"17821", L"Nom", french.c_str());
    // The views get pointers to these stores, so the stores are declared outside the blocks and
    // live longer than each view.
    CIniData germanStore, frenchStore;
    germanStore.LoadFile(german.c_str());
    frenchStore.LoadFile(french.c_str());
    // The setting decides whether local texts are used at all; the texts themselves come from the
    // store set in m_pLangTexts.
    ASSERT_TRUE(WriteGeneralString(L"Language file", L"deutsch.ini"));

    ViewHost host;
    {
        CDlgWinApps view;
        view.m_pLangTexts = &germanStore;
        ASSERT_TRUE(view.CreateTool(host.frame, 0));
        ASSERT_TRUE(host.PumpUntil([&] { return GridShown(view) && !view.StatusText().empty(); }));
        HWND list = view.Grid().Handle();
        EXPECT_EQ(L"Bezeichnung", ColumnCaption(list, 0)) << "local captions after the load";
        EXPECT_EQ(L"Groesse", ColumnCaption(list, 1));
        EXPECT_EQ(L"Version", ColumnCaption(list, 3)) << "no text in the file: the English one";

        // The caller owns the menu. Its texts are copied before it is destroyed, so the checks can
        // follow afterwards.
        HMENU menu = view.GridWindow().BuildColumnMenu(3);
        std::vector<std::wstring> texts;
        MenuTexts(menu, texts);
        DestroyMenu(menu);
        for (const wchar_t* expected : {L"Spalten", L"Optimale Breite", L"Rechts", L"Groesse", L"Remove This Column"})
            EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end())
                << "a text is missing from the header menu";

        // The user hides Size, right-aligns Version, widens Name and swaps
        // the last two columns.
        view.GridWindow().RunColumnMenuCommand(CWinAppsReportGridWnd::ID_COLUMN_SHOWN + 1, 3);
        // The command id is a base plus the column index, here 1 for Size. A hidden column stays
        // in the list with width 0, so the other indexes do not move.
        EXPECT_EQ(0, ListView_GetColumnWidth(list, 1));
        // The alignment is part of the command id, and the second argument names the column it
        // applies to.
        view.GridWindow().RunColumnMenuCommand(CWinAppsReportGridWnd::ID_ALIGN + LVCFMT_RIGHT, 3);
        EXPECT_EQ(LVCFMT_RIGHT, ColumnFormat(list, 3));
        ListView_SetColumnWidth(list, 0, 333);
        // Each place in the array holds the index of the column shown there: column 5 now stands
        // at position 4 and column 4 at position 5.
        int order[] = {0, 1, 2, 3, 5, 4};
        ListView_SetColumnOrderArray(list, 6, order);

        // Grouped by Publisher: "Contoso Ltd" holds two apps.
        view.GroupByColumn(4);
        std::vector<int> groupRows;
        for (int i = 0; i < ListView_GetItemCount(list); ++i)
            if (view.IsGroupRow(i))
                groupRows.push_back(i);
        // The four listed apps have three different publishers, counting the empty one of kPaint.
        ASSERT_GE(groupRows.size(), 2u);
        EXPECT_EQ(0, groupRows[0]);
        // RowCount counts apps alone, while the list also holds the group rows, so list indexes
        // and app indexes differ while rows are grouped.
        EXPECT_EQ(ListView_GetItemCount(list), static_cast<int>(view.RowCount() + groupRows.size()));
        bool contoso = false;
        for (int row : groupRows)
            contoso = contoso || view.Grid().GetRow(row).at(0) == L"Contoso Ltd: 2";
        EXPECT_TRUE(contoso) << "no group row \"Contoso Ltd: 2\"";
        // Focus passes over a group row the way it travels.
        const int second = groupRows[1];
        // Starting on the app row above, focusing the group row moves on to second + 1. From there
        // the same request comes from below and ends at second - 1.
        Focus(list, second - 1);
        Focus(list, second);
        EXPECT_EQ(second + 1, FocusedRow(list)) << "downwards";
        Focus(list, second);
        EXPECT_EQ(second - 1, FocusedRow(list)) << "upwards";
        // Grouping again fills the list anew and leaves no selection, so the focus on row 0 has no
        // direction to travel in.
        view.GroupByColumn(4);
        Focus(list, 0);
        EXPECT_EQ(-1, FocusedRow(list)) << "no selection before: none after";
        view.GroupByColumn(-1);
        for (int i = 0; i < ListView_GetItemCount(list); ++i)
            EXPECT_FALSE(view.IsGroupRow(i)) << "row " << i << " after ungrouping";

        // A language change renames the columns.
        view.m_pLangTexts = &frenchStore;
        // Changing the pointer alone has no effect on the columns shown; this call puts the new
        // texts into them.
        view.ReloadTexts();
        EXPECT_EQ(L"Nom", ColumnCaption(list, 0));
        view.Destroy();
    }
    HKEY saved = nullptr;
    // The view was destroyed just before, so its layout must have been written by then.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, WinAppsGridLayoutKey, 0, KEY_READ, &saved))
        << "no layout saved under WindowsAppsReportGridSettings";
    RegCloseKey(saved);

    // The next view, in English, shows the grid as the user left it.
    ASSERT_TRUE(WriteGeneralString(L"Language file", L"english.ini"));
    {
        CDlgWinApps view;
        // The German store is set on purpose: with english.ini chosen the view has to ignore it.
        view.m_pLangTexts = &germanStore;
        ASSERT_TRUE(view.CreateTool(host.frame, 0));
        ASSERT_TRUE(host.PumpUntil([&] { return GridShown(view) && !view.StatusText().empty(); }));
        HWND list = view.Grid().Handle();
        EXPECT_EQ(L"Name", ColumnCaption(list, 0)) << "english.ini keeps the English captions";
        EXPECT_EQ(0, ListView_GetColumnWidth(list, 1)) << "Size stays hidden";
        EXPECT_EQ(333, ListView_GetColumnWidth(list, 0));
        EXPECT_EQ(LVCFMT_RIGHT, ColumnFormat(list, 3));
        int order[6] = {};
        ListView_GetColumnOrderArray(list, 6, order);
        // Position 4 holds column 5 and position 5 holds column 4, the swap made in the first
        // view.
        EXPECT_EQ(5, order[4]);
        EXPECT_EQ(4, order[5]);
        view.Destroy();
    }

    // A pending reset of the grid layouts: what the user changes now is not
    // stored, the earlier layout stays.
    ASSERT_TRUE(WriteSettingDword(L"View\\", L"ResDetailsView", 1));
    // The first pass changes the width to 222 while the reset is pending, and its view must not
    // store that. The second pass opens a view with the setting gone and has to find the 333
    // stored earlier.
    for (int pass = 0; pass < 2; ++pass) {
        CDlgWinApps view;
        ASSERT_TRUE(view.CreateTool(host.frame, 0));
        ASSERT_TRUE(host.PumpUntil([&] { return GridShown(view) && !view.StatusText().empty(); }));
        HWND list = view.Grid().Handle();
        if (pass == 0) {
            ListView_SetColumnWidth(list, 0, 222);
        } else {
            EXPECT_EQ(333, ListView_GetColumnWidth(list, 0)) << "the layout was stored while a reset was pending";
        }
        view.Destroy();
        // Deleted only after Destroy, because the setting has to be there at the moment the view
        // would store its layout.
        DeleteSettingValues(L"View\\", L"ResDetailsView");
    }
    // Layout, language setting and both files are removed so that later views start from their
    // defaults.
    RegDeleteTreeW(HKEY_CURRENT_USER, WinAppsGridLayoutKey);
    DeleteSettingValues(L"General\\", L"Language file");
    DeleteFileW(german.c_str());
    DeleteFileW(french.c_str());
}

} // namespace
