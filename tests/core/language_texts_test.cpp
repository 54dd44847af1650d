// Language texts: real INI language files and the program's string table
// (language_strings.rc, compiled into this test program).
#include "core/CIni.h"
#include "core/CIniData.h"
#include "core/SettingsStore.h"
#include "core/WebLanguage.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <string>
#include <vector>

namespace {

const wchar_t* const TestFile = L"C:\\testdata\\lang\\test-en.ini";
const wchar_t* const NoWebLangFile = L"C:\\testdata\\lang\\no-weblang.ini";
const wchar_t* const UnicodeFile = L"C:\\testdata\\lang\\unicode.ini";

// The lookup each build offers: KajuUnin's GetLangText; KajuUninHelper walks
// the pairs itself and falls back to its string table.
std::wstring Text(const CIniData& data, int number)
{
#if KAJU_HELPER_BUILD
    std::wstring text;
    if (!data.FindText(number, text))
        text = CIniData::LoadStringTableText(number);
    return text;
#else
    std::wstring text = L"garbage";
    data.GetLangText(number, text);
    EXPECT_EQ(text, data.GetLangText(number));
    return text;
#endif
}

TEST(LanguageTexts, WithoutAFileEveryTextComesFromTheStringTable)
{
    CIniData data;
    struct Case
    {
        int number;
        std::wstring expected;
    } cases[] = {
        {1200, L"Table text 1200"},
        {1300, L"Table line\\nstays"}, // no line-break replacement for table texts
        {1400, std::wstring(1023, L'r')}, // read into 1024 characters
        {9999, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Text(data, c.number)) << c.number;

    // A file that does not exist leaves the store empty.
    EXPECT_TRUE(data.LoadFile(L"C:\\testdata\\lang\\missing.ini"));
    EXPECT_TRUE(data.GetPairs().empty());
    EXPECT_EQ(L"Table text 1200", Text(data, 1200));
}

TEST(LanguageTexts, FileTextsWinAndMissingNumbersFallBack)
{
    CIniData data;
    ASSERT_TRUE(data.LoadFile(TestFile));
    EXPECT_EQ(TestFile, data.GetPath());
    struct Case
    {
        int number;
        std::wstring expected;
    } cases[] = {
        {1200, L"File text 1200"},            // first section wins over the later one
        {1201, L"Only in the string table"},  // missing in the file
        {1500, L"Two\nlines\nhere"},          // backslash-n becomes a line feed
        {42, L"Leading zeros"},
        {77, L"Leading blanks"},
        {-5, L"negative"},
        {0, L"Testish"},                      // the first key that is no number
        {1600, std::wstring(3000, L'L')},     // values have no length limit
        {9999, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Text(data, c.number)) << c.number;

    std::wstring kept = L"kept";
    EXPECT_FALSE(data.FindText(9999, kept));
    EXPECT_EQ(L"kept", kept);
}

TEST(LanguageTexts, PairsAreEveryKeyOfEverySectionInFileOrder)
{
    CIniData data;
    ASSERT_TRUE(data.LoadFile(TestFile));
    std::vector<std::wstring> keys;
    for (const CIniData::Pair& pair : data.GetPairs())
        keys.push_back(pair.first);
    EXPECT_EQ((std::vector<std::wstring>{L"Language", L"WebLang", L"1200", L"1500", L"0042", L"77", L"-5", L"1200",
                                         L"1600"}),
              keys);
    EXPECT_EQ(L"Second section 1200", data.GetPairs()[7].second);

    // Loading another file replaces every pair.
    ASSERT_TRUE(data.LoadFile(NoWebLangFile));
    EXPECT_EQ(3u, data.GetPairs().size());
    EXPECT_EQ(L"Table text 1200", Text(data, 1200));
    EXPECT_EQ(L"Lower file 1201", Text(data, 1201));
}

TEST(LanguageTexts, Utf16LanguageFile)
{
    CIniData data;
    ASSERT_TRUE(data.LoadFile(UnicodeFile));
    EXPECT_EQ(L"Gr\u00F6\u00DFe \u4E2D\u6587", Text(data, 1200));
}

TEST(LanguageTexts, IniReader)
{
    CIni ini;
    EXPECT_EQ(L"", ini.GetString(L"Info", L"Language")) << "no path: nothing is read";
    ini.SetPathName(TestFile);
    EXPECT_EQ(L"Testish", ini.GetString(L"Info", L"Language"));
    EXPECT_EQ(std::wstring(3000, L'L'), ini.GetString(L"More", L"1600"));
    EXPECT_EQ(L"", ini.GetString(L"Info", L"Missing"));
    EXPECT_EQ(L"", ini.GetString(nullptr, L"Language"));
    EXPECT_EQ(L"", ini.GetString(L"Info", nullptr));

    std::vector<std::wstring> names = {L"old"};
    ini.GetSectionNames(names);
    EXPECT_EQ((std::vector<std::wstring>{L"Info", L"Texts", L"More"}), names);
    ini.GetKeyNames(L"Texts", names);
    EXPECT_EQ((std::vector<std::wstring>{L"1200", L"1500", L"0042", L"77", L"-5"}), names)
        << "lines without \"=\" or starting with it give no key";

    wchar_t language[256];
    EXPECT_EQ(7, ini.GetLanguageName(language));
    EXPECT_STREQ(L"Testish", language);

    ini.SetPathName(nullptr);
    ini.GetSectionNames(names);
    EXPECT_TRUE(names.empty());
}

TEST(LanguageTexts, LanguageNameIsCutTo255Characters)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + L"kaju_long_name.ini";
    std::wstring name(600, L'N');
    ASSERT_TRUE(WritePrivateProfileStringW(L"Info", L"Language", name.c_str(), path.c_str()));
    CIni ini;
    ini.SetPathName(path.c_str());
    wchar_t language[256];
    language[255] = L'x';
    EXPECT_EQ(255, ini.GetLanguageName(language));
    EXPECT_EQ(std::wstring(255, L'N'), std::wstring(language));
    DeleteFileW(path.c_str());
}

// The bytes of a file as given, in the temporary folder.
std::wstring WriteRawFile(const wchar_t* name, const std::string& bytes)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

// A file written as given (UTF-16 with its mark, as the profile functions read
// it), in the temporary folder.
std::wstring WriteIniFile(const wchar_t* name, const std::wstring& text)
{
    const std::wstring content = L"\xFEFF" + text;
    return WriteRawFile(name, std::string(reinterpret_cast<const char*>(content.data()), content.size() * sizeof(wchar_t)));
}

TEST(LanguageTexts, PairsHoldWhatTheProfileReaderAnswersForEachKey)
{
    // Lines whose values the profile-string reader hands out otherwise than
    // they stand in the section: quotes, a name met twice in other case (an
    // ASCII one and another one), a
    // name first met on a line without "=", blanks around "=", and a section
    // met twice (its first copy answers).
    const std::wstring path = WriteIniFile(L"kaju_tricky.ini",
        L"[Info]\r\nLanguage = \"Quoted\"\r\nWebLang='GER'\r\n"
        L"[Texts]\r\n1200=first\r\n1200=second\r\nKEY=upper\r\nkey=lower\r\n"
        L"Bare\r\nbare=after a bare line\r\n  10  =  blanks  \r\n11=\"\r\n12=\"\"\r\n13='mixed\"\r\n"
        L"14=\"in\" and \"out\"\r\n15=\r\n16=a=b\r\n; 17=comment\r\n\u00DCber=upper umlaut\r\n\u00FCber=lower umlaut\r\n"
        L"[info]\r\nLanguage=Second copy\r\n");
    CIni ini;
    ini.SetPathName(path.c_str());
    std::vector<CIniData::Pair> expected;
    std::vector<std::wstring> sections, keys;
    ini.GetSectionNames(sections);
    ASSERT_EQ(3u, sections.size());
    for (const std::wstring& section : sections)
    {
        ini.GetKeyNames(section.c_str(), keys);
        for (const std::wstring& key : keys)
            expected.emplace_back(key, ini.GetString(section.c_str(), key.c_str()));
    }
    ASSERT_EQ(18u, expected.size()) << "the file's keys as the profile functions list them";

    CIniData data;
    ASSERT_TRUE(data.LoadFile(path.c_str()));
    EXPECT_EQ(expected, data.GetPairs());
    DeleteFileW(path.c_str());
}

// What the profile functions answer for every key of every section.
std::vector<CIniData::Pair> ProfileAnswers(const std::wstring& path)
{
    CIni ini;
    ini.SetPathName(path.c_str());
    std::vector<CIniData::Pair> pairs;
    std::vector<std::wstring> sections, keys;
    ini.GetSectionNames(sections);
    for (const std::wstring& section : sections)
    {
        ini.GetKeyNames(section.c_str(), keys);
        for (const std::wstring& key : keys)
            pairs.emplace_back(key, ini.GetString(section.c_str(), key.c_str()));
    }
    return pairs;
}

// The store reads the file at once, and its pairs are what the profile
// functions answer, line by line as they read lines: whatever comes before
// the first header, headers with more on their line, lines without a
// closing bracket, nameless lines, comments, white space of every kind, and
// each encoding the profile functions tell by the byte-order mark.
TEST(LanguageTexts, OneReadingOfTheFileAnswersAsTheProfileFunctions)
{
    const std::string lines =
        "orphan=before any section\r\n"
        "[Texts]  \r\n"
        "1=one\r\n"
        "\t 2 \t=\t two with blanks\t \r\n"
        "=no name\r\n"
        ";3=a comment\r\n"
        "[noclose=a line that looks like a header\r\n"
        "4=four\x1a\r\n"
        "\n"
        "5 = five\n"
        "[a]b]\r\n"
        "6=in a]b\r\n"
        "[Texts] and more on the line\r\n"
        "7=second copy of Texts\r\n"
        "[Empty]\r\n"
        "[]\r\n"
        "8=in a nameless section\r\n"
        "[Last]\r\n"
        "9=the end without a line break";
    std::string utf16 = "\xFF\xFE";
    for (char c : lines)
        utf16 += std::string(1, c) + '\0';
    const struct {
        const char* what;
        std::string bytes;
    } files[] = {
        {"UTF-16 with its mark", utf16},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + lines + "\r\n[Umlaut]\r\n10=\xC3\xBC\r\n"},
        {"ANSI", lines},
    };
    for (const auto& file : files)
    {
        const std::wstring path = WriteRawFile(L"kaju_lines.ini", file.bytes);
        const std::vector<CIniData::Pair> expected = ProfileAnswers(path);
        ASSERT_GE(expected.size(), 8u) << file.what;
        CIniData data;
        ASSERT_TRUE(data.LoadFile(path.c_str()));
        EXPECT_EQ(expected, data.GetPairs()) << file.what;
        DeleteFileW(path.c_str());
    }
}

TEST(LanguageTexts, LargeFilesLoadWhole)
{
    // Many keys, and one value of many line breaks: every key and every
    // line break arrives.
    std::wstring text = L"[Texts]\r\n";
    const int keyCount = 5000;
    for (int i = 1; i <= keyCount; ++i)
        text += std::to_wstring(i) + L"=Text " + std::to_wstring(i) + L"\r\n";
    const int breaks = 50000;
    std::wstring lines;
    for (int i = 0; i < breaks; ++i)
        lines += L"x\\n";
    text += L"[Long]\r\n99999=" + lines + L"\r\n";
    const std::wstring path = WriteIniFile(L"kaju_large.ini", text);
    CIniData data;
    ASSERT_TRUE(data.LoadFile(path.c_str()));
    ASSERT_EQ(static_cast<size_t>(keyCount + 1), data.GetPairs().size());
    EXPECT_EQ(L"Text 4321", Text(data, 4321));
    std::wstring expanded;
    ASSERT_TRUE(data.FindText(99999, expanded));
    std::wstring expected;
    for (int i = 0; i < breaks; ++i)
        expected += L"x\n";
    EXPECT_EQ(expected, expanded);
    DeleteFileW(path.c_str());
}

TEST(LanguageTexts, LineBreaksAreExpandedLeftToRight)
{
    struct Case
    {
        std::wstring text, expanded;
    } cases[] = {
        {L"", L""},
        {L"\\n", L"\n"},
        {L"a\\nb\\n", L"a\nb\n"},
        {L"\\\\n", L"\\\n"},   // the second backslash pairs with the n
        {L"\\", L"\\"},          // a backslash at the end stays
        {L"\\N \\t", L"\\N \\t"}, // only a lower-case n
    };
    for (const Case& c : cases)
    {
        std::wstring text = c.text;
        CIniData::ExpandLineBreaks(text);
        EXPECT_EQ(c.expanded, text) << "from " << testing::PrintToString(c.text);
    }
}

TEST(LanguageTexts, OverlongPathLeavesTheStoreEmpty)
{
    CIniData data;
    ASSERT_TRUE(data.LoadFile(TestFile));
    std::wstring path = L"C:\\" + std::wstring(CIniData::MaxPathChars, L'p');
    EXPECT_TRUE(data.LoadFile(path.c_str()));
    EXPECT_TRUE(data.GetPairs().empty());
}

#if !KAJU_HELPER_BUILD

TEST(LanguageTexts, WebLanguageCode)
{
    CIniData data;
    ASSERT_TRUE(data.LoadFile(TestFile));
    std::wstring code = L"previous";
    data.GetWebLangCode(code);
    EXPECT_EQ(L"GER", code);

    ASSERT_TRUE(data.LoadFile(NoWebLangFile));
    code = L"previous";
    data.GetWebLangCode(code);
    EXPECT_EQ(L"previous", code) << "the key written in lower case is not found";
}

class WebUrls : public ::testing::Test
{
protected:
    void SetUp() override { SHDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group"); }
    void TearDown() override { SHDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group"); }
};

TEST_F(WebUrls, MissingWebLanguageIsWrittenAsEnglish)
{
    std::wstring url = L"https://www.kajuuninstaller.com/download";
    EXPECT_FALSE(LocalizeWebUrl(url));
    EXPECT_EQ(L"https://www.kajuuninstaller.com/download", url);
    std::wstring stored;
    EXPECT_TRUE(ReadGeneralString(L"WebLang", stored));
    EXPECT_EQ(L"ENG", stored);
}

TEST_F(WebUrls, LocalisedAddresses)
{
    struct Case
    {
        const wchar_t* webLang;
        const wchar_t* url;
        const wchar_t* expected;
        BOOL result;
    } cases[] = {
        {L"GER", L"https://www.kajuuninstaller.com/", L"https://www.kajuuninstaller.com/de/", TRUE},
        {L"GER", L"https://www.kajuuninstaller.com/download", L"https://www.kajuuninstaller.com/de/download/", TRUE},
        {L"ger", L"https://www.kajuuninstaller.com/", L"https://www.kajuuninstaller.com/de/", TRUE},
        {L"NOR", L"https://www.kajuuninstaller.com/help/", L"https://www.kajuuninstaller.com/nb/help/", TRUE},
        {L"PT-BR", L"https://www.kajuuninstaller.com", L"https://www.kajuuninstaller.com/pt/", TRUE},
        {L"GER", L"https://www.kajuuninstaller.com/page.HTML", L"https://www.kajuuninstaller.com/page.HTML", FALSE},
        {L"eng", L"https://www.kajuuninstallerpro.com/x", L"https://www.kajuuninstallerpro.com/x", FALSE},
        {L"GER", L"https://www.kajuuninstallerpro.com/buy", L"https://www.kajuuninstaller.com/de/buy/", TRUE},
        {L"XYZ", L"https://www.kajuuninstallerpro.com/buy", L"https://www.kajuuninstaller.com/buy", FALSE},
        {L"GER", L"https://example.org/page", L"https://example.org/page", FALSE},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(WriteGeneralString(L"WebLang", c.webLang));
        std::wstring url = c.url;
        EXPECT_EQ(c.result, LocalizeWebUrl(url)) << c.webLang << L" " << c.url;
        EXPECT_EQ(c.expected, url) << c.webLang << L" " << c.url;
    }
}

TEST(WebLanguageTable, ThirteenRowsInOrder)
{
    const wchar_t* codes[] = {L"GER", L"FRA", L"PTG", L"PTGSTD", L"PT-BR", L"ITA", L"RUS",
                              L"PL",  L"ESP", L"NL",  L"NOR",    L"SWE",   L"HIN"};
    const wchar_t* elements[] = {L"de", L"fr", L"pt", L"pt", L"pt", L"it", L"ru", L"pl", L"es", L"nl", L"nb", L"sv", L"hi"};
    for (int i = 0; i < 13; ++i)
    {
        EXPECT_STREQ(codes[i], WebLanguageTable[i].code);
        EXPECT_STREQ(elements[i], WebLanguageTable[i].pathElement);
    }
}

#endif

} // namespace
