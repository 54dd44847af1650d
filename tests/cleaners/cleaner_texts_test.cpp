// The cleaners' messages about what they left alone are language texts: a
// language file's words replace the English ones, and the shipped English
// file holds each of them as the program has it.
#include "cleaners/CleanerTexts.h"
#include "cleaners/FreeSpaceWipe.h"
#include "cleaners/SecureDelete.h"
#include "core/CIniData.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// Checks the lookup of numbered texts in two directions: a small language file written here must
// override the built-in words, and the shipped English file must match them. The file is UTF-16
// with a byte order mark, and its numbered lines stand under [Texts]. CIniData loads it, and the
// report functions take the loaded texts as a pointer, where null means the built-in English.
bool WriteLanguageFile(const std::wstring &path, const std::wstring &texts)
{
    std::wstring content = L"\xFEFF[Info]\r\nLanguage=Test\r\n\r\n[Texts]\r\n" + texts;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, content.data(), (DWORD)(content.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return ok && written == content.size() * sizeof(wchar_t);
}

} // namespace

TEST(CleanerTexts, ReportsSpeakTheLanguageOfTheFile)
{
    const std::wstring path = L"C:\\tests\\kaju-test-language.ini";
    ASSERT_TRUE(WriteLanguageFile(path, L"17910=Behalten:\r\n17913=harte Links\r\n17920=Nicht gelöscht:\r\n"
                                        L"17922=Platz unbekannt\r\n17931=Ersetzen %1 durch %2?\r\n"));
    CIniData texts;
    texts.LoadFile(path.c_str());
    const std::vector<ShredLeftAlone> kept = {{L"C:\\data\\linked.txt", kShredHardLinksText, L""}};
    // The heading comes from 17910 and the reason from 17913; path and reason are joined by a
    // colon here, but by a space in the drive report below.
    EXPECT_EQ(LeftAloneReport(kept, &texts), L"Behalten:\nC:\\data\\linked.txt: harte Links");
    EXPECT_EQ(NotWipedReport({{L"T:\\", kWipeFreeSpaceUnknownText}}, &texts), L"Nicht gelöscht:\nT:\\ Platz unbekannt");
    // The placeholders come back unfilled.
    EXPECT_EQ(CleanerText(&texts, kAutorunReplaceCommandText), L"Ersetzen %1 durch %2?");
    // A number the file lacks keeps its English text.
    EXPECT_EQ(CleanerText(&texts, kWipeQuotaText), L"a disk quota limits the free space this user can fill");
    DeleteFileW(path.c_str());
}

TEST(CleanerTexts, TheEnglishFileHoldsEachText)
{
    CIniData english;
    english.LoadFile(L"C:\\testdata\\english.ini");
    // Stops here if nothing was loaded, rather than reporting each number as missing.
    ASSERT_FALSE(english.GetPairs().empty()) << "C:\\testdata\\english.ini";
    int found = 0;
    // Numbers without a built-in text are gaps and are skipped. The count after the loop keeps the
    // test from passing when nearly all of them come back empty.
    for (int number = 17900; number < 17950; ++number) {
        const std::wstring builtIn = CleanerText(nullptr, number);
        if (builtIn.empty())
            continue;
        ++found;
        std::wstring inFile;
        EXPECT_TRUE(english.FindText(number, inFile)) << number << " is missing: run tools/make_english_ini.py";
        EXPECT_EQ(inFile, builtIn) << number;
    }
    EXPECT_GE(found, 20);
}
