// KajuUnin's command line, without a window.
#include "shell/LaunchOptions.h"
#include <gtest/gtest.h>

namespace {

// The quoted path holds spaces, so the parser has to split it off as one argument; cut at each
// blank it would add two more and upset the cases that count arguments.
const wchar_t kExe[] = L"\"C:\\Program Files\\Kaju Uninstaller\\KajuUnin.exe\"";

LaunchOptions Parse(const std::wstring &args) { return ParseCommandLine(std::wstring(kExe) + L" " + args); }

TEST(LaunchOptions, ModesInteractiveFlagAndHunter)
{
    // The interactive flag does not follow from the mode: "/leftovers a b" falls back to Normal
    // and still is not interactive, while "/UPDATE" is an update that is.
    struct Case {
        const wchar_t *args;
        LaunchMode mode;
        bool interactive;
        bool hunter;
    } cases[] = {
        {L"", LaunchMode::Normal, true, false},
        {L"/continue", LaunchMode::Continue, false, false},
        {L"/settings", LaunchMode::Settings, false, false},
        {L"/update", LaunchMode::Update, false, false},
        {L"/UPDATE", LaunchMode::Update, true, false},          // parse ignores case, pre-scan does not
        {L"/settings /update", LaunchMode::Update, false, false}, // a later switch wins
        {L"/update /settings", LaunchMode::Settings, false, false},
        {L"/hunter /settings", LaunchMode::Normal, false, true},  // /hunter ends the scan
        {L"/settings /hunter", LaunchMode::Settings, false, true},
        {L"/leftovers a b", LaunchMode::Normal, false, false},   // too few paths: a normal start
        {L"/whatever", LaunchMode::Normal, true, false},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the arguments
    // are printed to tell which row failed.
    for (const Case &c : cases) {
        LaunchOptions o = Parse(c.args);
        EXPECT_EQ(c.mode, o.mode) << c.args;
        EXPECT_EQ(c.interactive, o.interactive) << c.args;
        EXPECT_EQ(c.hunter, o.hunter) << c.args;
    }
}

TEST(LaunchOptions, LeftoversTakesThreePathsQuotedOrNot)
{
    LaunchOptions quoted = Parse(L"/leftovers \"C:\\Temp Files\\a.tmp\" \"C:\\Temp Files\\b.tmp\" "
                                 L"\"C:\\Temp Files\\c.tmp\"");
    ASSERT_EQ(LaunchMode::Leftovers, quoted.mode);
    EXPECT_EQ(L"C:\\Temp Files\\a.tmp", quoted.handOverFiles[0]);
    EXPECT_EQ(L"C:\\Temp Files\\b.tmp", quoted.handOverFiles[1]);
    EXPECT_EQ(L"C:\\Temp Files\\c.tmp", quoted.handOverFiles[2]);

    LaunchOptions bare = Parse(L"/leftovers C:\\T\\a.tmp \"C:\\T 2\\b.tmp\" C:\\T\\c.tmp");
    ASSERT_EQ(LaunchMode::Leftovers, bare.mode);
    EXPECT_EQ(L"C:\\T\\a.tmp", bare.handOverFiles[0]);
    EXPECT_EQ(L"C:\\T 2\\b.tmp", bare.handOverFiles[1]);
    EXPECT_EQ(L"C:\\T\\c.tmp", bare.handOverFiles[2]);

    // The paths are not switches: a path named /settings stays a path.
    LaunchOptions odd = Parse(L"/leftovers /settings b c /continue");
    // The switch takes /settings, b and c, and the scan goes on behind them: /continue then
    // replaces the mode, but the three stored paths stay.
    EXPECT_EQ(LaunchMode::Continue, odd.mode);
    EXPECT_EQ(L"/settings", odd.handOverFiles[0]);
}

TEST(LaunchOptions, LeftoversLateOnTheLineNeedsItsThreePaths)
{
    // Five arguments, but only two after the switch: ignored, nothing read past the end.
    LaunchOptions o = Parse(L"/continue /leftovers a b");
    EXPECT_EQ(LaunchMode::Continue, o.mode);
    // The first slot stays empty although "a" does follow the switch, so an incomplete set is not
    // stored in part.
    EXPECT_TRUE(o.handOverFiles[0].empty());
}

TEST(LaunchOptions, ForcedFolderAndImportLog)
{
    LaunchOptions o = Parse(L"/forcedfolder \"C:\\Some App\" /settings");
    EXPECT_TRUE(o.forcedFolderSet);
    // The folder comes back with a closing backslash that was not typed.
    EXPECT_EQ(L"C:\\Some App\\", o.forcedFolder);
    EXPECT_EQ(LaunchMode::Normal, o.mode) << "the scan ends at /forcedfolder";
    EXPECT_FALSE(Parse(L"/forcedfolder").forcedFolderSet) << "no folder follows";
    EXPECT_TRUE(Parse(L"/implog x").importLogAsked);
    LaunchOptions first;
    // The pre-scan gets the bare switch here, at position 0. In Parse the program path stands
    // before it, which is why the same switch is found there.
    PreScanCommandLine(L"/implog", first);
    EXPECT_FALSE(first.importLogAsked) << "only after the first character";
}

} // namespace
