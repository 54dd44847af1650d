// Cabinet extraction through the system cabinet library under Wine, with
// cabinets made by gcab and by make_cabinets.py (copied into C:\testdata).
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/Sources/CabinetExtract.h"
#include "helper/Sources/HelperFeed.h"

namespace {

// Ends in a backslash, so a file name is appended directly. One side of each join has to be a
// std::wstring, since two wide character pointers can't be added.
const wchar_t kData[] = L"C:\\testdata\\";

// Builds the path in two steps because CreateDirectoryW makes just the last component of a path.
// GetTempPathW returns a path that ends in a backslash, so the base name follows it directly. When
// a folder already exists the call fails, the result is ignored and the folder is reused with
// whatever it holds. The returned path has no trailing backslash.
std::wstring TempFolder(const std::wstring& name)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring base = std::wstring(temp) + L"cabinet_test";
    CreateDirectoryW(base.c_str(), nullptr);
    const std::wstring folder = base + L"\\" + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// A file that can't be opened reads as an empty string, the same as an empty file. Binary mode
// keeps line ends untranslated, so sizes and text compare with the bytes on disk.
std::string ReadAll(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True for directories as well as files, because any readable attributes count.
bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Holds the outcome copied out of an extractor, so that it can be examined after the extractor is
// gone.
struct ExtractResult
{
    BOOL ok;
    DWORD code;
    DWORD detail;
};

// Runs one extraction with a fresh extractor and default settings. The extractor lives until the
// return and occupies this thread's binding, so a caller must not hold another object with a
// context on the same thread (see OneBoundObjectPerThread).
ExtractResult Extract(const std::wstring& cabinet, const std::wstring& target)
{
    Cabinet::CExtract extract;
    extract.CreateFDIContext();
    EXPECT_TRUE(extract.HasContext());
    const BOOL ok = extract.ExtractFile(cabinet, target);
    return {ok, extract.ErrorCode(), extract.ErrorDetail()};
}

struct CabinetCase
{
    const wchar_t* cabinet;
    bool succeeds;
    DWORD code;  // checked when not succeeding; ~0u: any library failure
    DWORD detail;
    // Checked in refused cases too: these are the files expected to be there even though the
    // extraction as a whole failed.
    std::vector<std::pair<const wchar_t*, size_t>> files;  // relative path, size
};

class CabinetTable : public ::testing::TestWithParam<CabinetCase>
{
};

TEST_P(CabinetTable, ExtractsOrRefuses)
{
    const CabinetCase& c = GetParam();
    // Without a trailing backslash: the extraction adds it.
    const std::wstring target = TempFolder(std::wstring(c.cabinet) + L".out");
    const ExtractResult result = Extract(kData + std::wstring(c.cabinet), target);
    // A non-fatal check, so a wrong outcome is reported with its codes and the files are still
    // examined.
    EXPECT_EQ(c.succeeds, result.ok != FALSE) << "code " << result.code << " detail " << result.detail;
    // The wildcard skips the detail along with the code, so the 0 given as detail in those rows is
    // not compared.
    if (!c.succeeds && c.code != ~0u)
    {
        EXPECT_EQ(c.code, result.code);
        EXPECT_EQ(c.detail, result.detail);
    }
    for (const auto& file : c.files)
    {
        const std::wstring path = target + L"\\" + file.first;
        // Fatal, because a size read from a missing file would be 0 and say nothing more. Copying
        // the path character by character into a narrow string suits the plain ASCII names used
        // here.
        ASSERT_TRUE(Exists(path)) << "missing " << std::string(path.begin(), path.end());
        EXPECT_EQ(file.second, ReadAll(path).size());
    }
}

// Has to stay equal to the ~0u that CabinetTable compares against; otherwise these rows would be
// checked for that literal code.
const DWORD kAnyLibraryError = ~0u;

// The 33000-byte file is larger than the 32768 uncompressed bytes a cabinet data block can hold,
// so it crosses a block boundary. Rows that list fine.txt expect that entry to stay on disk after
// another entry's name is refused with ERROR_INVALID_NAME. The chain1.cab row names one cabinet
// and expects the files of the whole set.
INSTANTIATE_TEST_SUITE_P(
    Cabinets, CabinetTable,
    ::testing::Values(
        CabinetCase{L"one.cab", true, 0, 0, {{L"HelperConfig.xml", 67}}},
        CabinetCase{L"several.cab", true, 0, 0, {{L"a.txt", 11}, {L"sub\\b.txt", 600}, {L"sub\\deep\\c.txt", 33000}}},
        CabinetCase{L"compressed.cab", true, 0, 0,
                    {{L"a.txt", 11}, {L"sub\\b.txt", 600}, {L"sub\\deep\\c.txt", 33000}}},
        CabinetCase{L"chain1.cab", true, 0, 0, {{L"one.txt", 2}, {L"two.txt", 2}, {L"three.txt", 2}}},
        CabinetCase{L"damaged.cab", false, kAnyLibraryError, 0, {}},
        CabinetCase{L"truncated.cab", false, kAnyLibraryError, 0, {}},
        CabinetCase{L"text.cab", false, Cabinet::ErrorNotCabinet, 0, {}},
        CabinetCase{L"encrypted.cab", false, Cabinet::ErrorEncrypted, 0, {}},
        // A set whose second cabinet names the first again (in other case):
        // both extracted once, then refused.
        CabinetCase{L"loop1.cab", false, Cabinet::ErrorChainTooLong, 0, {{L"loop1.txt", 3}, {L"loop2.txt", 3}}},
        CabinetCase{L"parent.cab", false, Cabinet::ErrorCannotWrite, ERROR_INVALID_NAME, {{L"fine.txt", 5}}},
        CabinetCase{L"deepparent.cab", false, Cabinet::ErrorCannotWrite, ERROR_INVALID_NAME, {{L"fine.txt", 5}}},
        CabinetCase{L"drive.cab", false, Cabinet::ErrorCannotWrite, ERROR_INVALID_NAME, {{L"fine.txt", 5}}},
        CabinetCase{L"rooted.cab", false, Cabinet::ErrorCannotWrite, ERROR_INVALID_NAME, {{L"fine.txt", 5}}},
        CabinetCase{L"device.cab", false, Cabinet::ErrorCannotWrite, ERROR_INVALID_NAME, {{L"fine.txt", 5}}},
        CabinetCase{L"badnext.cab", false, Cabinet::ErrorBadCabinetName, 0, {{L"first.txt", 2}}},
        CabinetCase{L"devnext.cab", false, Cabinet::ErrorBadCabinetName, 0, {{L"first.txt", 2}}},
        // The platform's library faults on it: refused before it runs.
        CabinetCase{L"nofolder.cab", false, Cabinet::ErrorBadHeader, 0, {}}));

// A cabinet from the network whose layout lies, or whose data does not
// unpack (make_cabinets.py, damage_kinds): refused with a reason before the
// platform's library reads it, which faults on some of them (movedblocks,
// corruptdata); nothing is written.
struct DamageCase
{
    // Selects the cabinet, names the target folder and becomes the test's name, so it must be
    // unique and made of ASCII letters, digits or underscores, as GoogleTest requires.
    const char* kind;
    DWORD code;
    const char* reason;  // part of the reason given
};

class DamagedFeedCabinets : public ::testing::TestWithParam<DamageCase>
{
};

TEST_P(DamagedFeedCabinets, AreRefusedBeforeTheLibraryReadsThem)
{
    // Drives the extractor directly instead of through Extract, whose result doesn't carry the
    // reason text.
    const DamageCase& c = GetParam();
    // Widens the ASCII kind one character at a time. "signature" then leads to
    // C:\testdata\feed-signature.cab and the folder damage-signature.
    const std::wstring kind(c.kind, c.kind + strlen(c.kind));
    const std::wstring target = TempFolder(L"damage-" + kind);
    Cabinet::CExtract extract;
    extract.CreateFDIContext();
    ASSERT_TRUE(extract.HasContext());
    EXPECT_FALSE(extract.ExtractFile(kData + (L"feed-" + kind + L".cab"), target));
    EXPECT_EQ(c.code, extract.ErrorCode());
    const std::wstring reason = extract.ErrorReason();
    // Looks for a fragment, so the wording around it can change without breaking the test.
    EXPECT_NE(std::wstring::npos, reason.find(std::wstring(c.reason, c.reason + strlen(c.reason))))
        << std::string(reason.begin(), reason.end());
    // HelperConfig.xml and notes.txt are the entries that the undamaged feed.cab unpacks, so their
    // absence shows that neither was written.
    EXPECT_FALSE(Exists(target + L"\\HelperConfig.xml")) << "nothing is unpacked from a damaged cabinet";
    EXPECT_FALSE(Exists(target + L"\\notes.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedFeedCabinets,
    ::testing::Values(DamageCase{"movedblocks", Cabinet::ErrorBadLayout, "does not unpack"},
                      DamageCase{"corruptdata", Cabinet::ErrorBadLayout, "does not unpack"},
                      DamageCase{"signature", Cabinet::ErrorBadLayout, "MSZIP signature"},
                      DamageCase{"shifted", Cabinet::ErrorBadLayout, "data block"},
                      DamageCase{"shiftedback", Cabinet::ErrorBadLayout, "data block"},
                      DamageCase{"blocksbeyond", Cabinet::ErrorBadLayout, "data block"},
                      DamageCase{"blockstart", Cabinet::ErrorBadLayout, "data block"},
                      DamageCase{"blocklong", Cabinet::ErrorBadLayout, "data block"},
                      DamageCase{"blockcut", Cabinet::ErrorBadLayout, "data block"},
                      DamageCase{"uncompbig", Cabinet::ErrorBadLayout, "data block"},
                      DamageCase{"uncompzero", Cabinet::ErrorBadLayout, "data block"},
                      DamageCase{"compression", Cabinet::ErrorBadLayout, "compression"},
                      DamageCase{"cabinetsize", Cabinet::ErrorBadHeader, "size"},
                      DamageCase{"filesbeyond", Cabinet::ErrorBadHeader, "file entries"},
                      DamageCase{"folderbeyond", Cabinet::ErrorBadHeader, "folder"},
                      DamageCase{"filecount", Cabinet::ErrorBadLayout, "file entr"},
                      DamageCase{"reserve", Cabinet::ErrorBadHeader, "reserve"},
                      DamageCase{"filefolder", Cabinet::ErrorBadLayout, "folder"},
                      DamageCase{"filepastfolder", Cabinet::ErrorBadLayout, "beyond its folder"},
                      DamageCase{"nameunterminated", Cabinet::ErrorBadLayout, "file entr"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.kind); });

// The cabinet the damage was done to unpacks whole; what it would unpack to
// is counted before the library runs, so a cap refuses it with nothing
// written at all.
TEST(Cabinet, TheUndamagedFeedCabinetUnpacksAndItsSizeIsKnownBeforehand)
{
    const std::wstring whole = TempFolder(L"feed-whole");
    const ExtractResult result = Extract(kData + std::wstring(L"feed.cab"), whole);
    // Fatal, because the size of notes.txt read below becomes the cap for the second half.
    ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
    EXPECT_NE(std::string::npos, ReadAll(whole + L"\\HelperConfig.xml").find("<VERSION>9.1.0.0</VERSION>"));
    const size_t notes = ReadAll(whole + L"\\notes.txt").size();
    // More than 65536 bytes is more than two full blocks of 32768, so the data needs at least
    // three.
    EXPECT_GT(notes, 65536u) << "spread over several data blocks";

    const std::wstring capped = TempFolder(L"feed-capped");
    Cabinet::CExtract extract;
    // The cap equals the size of notes.txt alone. HelperConfig.xml adds its own bytes, so the
    // total is over the cap although notes.txt by itself would fit.
    extract.SetMaxExtractedBytes(notes);
    extract.CreateFDIContext();
    EXPECT_FALSE(extract.ExtractFile(kData + std::wstring(L"feed.cab"), capped));
    EXPECT_EQ(Cabinet::ErrorTooLarge, extract.ErrorCode());
    EXPECT_FALSE(Exists(capped + L"\\HelperConfig.xml")) << "refused before the first file was written";
}

TEST(Cabinet, EntryNamesOfDevicesAndParentsAreUnsafe)
{
    const struct
    {
        const wchar_t* name;
        bool safe;
    } cases[] = {
        {L"HelperConfig.xml", true}, {L"sub\\file.txt", true},   {L"console.txt", true}, {L"com10", true},
        {L"nul", false},             {L"NUL", false},              {L"aux.txt", false},    {L"COM1", false},
        {L"lpt9.log", false},        {L"sub\\con", false},         {L"CONOUT$", false},    {L"nul .txt", false},
        {L"com\u00b9", false},       {L"..\\x.cab", false},        {L"\\x.cab", false},    {L"c:x.cab", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.safe, Cabinet::IsSafeEntryName(c.name)) << std::string(c.name, c.name + wcslen(c.name));
}

TEST(Cabinet, SetsAreRefusedWhenNotAllowed)
{
    // The table extracts this same chain1.cab with default settings, so the refusal here comes
    // from the setting alone. one.txt is missing as well, which means the set is refused before
    // its first file is written.
    const std::wstring target = TempFolder(L"nochain");
    Cabinet::CExtract extract;
    extract.SetChainsAllowed(false);
    extract.CreateFDIContext();
    EXPECT_FALSE(extract.ExtractFile(kData + std::wstring(L"chain1.cab"), target));
    EXPECT_EQ(Cabinet::ErrorChained, extract.ErrorCode());
    EXPECT_FALSE(Exists(target + L"\\one.txt"));
}

// A failed extraction leaves no file cut off: over the size allowed, or with
// damaged data.
TEST(Cabinet, FailuresRemoveTheFileBeingWritten)
{
    const std::wstring big = TempFolder(L"toolarge");
    {
        // The inner scope destroys this extractor before Extract creates its own on the same
        // thread.
        Cabinet::CExtract extract;
        // 1u << 20 is 1,048,576 bytes.
        extract.SetMaxExtractedBytes(1u << 20);
        extract.CreateFDIContext();
        EXPECT_FALSE(extract.ExtractFile(kData + std::wstring(L"big.cab"), big));
        EXPECT_EQ(Cabinet::ErrorTooLarge, extract.ErrorCode());
    }
    EXPECT_FALSE(Exists(big + L"\\big.txt"));
    // The same cabinet succeeds without a cap, which ties the failure above to the size and not to
    // the cabinet.
    EXPECT_TRUE(Extract(kData + std::wstring(L"big.cab"), TempFolder(L"uncapped")).ok) << "no cap by default";

    const std::wstring damaged = TempFolder(L"damaged");
    EXPECT_FALSE(Extract(kData + std::wstring(L"damaged.cab"), damaged).ok);
    EXPECT_FALSE(Exists(damaged + L"\\sub\\deep\\c.txt"));
}

TEST(Cabinet, EntryNamesLeavingTheTargetWriteNothingOutsideIt)
{
    for (const wchar_t* cabinet : {L"parent.cab", L"deepparent.cab", L"drive.cab", L"rooted.cab"})
    {
        // The target lies one level below a folder private to the case. A name that climbs one
        // level would land in that folder, where the check below finds it, and not in one shared
        // with other tests.
        const std::wstring target = TempFolder(std::wstring(L"escape-") + cabinet) + L"\\inner";
        CreateDirectoryW(target.c_str(), nullptr);
        // The result is ignored on purpose: CabinetTable checks the codes for these cabinets, and
        // here only the files on disk matter.
        Extract(kData + std::wstring(cabinet), target);
        // Cuts at the last backslash, which removes "\\inner".
        const std::wstring parent = target.substr(0, target.rfind(L'\\'));
        EXPECT_FALSE(Exists(parent + L"\\escaped.txt"));
        EXPECT_FALSE(Exists(L"C:\\escaped.txt"));
        EXPECT_FALSE(Exists(target + L"\\escaped.txt"));
    }
}

TEST(Cabinet, ExtractedFileGetsCabinetTimeAndOnlyFourAttributes)
{
    const std::wstring target = TempFolder(L"attributes");
    // An earlier read-only copy is replaced.
    const std::wstring kept = target + L"\\kept.txt";
    // Clears attributes left by a run that stopped before its last line, since a read-only file
    // can't be opened for writing. On a first run there is no file and the call simply fails.
    SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The temporary stream closes at the end of the statement, before the attributes are set. Its
    // 24 bytes exceed the 11 of the new content, so a replacement that failed to shorten the file
    // would show a leftover tail.
    std::ofstream(kept.c_str()) << "an older and longer text";
    ASSERT_TRUE(SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_READONLY));

    // Passes the target with a trailing backslash, where the table passes it without; both forms
    // have to work.
    const ExtractResult result = Extract(kData + std::wstring(L"attributes.cab"), target + L"\\");
    ASSERT_TRUE(result.ok) << result.code;
    EXPECT_EQ("attributes\n", ReadAll(kept));
    // Compares the whole attribute value instead of masking bits, so an extra attribute fails the
    // test just as a missing one does.
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE),
              GetFileAttributesW(kept.c_str()));
    EXPECT_EQ("forward\n", ReadAll(target + L"\\dir\\forward.txt"));

    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExW(kept.c_str(), GetFileExInfoStandard, &data));
    SYSTEMTIME written = {};
    // Gives UTC, with no time zone conversion, so the expected 10:20:30 is a UTC time. Cabinet
    // times count seconds in steps of two, which the even 30 fits exactly.
    FileTimeToSystemTime(&data.ftLastWriteTime, &written);
    EXPECT_EQ(2021, written.wYear);
    EXPECT_EQ(6, written.wMonth);
    EXPECT_EQ(15, written.wDay);
    EXPECT_EQ(10, written.wHour);
    EXPECT_EQ(20, written.wMinute);
    EXPECT_EQ(30, written.wSecond);
    // Zero means equal: the creation time is set to the cabinet's time too, and is not left at the
    // moment of extraction.
    EXPECT_EQ(0, CompareFileTime(&data.ftCreationTime, &data.ftLastWriteTime));
    // Makes the file an ordinary one again, so that it can be overwritten or deleted later.
    SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Cabinet, ShortNamesFailBeforeTheLibraryRuns)
{
    const std::wstring target = TempFolder(L"short");
    // One code covers three cases: a cabinet given without a folder, a full path whose file name
    // is a single letter, and a target of one letter.
    EXPECT_EQ(Cabinet::ErrorNameTooShort, Extract(L"one.cab", target).code);
    EXPECT_EQ(Cabinet::ErrorNameTooShort, Extract(L"C:\\testdata\\a", target).code);
    EXPECT_EQ(Cabinet::ErrorNameTooShort, Extract(kData + std::wstring(L"one.cab"), L"C").code);
}

TEST(Cabinet, OneBoundObjectPerThread)
{
    Cabinet::CExtract first;
    first.CreateFDIContext();
    ASSERT_TRUE(first.HasContext());
    {
        // The second object is destroyed before the first is used again, so the check after this
        // block also shows that its destructor doesn't release a binding it never got.
        Cabinet::CExtract second;
        second.CreateFDIContext();
        EXPECT_EQ(Cabinet::ErrorThreadBound, second.ErrorCode());
        EXPECT_FALSE(second.HasContext());
    }
    // The refused object left the binding alone.
    EXPECT_TRUE(first.ExtractFile(kData + std::wstring(L"one.cab"), TempFolder(L"bound")));
}

TEST(Cabinet, UseOnAnotherThreadIsRefused)
{
    Cabinet::CExtract extract;
    extract.CreateFDIContext();
    ASSERT_TRUE(extract.HasContext());
    // Starts as TRUE, so the check passes only if the other thread really stored a FALSE.
    BOOL ok = TRUE;
    std::thread other([&] { ok = extract.ExtractFile(kData + std::wstring(L"one.cab"), TempFolder(L"thread")); });
    // The lambda captures by reference, so the thread must end before ok and the extractor are
    // read here.
    other.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(Cabinet::ErrorWrongThread, extract.ErrorCode());
}

// The helper's own deletions and overwrites ask the deletion guard last. Its
// data folder is the product's own (which the guard keeps from leftover
// scans), yet the old feed there goes; a feed where the guard keeps every
// file (the Windows folder) is left as it was, neither deleted nor unpacked
// over, whether the feed is unpacked or the cabinet merely extracted there.
struct OwnFileCase
{
    // Used as the generated test's name, so it has to be unique and alphanumeric.
    const char* name;
    bool inWindowsFolder;
    // True goes through UnpackFeedCabinet; false extracts straight into the feed's folder, which
    // shows that the guard is asked on that path as well.
    bool throughFeedUnpack;
    bool replaced;
};

class OwnFiles : public ::testing::TestWithParam<OwnFileCase>
{
};

TEST_P(OwnFiles, TheGuardHasTheLastWordOnTheOldFeed)
{
    const OwnFileCase& c = GetParam();
    // The default location, kept unless the case moves the feed to the Windows folder.
    std::wstring feed = FeedFilePath();
    if (c.inWindowsFolder)
    {
        wchar_t windows[MAX_PATH] = {};
        GetWindowsDirectoryW(windows, MAX_PATH);
        const std::wstring folder = std::wstring(windows) + L"\\KajuGuardTest";
        CreateDirectoryW(folder.c_str(), nullptr);
        // Keeps the file name that one.cab contains, so that a plain extraction into this folder
        // would hit the old feed.
        feed = folder + L"\\HelperConfig.xml";
    }
    // The temporary stream closes at once, so no open handle can be the reason a later deletion or
    // overwrite fails.
    std::ofstream(feed.c_str(), std::ios::binary) << "old feed";
    const std::wstring cabinet = kData + std::wstring(L"one.cab");
    bool done = false;
    if (c.throughFeedUnpack)
        done = UnpackFeedCabinet(cabinet, feed);
    else
        done = Extract(cabinet, feed.substr(0, feed.rfind(L'\\'))).ok != FALSE;
    // Success and replacement have to agree: a feed that was kept must be reported as a failure,
    // not passed over silently.
    EXPECT_EQ(c.replaced, done);
    const std::string now = ReadAll(feed);
    if (c.replaced)
    {
        EXPECT_NE(std::string::npos, now.find("<VERSION>9.1.0.0</VERSION>")) << now;
    }
    else
    {
        EXPECT_EQ("old feed", now) << "the guard's file was changed";
    }
    // The test removes its file directly through the system call, without asking the guard, so
    // that the kept feeds go too.
    DeleteFileW(feed.c_str());
}

// The flags follow the field order: in the Windows folder, through the feed unpacking, replaced.
// Only the data folder case expects the new feed.
INSTANTIATE_TEST_SUITE_P(Cases, OwnFiles,
                         ::testing::Values(OwnFileCase{"DataFolderFeedUnpacked", false, true, true},
                                           OwnFileCase{"WindowsFolderFeedUnpacked", true, true, false},
                                           OwnFileCase{"WindowsFolderFeedExtractedOver", true, false, false}),
                         [](const ::testing::TestParamInfo<OwnFileCase>& info) { return info.param.name; });

} // namespace
