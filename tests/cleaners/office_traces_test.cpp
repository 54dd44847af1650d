// The Microsoft Office traces cleaner rows against a seeded user hive and
// Recent folder: each row alone removes exactly its own lists and shortcuts.
#include "TracesTestSupport.h"
#include "cleaners/OfficeTraces.h"
#include "cleaners/TracesCheckStates.h"
#include <gtest/gtest.h>
#include <vector>

using namespace tracestest;

namespace {

// Both prefixes end in a backslash, so a version or key name is appended to them directly.
const std::wstring kOffice = L"Software\\Microsoft\\Office\\";
const std::wstring kFrontPage = L"Software\\Microsoft\\FrontPage\\Explorer\\FrontPage Explorer\\";

// A trace: a value (name given) or a key (name empty) that the seed writes.
struct Trace {
    std::wstring key;
    // When this is empty the trace stands for the whole key, and only the key's disappearance
    // counts as removal.
    std::wstring value;
};

// Gives the twelve list keys an application has from 14.0 on: two plain lists for each of three
// versions, plus three account lists for each of two. The 9.0 to 12.0 traces differ between
// applications, so Rows() spells them out.
std::vector<Trace> ModernLists(const std::wstring &app)
{
    std::vector<Trace> t;
    for (const wchar_t *v : {L"14.0\\", L"15.0\\", L"16.0\\"}) {
        t.push_back({kOffice + v + app + L"\\File MRU", L""});
        t.push_back({kOffice + v + app + L"\\Place MRU", L""});
    }
    // Account lists are seeded for 15.0 and 16.0 only. LiveId_77 gets no Place MRU, so clearing
    // also meets an account with just one of the two lists.
    for (const wchar_t *v : {L"15.0\\", L"16.0\\"}) {
        t.push_back({kOffice + v + app + L"\\User MRU\\ADAL_5E1F\\File MRU", L""});
        t.push_back({kOffice + v + app + L"\\User MRU\\ADAL_5E1F\\Place MRU", L""});
        t.push_back({kOffice + v + app + L"\\User MRU\\LiveId_77\\File MRU", L""});
    }
    return t;
}

// The first list is taken by value, so the append changes a copy and the caller's list stays as it
// was.
std::vector<Trace> Plus(std::vector<Trace> a, const std::vector<Trace> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A row's position in Rows() is also the row number given to ClearOfficeRow, so the table must
// keep the order of the OfficeRow constants.
struct RowTraces {
    const char *name;
    std::vector<Trace> registry;
    std::vector<const wchar_t *> shortcuts;
};

// What each row must remove, written out from the product's lists.
const std::vector<RowTraces> &Rows()
{
    // Some traces are single values because their key also holds settings that must stay:
    // 11.0\Word\Data loses Settings but keeps Toolbars, and 12.0\Access\Settings loses its MRU
    // values but keeps Other. Listing such a key with an empty value name would contradict
    // Keepers().
    static const std::vector<RowTraces> rows = {
        {"Word",
         Plus({{kOffice + L"9.0\\Word\\Data", L"Settings"}, {kOffice + L"10.0\\Word\\Data", L"Settings"},
               {kOffice + L"11.0\\Word\\Data", L"Settings"}, {kOffice + L"12.0\\Word\\File MRU", L""}},
              ModernLists(L"Word")),
         {L"letter.doc.lnk", L"report.docx.lnk"}},
        {"Excel",
         Plus({{kOffice + L"9.0\\Excel\\Recent Files", L""}, {kOffice + L"10.0\\Excel\\Recent Files", L""},
               {kOffice + L"11.0\\Excel\\Recent Files", L""}, {kOffice + L"12.0\\Excel\\File MRU", L""}},
              ModernLists(L"Excel")),
         {L"budget.xls.lnk", L"budget.xlsx.lnk"}},
        {"Access",
         Plus({{kOffice + L"9.0\\Access\\Settings", L""}, {kOffice + L"10.0\\Access\\Settings", L""},
               {kOffice + L"11.0\\Access\\Settings", L""}, {kOffice + L"12.0\\Access\\Settings", L"MRU1"},
               {kOffice + L"12.0\\Access\\Settings", L"MRU2"}, {kOffice + L"12.0\\Access\\Settings", L"MRUFlags1"}},
              ModernLists(L"Access")),
         {L"stock.mdb.lnk", L"stock.accdb.lnk"}},
        {"PowerPoint",
         Plus({{kOffice + L"9.0\\PowerPoint\\Recent File List", L""},
               {kOffice + L"10.0\\PowerPoint\\Recent File List", L""},
               {kOffice + L"11.0\\PowerPoint\\Recent File List", L""},
               {kOffice + L"12.0\\PowerPoint\\File MRU", L""}},
              ModernLists(L"PowerPoint")),
         {L"deck.ppt.lnk", L"deck.pptx.lnk", L"show.pps.lnk", L"show.ppsx.lnk"}},
        {"FrontPage",
         {{kFrontPage + L"Recent File List", L""}, {kFrontPage + L"Recent Page List", L""},
          {kFrontPage + L"Recent Web List", L""}},
         {L"index.htm.lnk", L"index.html.lnk"}},
    };
    return rows;
}

// Traces no row may touch: another program's lists, other settings beside
// the lists, the account keys themselves and other shortcuts.
const std::vector<Trace> &Keepers()
{
    // Each entry has a value name, so Present() looks for the value itself and a key that survives
    // empty still fails. The name mruLower pins down that the MRU prefix is matched with regard to
    // case.
    static const std::vector<Trace> keep = {
        {kOffice + L"16.0\\Outlook\\File MRU", L"Item 1"},
        {kOffice + L"16.0\\Word\\Options", L"AutoSave"},
        {kOffice + L"11.0\\Word\\Data", L"Toolbars"},
        {kOffice + L"12.0\\Access\\Settings", L"Other"},
        {kOffice + L"12.0\\Access\\Settings", L"mruLower"},
        {kOffice + L"16.0\\Word\\User MRU\\ADAL_5E1F", L"Account"},
        {kOffice + L"16.0\\Word\\User MRU\\ADAL_5E1F\\Roaming", L"Item"},
        {L"Software\\Microsoft\\FrontPage\\Explorer\\FrontPage Explorer\\Settings", L"Theme"},
    };
    return keep;
}

// Near misses for the shortcut match: an extension no row lists, no document extension before
// .lnk, and a name that contains docx.lnk but ends in .txt.
const std::vector<const wchar_t *> kKeptShortcuts = {L"notes.txt.lnk", L"document.lnk", L"docx.lnk.txt"};

class OfficeTracesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder must come back with a trailing backslash, because file names are appended to
        // it as they are.
        m_recent = OfficeRecentFolder();
        ASSERT_FALSE(m_recent.empty());
        MakeFolders(m_recent + L"nested");
        // Both trees go first, so that values left by an earlier test or round cannot pass for
        // freshly seeded ones.
        DeleteUserTree(L"Software\\Microsoft\\Office");
        DeleteUserTree(L"Software\\Microsoft\\FrontPage");
        for (const RowTraces &row : Rows()) {
            // A key trace is seeded through a value called Item 1, which brings the key into
            // being; a value trace is written under its own name.
            for (const Trace &t : row.registry)
                SetUserValue(t.key, t.value.empty() ? L"Item 1" : t.value, L"[F00000000]*C:\\secret.doc");
            for (const wchar_t *s : row.shortcuts) {
                ASSERT_TRUE(WriteFileText(m_recent + s));
                // Not recursive: a shortcut in a subfolder stays.
                ASSERT_TRUE(WriteFileText(m_recent + L"nested\\" + s));
            }
        }
        for (const Trace &t : Keepers())
            SetUserValue(t.key, t.value, L"keep");
        for (const wchar_t *s : kKeptShortcuts)
            ASSERT_TRUE(WriteFileText(m_recent + s));
    }

    // A key trace stays present while its key exists, even with no values left in it, so a list
    // that is merely emptied counts as not removed.
    bool Present(const Trace &t) const
    {
        return t.value.empty() ? UserKeyExists(t.key) : UserValueExists(t.key, t.value);
    }

    // Checks the traces of one row, while clearedRow serves only to name the cleared row in
    // failure messages.
    void ExpectRow(size_t row, bool present, size_t clearedRow) const
    {
        for (const Trace &t : Rows()[row].registry)
            EXPECT_EQ(Present(t), present) << "after clearing " << Rows()[clearedRow].name << ": "
                                           << testing::PrintToString(t.key) << " " << testing::PrintToString(t.value);
        for (const wchar_t *s : Rows()[row].shortcuts) {
            EXPECT_EQ(FileExists(m_recent + s), present)
                << "after clearing " << Rows()[clearedRow].name << ": " << testing::PrintToString(s);
            // The nested copy is expected whatever the value of present, so it must survive even
            // when its own row is cleared.
            EXPECT_TRUE(FileExists(m_recent + L"nested\\" + s)) << testing::PrintToString(s);
        }
    }

    void ExpectKeepersPresent() const
    {
        for (const Trace &t : Keepers())
            EXPECT_TRUE(Present(t)) << testing::PrintToString(t.key) << " " << testing::PrintToString(t.value);
        for (const wchar_t *s : kKeptShortcuts)
            EXPECT_TRUE(FileExists(m_recent + s)) << testing::PrintToString(s);
    }

    std::wstring m_recent;
};

TEST_F(OfficeTracesTest, EachRowAloneRemovesOnlyItsOwnTraces)
{
    for (size_t cleared = 0; cleared < Rows().size(); ++cleared) {
        SCOPED_TRACE(Rows()[cleared].name);
        // Seeds again in each round, since the previous round removed its row's traces and the
        // next one expects them back.
        SetUp();
        ClearOfficeRow(static_cast<int>(cleared), nullptr, m_recent);
        // With cleared at 1, the Excel traces must be gone and those of the other four rows still
        // there.
        for (size_t row = 0; row < Rows().size(); ++row)
            ExpectRow(row, row != cleared, cleared);
        ExpectKeepersPresent();
    }
}

TEST_F(OfficeTracesTest, AdjacentAccessMruValuesAreAllRemoved)
{
    const std::wstring key = kOffice + L"12.0\\Access\\Settings";
    // Deleting a registry value during enumeration by index moves the later ones down, so a loop
    // that also advances skips neighbours. The run MRU1 to MRU5, partly seeded by SetUp, would
    // show that; zMRU has the letters but not at the start.
    for (const wchar_t *name : {L"MRU3", L"MRU4", L"MRU5", L"MRUFlags2", L"zMRU"})
        SetUserValue(key, name, L"x");
    DeleteValuesStartingMru(key);
    for (const wchar_t *name : {L"MRU1", L"MRU2", L"MRU3", L"MRU4", L"MRU5", L"MRUFlags1", L"MRUFlags2"})
        EXPECT_FALSE(UserValueExists(key, name)) << testing::PrintToString(name);
    for (const wchar_t *name : {L"Other", L"mruLower", L"zMRU"})
        EXPECT_TRUE(UserValueExists(key, name)) << testing::PrintToString(name);
}

TEST_F(OfficeTracesTest, WithoutRecentFolderOnlyTheRegistryIsCleared)
{
    ClearOfficeRow(OfficeRowFrontPage, nullptr, L"");
    // Guards the loop below, which would pass without checking anything if the table row were
    // empty.
    ASSERT_EQ(Rows()[OfficeRowFrontPage].registry.size(), 3u);
    for (const Trace &t : Rows()[OfficeRowFrontPage].registry)
        EXPECT_FALSE(Present(t)) << testing::PrintToString(t.key);
    for (const wchar_t *s : Rows()[OfficeRowFrontPage].shortcuts)
        EXPECT_TRUE(FileExists(m_recent + s));
}

TEST_F(OfficeTracesTest, MissingListsAreNoFault)
{
    DeleteUserTree(L"Software\\Microsoft\\Office");
    DeleteUserTree(L"Software\\Microsoft\\FrontPage");
    // Every row runs with neither registry trees nor a Recent folder to work on.
    for (int row = 0; row < OfficeRowCount; ++row)
        ClearOfficeRow(row, nullptr, m_recent + L"missing\\");
    // Clearing must not create the key it looks for.
    EXPECT_FALSE(UserKeyExists(L"Software\\Microsoft\\Office"));
}

// A Recent folder reached through a link (prepared by with_links_test.sh):
// the guard refuses each shortcut behind it, which stays and is named; the
// row's registry lists still go.
TEST_F(OfficeTracesTest, ShortcutsBehindALinkStayAndAreNamed)
{
    const std::wstring linked = L"C:\\kaju-links\\folder-link\\";
    // The backslash is cut off so that the query names the link itself and not the folder it leads
    // to.
    DWORD attributes = GetFileAttributesW(linked.substr(0, linked.size() - 1).c_str());
    // The failure value has all bits set, so the reparse bit alone would also accept a path that
    // does not exist.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "no prepared links in this prefix (with_links_test.sh makes them)";
    // The shortcut is written and checked by its real path, while the cleaner gets the path
    // through the link, which is the one the refusal must report.
    const std::wstring behind = L"C:\\kaju-link-target\\letter.doc.lnk";
    ASSERT_TRUE(WriteFileText(behind));
    RefusedItems refused;
    ClearOfficeRow(OfficeRowWord, nullptr, linked, &refused);
    EXPECT_TRUE(FileExists(behind));
    const auto items = refused.Items();
    // Only one of Word's two shortcuts was put here, so one refusal is expected; the assertion
    // also protects the access to items[0].
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, linked + L"letter.doc.lnk");
    for (const Trace &t : Rows()[OfficeRowWord].registry)
        EXPECT_FALSE(Present(t)) << testing::PrintToString(t.key);
    DeleteFileW(behind.c_str());
}

TEST(OfficeTracesChecks, StatesSurviveAndMissingOnesAreWrittenAsUnchecked)
{
    std::vector<const wchar_t *> names;
    // States are matched to rows by position, so the names are collected in table order.
    for (const OfficeRowInfo &row : OfficeRows)
        names.push_back(row.checkValue);
    DeleteUserTree(L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\TrackCleaner\\MSOffice");
    EXPECT_EQ(LoadTracesCheckStates(OfficeChecksSection, names), std::vector<bool>(5, false));
    const std::wstring key = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\TrackCleaner\\MSOffice";
    // The load above must itself have written the five missing values, as nothing has been saved
    // yet.
    for (const wchar_t *name : {L"CWRDH", L"CERDH", L"CARDH", L"CPPRDH", L"CFPEDH"})
        EXPECT_TRUE(UserValueExists(key, name)) << testing::PrintToString(name);
    // The alternating states would reveal neighbours being swapped or one state being applied to
    // all.
    SaveTracesCheckStates(OfficeChecksSection, names, {true, false, true, false, true});
    EXPECT_EQ(LoadTracesCheckStates(OfficeChecksSection, names), (std::vector<bool>{true, false, true, false, true}));
}

} // namespace
