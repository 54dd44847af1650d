// The autostart exports, byte for byte: UTF-16LE with a byte-order mark,
// TAB-separated text and the HTML page.
#include "AutorunFixture.h"
#include "cleaners/AutorunExport.h"
#include <gtest/gtest.h>

using namespace autoruntest;

namespace {

// Builds the file content the tests expect: the mark FF FE, then the low byte of a character
// before its high byte. L"A" (0x0041) becomes FF FE 41 00. No terminator is appended, so a
// trailing null in the written file would fail the comparison.
std::vector<BYTE> Utf16File(const std::wstring &text)
{
    std::vector<BYTE> bytes = {0xFF, 0xFE};
    for (wchar_t c : text) {
        bytes.push_back((BYTE)(c & 0xFF));
        bytes.push_back((BYTE)(c >> 8));
    }
    return bytes;
}

// The first row holds the characters that HTML must escape, and the second has an empty status
// cell. Both exports must keep that empty cell: the text as two TABs in a row, the page as a
// non-breaking space.
AutorunExportTable SampleTable()
{
    AutorunExportTable table;
    table.captions = {L"Startup Name", L"Status", L"Location"};
    table.rows = {{L"A<b>&c", L"RUNNING", L"Registry: HKCU Run"}, {L"Tray.lnk", L"", L"Current User Startup"}};
    return table;
}

TEST(AutorunExport, TextFileIsTabSeparatedUtf16WithBom)
{
    std::wstring path = L"C:\\export.txt";
    ASSERT_TRUE(WriteUtf16File(path, AutorunTextExport(SampleTable())));
    // A TAB follows the last cell of a line too, before the line break, and the caption line is
    // built the same way. Three columns therefore give three TABs per line.
    std::wstring expected = L"Startup Name\tStatus\tLocation\t\r\n"
                            L"A<b>&c\tRUNNING\tRegistry: HKCU Run\t\r\n"
                            L"Tray.lnk\t\tCurrent User Startup\t\r\n";
    EXPECT_EQ(FileBytes(path), Utf16File(expected));
}

TEST(AutorunExport, HtmlFileIsThePageOfTheDesign)
{
    AutorunHtmlTexts texts;
    // The title is joined from its four parts into "AutoRun Manager List - 2 programs". The count
    // is passed in separately from the table, so it has to be kept equal to the number of rows in
    // SampleTable by hand.
    texts.title = AutorunHtmlTitle(L"AutoRun Manager", L"List", 2, L"programs");
    texts.exportedBy = L"Exported by";
    texts.productPage = L"https://www.kajuuninstaller.com/";
    texts.dateText = L"1/2/2024 3:04:05 PM";
    std::wstring path = L"C:\\export.html";
    ASSERT_TRUE(WriteUtf16File(path, AutorunHtmlExport(SampleTable(), texts)));
    // The title appears twice, in the head and in the first paragraph. Row classes alternate,
    // starting with "row" for the first entry and "evenrow" for the second. Markup characters in
    // cells come out as entities: A<b>&c is written as A&lt;b&gt;&amp;c.
    std::wstring expected =
        L"<html><META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n<head>\r\n<title>"
        L"AutoRun Manager List - 2 programs</title>\r\n"
        L"<style type=\"text/css\">\r\n.doctitle{font: bold 14pt \"Arial\";color:#000000;}\r\n"
        L"\t.subtitle{font: bold 10pt \"Arial\";color:#000000;}\r\n"
        L"\t.header{font: bold 11pt \"Tahoma\";color:#FFFFFF;background-color:#5F9DD8;}\r\n"
        L"\t.row{font: 10pt \"Tahoma\";color:#000000;}\r\n"
        L"\t.evenrow{font: 10pt \"Tahoma\";color:#000000;background-color:#D5E6F5;}\r\n"
        L"\t</style></head>\r\n<body>\r\n<p class=\"doctitle\">AutoRun Manager List - 2 programs"
        L"</p>\r\n<p class=\"subtitle\">\r\nExported by <a href=\"https://www.kajuuninstaller.com/\">Kaju Uninstaller"
        L"</a><br>1/2/2024 3:04:05 PM</p>\r\n"
        L"<table border=\"0\" cellpadding=\"5\" cellspacing=\"1\" width=\"100%\">\r\n"
        L"<tr class=\"header\"><td>Startup Name</td><td>Status</td><td>Location</td></tr>\r\n"
        L"<tr class =\"row\"><td>A&lt;b&gt;&amp;c</td><td>RUNNING</td><td>Registry: HKCU Run</td></tr>\r\n"
        L"<tr class =\"evenrow\"><td>Tray.lnk</td><td>&nbsp;</td><td>Current User Startup</td></tr>\r\n"
        L"</table></body></html>";
    EXPECT_EQ(FileBytes(path), Utf16File(expected));
}

TEST(AutorunExport, ChosenColumnsKeepDisplayOrderAndComeOnce)
{
    // The picked numbers are indexes into the candidates, in candidate order whatever the order of
    // the choice. In the second case Startup Name is chosen first, but Status stays at 0. The
    // doubled Location in the third case yields its first index, 1, and not 2 as well. The last
    // case shows that captions are matched with regard to case, and that no match gives an empty
    // list.
    struct Case {
        std::vector<std::wstring> candidates, chosen;
        std::vector<int> picked;
    } cases[] = {
        {{L"Startup Name", L"Status", L"Location"}, {L"Location"}, {2}},
        {{L"Status", L"Startup Name", L"Location"}, {L"Startup Name", L"Status", L"Location"}, {0, 1, 2}},
        {{L"Startup Name", L"Location", L"Location"}, {L"Location"}, {1}},
        {{L"Startup Name"}, {L"startup name"}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChooseExportColumns(c.candidates, c.chosen), c.picked);
}

// The user locale's short date, a blank and its time of day, as the system
// writes a date and time for display; at midnight exactly the date alone.
std::wstring LocaleDateTimeText(const SYSTEMTIME& time)
{
    // Both buffers start as empty strings, so a formatting call that fails leaves valid, empty
    // text. The size of 128 passed to the calls counts characters, including the terminator.
    wchar_t date[128] = L"", clock[128] = L"";
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, 128);
    // A single non-zero part is enough to bring the time back: 0:00:01 gives date and time,
    // 0:00:00 just the date. Milliseconds are not looked at, since the text does not show them.
    if (time.wHour == 0 && time.wMinute == 0 && time.wSecond == 0)
        return date;
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, clock, 128);
    return std::wstring(date) + L" " + clock;
}

TEST(AutorunExport, DateTextIsTheLocaleForm)
{
    // The clock is read on both sides of the call: the text is the form of
    // one of the two readings (they differ when a second passes meanwhile).
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    const std::wstring text = ExportDateText();
    GetLocalTime(&after);
    const std::wstring early = LocaleDateTimeText(before), late = LocaleDateTimeText(after);
    EXPECT_TRUE(text == early || text == late) << testing::PrintToString(text) << " is neither "
                                               << testing::PrintToString(early) << " nor "
                                               << testing::PrintToString(late);
}

} // namespace
