// The installed-programs view's rules without a window: visibility, search,
// related programs, Change-or-Repair, Forced MSI, openable links, the text
// and HTML exports byte for byte, the refresher and the Uninstall-key watcher.
#include "inventory/InstalledPrograms.h"
#include "inventory/ProgramListExport.h"
#include "inventory/ProgramListRules.h"
#include "inventory/ProgramRows.h"
#include "inventory/ProgramsRefresh.h"
#include "inventory/InventorySignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Checks the view's rules by feeding hand-built records and tables to free functions, and the
// refresh code by running it on real threads, events and registry keys. The helpers here build
// records, tables and expected markup, while lists and row containers work with pointers to
// records that the test itself owns. The refresh tests share two process-wide events, so they
// reset them before starting a thread. That thread ends when the stop event is set and is joined
// before the data it uses goes away. Counts of reloads are compared after polling, since the loop
// runs on its own thread.
CInstalledAppData Program(const wchar_t* name, const wchar_t* folder, const wchar_t* command = L"")
{
    CInstalledAppData record;
    record.m_strDisplayName = name;
    record.m_strInstallLocation = folder;
    record.m_strUninstallString = command;
    return record;
}

// Makes wide text printable in a failure message: characters of 128 and above become a question
// mark, so the result is for reading and not for comparing.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// Returns the names in the order FindRelatedPrograms gives them, so the comparisons in the tests
// also fix that order. The casts are needed because the list holds non-const pointers while the
// test cases are const.
std::vector<std::wstring> RelatedNames(const CInstalledAppData& program, const std::vector<CInstalledAppData>& others)
{
    InstalledProgramList list;
    // The program itself goes into the list too, as it would in the real view. An expected result
    // without its name therefore also shows that a program is not related to itself.
    list.push_back(const_cast<CInstalledAppData*>(&program));
    for (const CInstalledAppData& other : others)
        list.push_back(const_cast<CInstalledAppData*>(&other));
    std::vector<std::wstring> names;
    for (const CInstalledAppData* related : FindRelatedPrograms(program, list))
        names.push_back(related->m_strDisplayName);
    return names;
}

} // namespace

TEST(ProgramListRules, VisibilityFollowsBothSettings)
{
    CInstalledAppData component = Program(L"Part", L"");
    component.m_bSystemComponent = TRUE;
    CInstalledAppData update = Program(L"KB1", L"");
    update.m_bSystemUpdate = TRUE;
    CInstalledAppData plain = Program(L"Plain", L"");
    // The second argument governs system updates and the third system components. Each flagged
    // record is tried with its own setting off and the other on, then the reverse, so swapped
    // arguments would fail here.
    EXPECT_FALSE(IsProgramVisible(component, 1, 0));
    EXPECT_TRUE(IsProgramVisible(component, 0, 1));
    EXPECT_FALSE(IsProgramVisible(update, 0, 1));
    EXPECT_TRUE(IsProgramVisible(update, 1, 0));
    // A record with neither flag shows even when both settings are off.
    EXPECT_TRUE(IsProgramVisible(plain, 0, 0));
}

TEST(ProgramListRules, SearchByNameOrCompanyIgnoresCase)
{
    CInstalledAppData record = Program(L"Kaju Fixture Tool", L"");
    record.m_strPublisher = L"Fixtures Ltd";
    CInstalledAppData nameless = Program(L"No Company", L"");
    // The last argument picks the searched text: 0 is the name, 1 the company. The match may start
    // anywhere and run across a space, as "fixture t" does inside "Kaju Fixture Tool".
    EXPECT_TRUE(MatchesProgramSearch(record, L"fixture t", 0));
    EXPECT_FALSE(MatchesProgramSearch(record, L"ltd", 0));
    EXPECT_TRUE(MatchesProgramSearch(record, L"LTD", 1));
    // The company is empty here, so "c" finds nothing, although the display name holds that
    // letter. A company search does not fall back to the name.
    EXPECT_FALSE(MatchesProgramSearch(nameless, L"c", 1));
    // An empty search text matches even an empty company, so clearing the search box hides no
    // record.
    EXPECT_TRUE(MatchesProgramSearch(nameless, L"", 1));
    // The label begins with a space. A count of 1 takes the singular word, and 0 takes the plural.
    EXPECT_EQ(FoundLabelText(1, L"Found", L"program", L"programs"), L" Found 1 program");
    EXPECT_EQ(FoundLabelText(0, L"Found", L"program", L"programs"), L" Found 0 programs");
}

TEST(ProgramListRules, RelatedProgramsShareTheFolder)
{
    struct Case
    {
        const char* what;
        CInstalledAppData program;
        std::vector<CInstalledAppData> others;
        // An empty list means that no program may be reported.
        std::vector<std::wstring> related;
    } cases[] = {
        {"a program in a subfolder is related",
         Program(L"Suite", L"C:\\Program Files\\Suite"),
         {Program(L"Suite Addon", L"C:\\Program Files\\Suite\\Addon")},
         {L"Suite Addon"}},
        {"a sibling folder starting with the same letters is not",
         Program(L"Suite", L"C:\\Program Files\\Suite"),
         {Program(L"Suite Two", L"C:\\Program Files\\SuiteTwo")},
         {}},
        {"one folder with and one without a trailing backslash",
         Program(L"Alpha", L"C:\\Apps\\Shared\\"),
         {Program(L"Beta", L"c:\\apps\\shared")},
         {L"Beta"}},
        {"the same name is never related",
         Program(L"Alpha", L"C:\\Apps\\Shared"),
         {Program(L"ALPHA", L"C:\\Apps\\Shared")},
         {}},
        {"a folderless program whose command lives in the folder",
         Program(L"Main", L"C:\\Apps\\Main"),
         {Program(L"Helper", L"", L"C:\\Apps\\Main\\helper\\remove.exe /S")},
         {L"Helper"}},
        {"no folder: the commands' folders are compared",
         Program(L"One", L"", L"C:\\Tools\\Kit\\uninst1.exe /S"),
         {Program(L"Two", L"", L"C:\\Tools\\Kit\\uninst2.exe"), Program(L"Three", L"", L"C:\\Other\\u.exe")},
         {L"Two"}},
        {"a browser's web app never asks",
         Program(L"Web App", L"", L"\"C:\\Browser\\browser.exe\" --uninstall-app-id=abc --profile-directory=D"),
         {Program(L"Browser", L"", L"\"C:\\Browser\\setup.exe\" --uninstall")},
         {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RelatedNames(c.program, c.others), c.related) << c.what;
}

TEST(ProgramListRules, SteamGamesAreNotRelatedByTheirCommand)
{
    wchar_t programFiles[MAX_PATH] = L"";
    // The path is built from the environment because the Program Files folder differs between
    // machines, and the rule has to recognise the client at its place on this one.
    GetEnvironmentVariableW(L"ProgramFiles", programFiles, MAX_PATH);
    const std::wstring steam = std::wstring(L"\"") + programFiles + L"\\Steam\\steam.exe\" steam://uninstall/1";
    CInstalledAppData game = Program(L"Game One", L"", steam.c_str());
    // Both games carry the very same command. By the rule for programs without a folder they would
    // share the command's folder, so an empty result shows that this client is exempt.
    std::vector<CInstalledAppData> others = {Program(L"Game Two", L"", steam.c_str())};
    EXPECT_TRUE(RelatedNames(game, others).empty());
}

TEST(ProgramListRules, ModifyButtonsForAModifyPath)
{
    struct
    {
        // For a program that is not a Windows Installer product, a non-empty modify path is
        // enough. For an installer product the command must carry /I or /i: /X removes the product
        // and so offers nothing to change, and a text as short as "short" must simply give false.
        BOOL installer;
        const wchar_t* modifyPath;
        bool wanted;
    } cases[] = {
        {FALSE, L"", false},
        {FALSE, L"C:\\Tool\\setup.exe /modify", true},
        {TRUE, L"MsiExec.exe /I{6B1F3C52-8D4E-4A7B-9C21-5E0F7A3D2B19}", true},
        {TRUE, L"MsiExec.exe /i{6B1F3C52-8D4E-4A7B-9C21-5E0F7A3D2B19}", true},
        {TRUE, L"MsiExec.exe /X{6B1F3C52-8D4E-4A7B-9C21-5E0F7A3D2B19}", false},
        {TRUE, L"short", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WantsModifyButtons(c.installer, c.modifyPath), c.wanted) << Narrow(c.modifyPath);
}

TEST(ProgramListRules, ForcedMsiUninstallTurnsEveryInstallSwitch)
{
    // Both /I switches in one command are turned, not just the first. The match is case-sensitive:
    // the next line expects a lower-case /i to come back unchanged, unlike the modify rule, which
    // accepts either case.
    EXPECT_EQ(ForcedMsiCommand(L"MsiExec.exe /I{ABC} /I{DEF}"), L"MsiExec.exe /X{ABC} /X{DEF}");
    EXPECT_EQ(ForcedMsiCommand(L"MsiExec.exe /i{ABC}"), L"MsiExec.exe /i{ABC}");
}

TEST(ProgramListRules, OnlyHttpAndHttpsLinksOpen)
{
    struct
    {
        const wchar_t* text;
        const wchar_t* opened; // null: refused
    } cases[] = {
        {L"https://example.invalid/help", L"https://example.invalid/help"},
        {L"HTTP://example.invalid/", L"HTTP://example.invalid/"},
        {L"www.example.invalid", L"http://www.example.invalid"},
        {L"javascript:alert(1)", nullptr},
        {L"file:///C:/Windows/system32/calc.exe", nullptr},
        {L"C:\\Windows\\system32\\calc.exe", nullptr},
        {L"http:calc.exe", nullptr},
        {L"ms-settings:privacy", nullptr},
        {L"https://example.invalid/\" onclick=\"x", nullptr},
        {L"", nullptr},
    };
    for (const auto& c : cases) {
        std::wstring out;
        EXPECT_EQ(ToOpenableWebLink(c.text, out), c.opened != nullptr) << Narrow(c.text);
        // The output text is compared only for accepted links; what it holds after a refusal is
        // left open.
        if (c.opened) {
            EXPECT_EQ(out, c.opened);
        }
    }
}

TEST(ProgramListRules, OnlyExistingFoldersOpen)
{
    wchar_t windows[MAX_PATH] = L"";
    GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_TRUE(IsOpenableFolder(windows));
    // The path exists but names a file, so a mere check for existence would not be enough. An
    // empty path must be refused as well.
    EXPECT_FALSE(IsOpenableFolder(std::wstring(windows) + L"\\notepad.exe"));
    EXPECT_FALSE(IsOpenableFolder(L"C:\\No Such Folder\\Here"));
    EXPECT_FALSE(IsOpenableFolder(L""));
}

// --- Exports ------------------------------------------------------------------------

namespace {

// The rows are chosen for their edge cases: an empty company, an empty version, a web address
// without a scheme, the characters that HTML must escape, and a link that may not become
// clickable. The text and HTML tests both use this table, so a change here needs new expected
// texts in both.
ProgramExportTable ListTable()
{
    ProgramExportTable table;
    table.columns = {{L"Application"}, {L"Version"}, {L"Company"}, {L"Web Site"}};
    table.rows = {{{L"Kaju Fixture"}, {L"2.5.1"}, {L""}, {L"www.example.invalid"}},
                  {{L"A <b>&\"q\""}, {L""}, {L"Co"}, {L"javascript:alert(1)"}}};
    return table;
}

// Returns a marker text instead of failing, so that a comparison in the test prints why there was
// nothing to read. At most 65536 bytes are read; a larger export would be cut off and compare as
// different.
std::wstring ReadUtf16File(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return L"<missing>";
    std::string bytes(1 << 16, '\0');
    DWORD read = 0;
    ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    // FF FE is the byte order mark of little-endian UTF-16, the form wchar_t has on Windows. The
    // size test comes first because the two bytes may not exist in an empty file.
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE')
        return L"<no byte order mark>";
    // The mark itself is skipped, and the byte count is halved to give characters: 10 bytes in the
    // file are 2 for the mark and 4 characters.
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
}

// Ends with the opening tag of the title paragraph, because Head puts the title directly after it.
// The tabs and line breaks are part of the expected bytes.
const std::wstring Style =
    L"<style type=\"text/css\">\r\n.doctitle{font: bold 14pt \"Arial\";color:#000000;}"
    L"\r\n\t\t\t\t\t\t\t.subtitle{font: bold 10pt \"Arial\";color:#000000;}"
    L"\r\n\t\t\t\t\t\t\t.header{font: bold 11pt \"Tahoma\";color:#FFFFFF;background-color:#5F9DD8;}"
    L"\r\n\t\t\t\t\t\t\t.row{font: 10pt \"Tahoma\";color:#000000;}"
    L"\r\n\t\t\t\t\t\t\t.evenrow{font: 10pt \"Tahoma\";color:#000000;background-color:#D5E6F5;}"
    L"\r\n\t\t\t\t\t\t\t</style></head>\r\n<body>\r\n<p class=\"doctitle\">";

// The title appears twice, in the title element and in the heading, and must be passed in already
// escaped. The words "Exported by" and the date are fixed here and have to equal what the tests
// hand to BuildHtmlExport.
std::wstring Head(const std::wstring& title)
{
    return L"<html><META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n<head>\r\n<title>" +
           title + L"</title>\r\n" + Style + title + L"</p>\r\n<p class=\"subtitle\">\r\nExported by <a href=\"" +
           ExportMakerAddress + L"\">Kaju Uninstaller</a><br>17.12.2026 10:00</p>\r\n"
           L"<table border=\"0\" cellpadding=\"5\" cellspacing=\"1\">\r\n";
}

} // namespace

TEST(ProgramListExport, TextExportIsTabSeparatedUtf16WithByteOrderMark)
{
    const std::wstring path = L"C:\\export-list.txt";
    // An assertion, because reading the file back means nothing if it was not written.
    ASSERT_TRUE(WriteProgramExportFile(path, BuildTextExport(ListTable())));
    // A tab follows each cell, the last one included, so lines end in a tab and a line break. An
    // empty company shows as two tabs in a row, and markup characters stay as they are because
    // plain text needs no escaping.
    EXPECT_EQ(ReadUtf16File(path), L"Application\tVersion\tCompany\tWeb Site\t\r\n"
                                   L"Kaju Fixture\t2.5.1\t\twww.example.invalid\t\r\n"
                                   L"A <b>&\"q\"\t\tCo\tjavascript:alert(1)\t\r\n");
    DeleteFileW(path.c_str());
}

TEST(ProgramListExport, HtmlOfTheListEscapesTextsAndLinksOnlyWebAddresses)
{
    // Guards the expected text itself: an edit that changes its length is reported here, before
    // the long comparison below fails with less to go on.
    ASSERT_EQ(Style.size(), 395u);
    const std::wstring html = BuildHtmlExport(ListTable(), L"All Programs List - 2 programs", L"Exported by",
                                              L"17.12.2026 10:00");
    const std::wstring expected =
        Head(L"All Programs List - 2 programs") +
        L"<tr class=\"header\"><td>Application</td><td>Version</td><td>Company</td><td>Web Site</td>\r\n"
        L"<tr class =\"evenrow\"><td>Kaju Fixture</td><td>2.5.1</td><td>&nbsp;</td>"
        L"<td> <a href=\"http://www.example.invalid\">http://www.example.invalid</a></td></tr>\r\n"
        L"<tr class =\"row\"><td>A &lt;b&gt;&amp;&quot;q&quot;</td><td>&nbsp;</td><td>Co</td>"
        L"<td>javascript:alert(1)</td></tr>\r\n"
        L"</table></body></html>";
    EXPECT_EQ(html, expected);
}

TEST(ProgramListExport, HtmlOfTheGridCarriesAlignments)
{
    ProgramExportTable table;
    // Switches to the grid's form: col elements with widths come before the header, and cells
    // carry a text-align style. The list's form has neither.
    table.details = true;
    table.columns = {{L"Application", ExportAlign::Left}, {L"Size", ExportAlign::Right}, {L"Type", ExportAlign::Center}};
    // The address stands in a column called "Type", so a cell becomes a link because of its
    // content and not because of its column's title. The link must keep the cell's alignment.
    table.rows = {{{L"Tool", ExportAlign::Left}, {L"2.00 MB", ExportAlign::Right}, {L"https://x.invalid/a", ExportAlign::Center}}};
    const std::wstring html = BuildHtmlExport(table, L"T <1>", L"Exported by", L"17.12.2026 10:00");
    const std::wstring expected =
        Head(L"T &lt;1&gt;") +
        L"<col width=\"370\"> <col width=\"80\"> <col width=\"120\"><tr class=\"header\">"
        L"<td style=\"text-align:left\">Application</td><td style=\"text-align:right\">Size</td>"
        L"<td style=\"text-align:center\">Type</td></tr>\r\n"
        L"<tr class =\"evenrow\"><td style=\"text-align:left\">Tool</td><td style=\"text-align:right\">2.00 MB</td>"
        L"<td style=\"text-align:center\"> <a href=\"https://x.invalid/a\">https://x.invalid/a</a></td></tr>\r\n"
        L"</table></body></html>";
    EXPECT_EQ(html, expected);
}

// --- Refresh ------------------------------------------------------------------------

namespace {

// Owns the stop event and the thread, so that a test which leaves early through a failed assertion
// still ends its thread. Destroying a std::thread that is still joinable would terminate the whole
// process.
struct RefreshLoop
{
    // Manual-reset, so once set it stays set and the loop sees it at whichever wait it reaches
    // next.
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread thread;
    ~RefreshLoop()
    {
        // The order matters: join would wait forever without the stop signal, and the event may be
        // closed only when the thread no longer waits on it. A test that has already joined skips
        // the join.
        SetEvent(stop);
        if (thread.joinable())
            thread.join();
        CloseHandle(stop);
    }
};

// Waits (bounded) until the condition holds; the bound only keeps a broken
// build from hanging the suite.
template <typename Condition> bool WaitFor(Condition condition, DWORD boundMs = 20000)
{
    const ULONGLONG end = GetTickCount64() + boundMs;
    // The condition is tried before the clock is looked at, so one that already holds succeeds at
    // once. Time spent inside the condition counts towards the bound but is not interrupted by it.
    while (!condition()) {
        if (GetTickCount64() > end)
            return false;
        Sleep(10);
    }
    return true;
}

} // namespace

TEST(ProgramsRefresh, ChangesDuringAReloadGiveExactlyOneMoreReload)
{
    // Both events belong to the whole process and may still be set by an earlier test, which would
    // cause a reload nobody asked for here.
    ResetEvent(ProgramsRefreshWanted);
    ResetEvent(ProgramsRefreshTrigger);
    std::atomic<int> reloads{0};
    // The two events make the timing certain: the first reload reports that it has begun, then
    // stays inside the callback until the test lets it go. Without them the later requests might
    // arrive before or after that reload.
    HANDLE inFirst = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE releaseFirst = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Declared after the counter and the handles, so it is destroyed before the counter and the
    // thread never touches a dead variable.
    RefreshLoop loop;
    loop.thread = std::thread([&] {
        RunRefreshLoop(loop.stop, [&] {
            // Only the first call blocks. Later calls just count, so the loop can go on freely.
            if (++reloads == 1) {
                SetEvent(inFirst);
                WaitForSingleObject(releaseFirst, INFINITE);
            }
            return true;
        });
    });
    RequestProgramsRefresh();
    ASSERT_EQ(WaitForSingleObject(inFirst, 20000), WAIT_OBJECT_0);
    // Two changes while the first reload runs.
    RequestProgramsRefresh();
    // The wish is an event and not a counter, so two requests leave it set just as one does. The
    // expected total is therefore 2: the reload that was running and one more for both changes.
    RequestProgramsRefresh();
    SetEvent(releaseFirst);
    // Waits for at least 2 instead of exactly 2, so that a surplus reload is reported by the final
    // count and not as a timeout.
    ASSERT_TRUE(WaitFor([&] { return reloads.load() >= 2; }));
    // Settled: nothing wanted, nothing triggered, no third reload pending.
    ASSERT_TRUE(WaitFor([&] {
        return WaitForSingleObject(ProgramsRefreshWanted, 0) == WAIT_TIMEOUT &&
               WaitForSingleObject(ProgramsRefreshTrigger, 0) == WAIT_TIMEOUT;
    }));
    // The thread is stopped and joined before the count is compared; after that no late reload can
    // change it. The handles are closed last because the callback uses them.
    SetEvent(loop.stop);
    loop.thread.join();
    EXPECT_EQ(reloads.load(), 2);
    CloseHandle(inFirst);
    CloseHandle(releaseFirst);
}

TEST(ProgramsRefresh, ATriggerAloneReloadsNothing)
{
    ResetEvent(ProgramsRefreshWanted);
    ResetEvent(ProgramsRefreshTrigger);
    std::atomic<int> reloads{0};
    RefreshLoop loop;
    // The comma expression counts the call and then returns true, which tells the loop that the
    // reload was done.
    loop.thread = std::thread([&] { RunRefreshLoop(loop.stop, [&] { return ++reloads, true; }); });
    SetEvent(ProgramsRefreshTrigger);
    // Waits until the bare trigger is gone before making a real request. Otherwise both could be
    // handled in one pass, and the test would not show that the first did nothing.
    ASSERT_TRUE(WaitFor([] { return WaitForSingleObject(ProgramsRefreshTrigger, 0) == WAIT_TIMEOUT; }));
    RequestProgramsRefresh();
    ASSERT_TRUE(WaitFor([&] { return reloads.load() == 1; }));
    SetEvent(loop.stop);
    loop.thread.join();
    // Exactly 1 belongs to the request. Had the bare trigger caused a reload as well, the count
    // would be 2.
    EXPECT_EQ(reloads.load(), 1);
}

TEST(ProgramsRefresh, ARefusedReloadStaysPendingUntilTheOtherLoadEnds)
{
    ResetEvent(ProgramsRefreshWanted);
    ResetEvent(ProgramsRefreshTrigger);
    std::atomic<bool> otherLoadRunning{true};
    std::atomic<int> refused{0}, reloads{0};
    RefreshLoop loop;
    loop.thread = std::thread([&] {
        // Returning false tells the loop that the reload was refused. It has to keep the wish and
        // call again by itself.
        RunRefreshLoop(loop.stop, [&] {
            if (otherLoadRunning) {
                ++refused;
                return false;
            }
            ++reloads;
            return true;
        });
    });
    RequestProgramsRefresh();
    // One request was made, so a second refusal can only come from the loop's own retry.
    ASSERT_TRUE(WaitFor([&] { return refused.load() >= 2; }));
    EXPECT_EQ(reloads.load(), 0);
    // No new request follows: the wish that was refused before must now lead to the one reload.
    otherLoadRunning = false;
    ASSERT_TRUE(WaitFor([&] { return reloads.load() == 1; }));
}

TEST(ProgramsRefresh, AChangeUnderTheUninstallKeyAsksForAReload)
{
    ResetEvent(ProgramsRefreshWanted);
    ResetEvent(ProgramsRefreshTrigger);
    RefreshLoop loop;
    loop.thread = std::thread([&] { RunUninstallKeyWatcher(loop.stop); });
    const std::wstring key = std::wstring(UninstallKeyPath) + L"\\Kaju Watched Program";
    // The watcher arms its notifications on its own thread: keep writing
    // until one is seen.
    ASSERT_TRUE(WaitFor([&] {
        HKEY created = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created, nullptr);
        // The tick count gives each round a new value to write, and the wait of up to 200 ms below
        // spaces the rounds out while the watcher gets ready.
        const DWORD tick = GetTickCount();
        RegSetValueExW(created, L"Tick", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&tick), sizeof(tick));
        RegCloseKey(created);
        return WaitForSingleObject(ProgramsRefreshWanted, 200) == WAIT_OBJECT_0;
    }));
    // The watcher sets the trigger just after the wish: wait for it.
    EXPECT_EQ(WaitForSingleObject(ProgramsRefreshTrigger, 10000), WAIT_OBJECT_0);
    // The watcher is still running, so this deletion may set the events once more. That is one
    // reason why the tests reset them at their start.
    RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

// A fresh profile has no per-user Uninstall key; the first program that
// installs for the user alone creates it, and the view must see that.
TEST(ProgramsRefresh, TheFirstPerUserProgramIsSeen)
{
    // Removes the whole per-user Uninstall key of the account running the test, with all its
    // entries, to reach the state of a fresh profile.
    RegDeleteTreeW(HKEY_CURRENT_USER, UninstallKeyPath);
    RegDeleteKeyW(HKEY_CURRENT_USER, UninstallKeyPath);
    HKEY probe = nullptr;
    // Proves that the key is really gone; if it were still there, the test would pass without
    // covering the missing-key case.
    ASSERT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, UninstallKeyPath, 0, KEY_READ, &probe), ERROR_SUCCESS);
    ResetEvent(ProgramsRefreshWanted);
    HANDLE armed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    RefreshLoop loop;
    loop.thread = std::thread([&] { RunUninstallKeyWatcher(loop.stop, armed); });
    // The watcher signals once it is watching. A change made earlier could be missed, and here a
    // single change has to be enough, unlike the repeated writes in the test above.
    ASSERT_EQ(WaitForSingleObject(armed, 20000), WAIT_OBJECT_0);
    CloseHandle(armed);

    const std::wstring key = std::wstring(UninstallKeyPath) + L"\\Kaju First Program";
    HKEY created = nullptr;
    // RegCreateKeyExW also creates missing parent keys, so this one call makes the Uninstall key
    // and the program's key below it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: 5 letters and a null are 6 characters of 2
    // bytes, which makes 12.
    RegSetValueExW(created, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"First"), 12);
    RegCloseKey(created);
    EXPECT_EQ(WaitForSingleObject(ProgramsRefreshWanted, 10000), WAIT_OBJECT_0);
    RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

// Versions order by their numbers part by part, not as text.
TEST(ProgramRows, VersionsSortByTheirNumbers)
{
    // As text, "10.0.1" would come before "9.8" and "1.10" before "1.9". "1.9" and "1.09" have
    // equal numbers and so keep the order in which they were appended, while "2.0 beta" follows
    // "2.0" although it was appended first. The empty version comes first.
    const wchar_t* versions[] = {L"10.0.1", L"9.8", L"1.10", L"1.9", L"", L"2.0 beta", L"2.0", L"1.09"};
    std::vector<CInstalledAppData> records(std::size(versions));
    CProgramRows rows;
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].m_strVersion = versions[i];
        // The rows keep the address of the record, so the vector gets its full size beforehand;
        // growing it later would move the records.
        rows.Append(&records[i]);
    }
    auto cell = [](const CInstalledAppData& r, int) { return r.m_strVersion; };
    rows.Sort(2, true, cell, CompareVersionTexts);
    std::vector<std::wstring> sorted;
    for (int i = 0; i < rows.Count(); ++i)
        sorted.push_back(rows.At(i)->m_strVersion);
    EXPECT_EQ(sorted, (std::vector<std::wstring>{L"", L"1.9", L"1.09", L"1.10", L"2.0", L"2.0 beta", L"9.8", L"10.0.1"}));
    rows.Sort(2, false, cell, CompareVersionTexts);
    EXPECT_EQ(rows.At(0)->m_strVersion, L"10.0.1");
    EXPECT_EQ(rows.At(rows.Count() - 1)->m_strVersion, L"");
}

// Dates show in the user's short date form and sort by day.
TEST(ProgramListRules, DatesShowInTheShortFormAndSortByDay)
{
    SYSTEMTIME day = {};
    day.wYear = 2026;
    day.wMonth = 12;
    day.wDay = 18;
    wchar_t expected[64] = L"";
    // The expected text comes from the same user locale as the shown one, so the test holds under
    // any regional setting.
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &day, nullptr, expected, 64);
    EXPECT_EQ(ShownInstallDate(L"18.12.2026"), expected);
    EXPECT_EQ(ShownInstallDate(L""), L"");
    // As plain text "31.12.2025" would sort after "01.01.2026". The keys put the year first and
    // then month and day, so 20251231 comes before 20260101.
    EXPECT_LT(InstallDateSortKey(L"31.12.2025"), InstallDateSortKey(L"01.01.2026"));
    EXPECT_EQ(InstallDateSortKey(L"18.12.2026"), L"20261218");
}

// The rows of a virtual list sort by their column's texts as a sortable list
// does, keep the order of equal texts, and find and lose their records.
TEST(ProgramRows, SortFindAndRemove)
{
    std::vector<CInstalledAppData> records(5);
    const wchar_t* names[] = {L"beta", L"Alpha", L"gamma", L"alpha", L"beta"};
    const wchar_t* sizes[] = {L"12.50 MB", L"2.00 MB", L"", L"100.00 MB", L"2.00 MB"};
    CProgramRows rows;
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].m_strDisplayName = names[i];
        records[i].m_strSize = sizes[i];
        rows.Append(&records[i]);
    }
    auto cell = [](const CInstalledAppData& r, int column) { return column == 0 ? r.m_strDisplayName : r.m_strSize; };
    // Turns the rows back into positions in the records vector by pointer difference, which makes
    // the two "beta" and the two "2.00 MB" records distinguishable.
    auto order = [&] {
        std::vector<int> out;
        for (int i = 0; i < rows.Count(); ++i)
            out.push_back(static_cast<int>(rows.At(i) - records.data()));
        return out;
    };
    // The cases run on the same rows, and each sort starts from the order the one before left
    // behind, so they cannot be reordered freely. After the second case record 4 stands before
    // record 1; both are "2.00 MB", and the third case therefore expects 4 before 1.
    struct
    {
        int column;
        bool ascending;
        std::vector<int> expected;
    } cases[] = {
        {0, true, {3, 1, 0, 4, 2}},  // the user's word order; the two "beta" keep theirs
        {0, false, {2, 0, 4, 1, 3}}, // equal texts keep their order descending too
        // Sizes by value, not as text ("100" after "12.5"); the two equal
        // sizes keep the order the last sort gave them.
        {1, true, {2, 4, 1, 0, 3}},
        {1, false, {3, 0, 4, 1, 2}},
    };
    for (const auto& c : cases) {
        rows.Sort(c.column, c.ascending, cell);
        EXPECT_EQ(order(), c.expected) << "column " << c.column << (c.ascending ? " ascending" : " descending");
    }
    // The last sort left the order 3, 0, 4, 1, 2, so record 0 is in row 1. Remove returns the row
    // it had, which tells a caller which line to update.
    EXPECT_EQ(rows.IndexOf(&records[0]), 1);
    EXPECT_EQ(rows.Remove(&records[0]), 1);
    EXPECT_EQ(rows.IndexOf(&records[0]), -1);
    EXPECT_EQ(rows.Remove(&records[0]), -1) << "a record without a row";
    EXPECT_EQ(rows.Count(), 4);
    // Four rows remain, so 4 is just past the end. An index out of range gives null on both sides.
    EXPECT_EQ(rows.At(4), nullptr);
    EXPECT_EQ(rows.At(-1), nullptr);
}
