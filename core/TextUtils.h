// Text and path-string helpers shared by the views, the wizard, the cleaners
// and the scanner. A path here is any text whose components are separated by
// backslashes; nothing is checked against the file system. Null or empty
// inputs give FALSE unless a comment says otherwise.
#pragma once

#include <windows.h>

#include <list>
#include <string>
#include <vector>

// --- Path components -------------------------------------------------------

// Drops one trailing backslash; out = the text after the last backslash (the
// whole text without one). An empty path empties out and gives FALSE.
BOOL GetLastPathComponent(LPCWSTR path, std::wstring& out);
// out = the text before the last backslash, from the drive letter in front of
// the last colon of that text ("C:\A\B\C" gives "C:\A\B"). No backslash gives
// an empty out; no colon keeps the whole text before the backslash.
BOOL GetParentFolderFromDrive(LPCWSTR path, std::wstring& out);
// Drops one trailing backslash; out = the text up to and including the last
// backslash when that is not the first character, else FALSE (out unchanged).
BOOL GetParentFolderWithSlash(LPCWSTR path, std::wstring& out);
// Drops one trailing backslash; name = after the last backslash, parent =
// before it (empty when there is none).
BOOL SplitFolderPath(LPCWSTR path, std::wstring& name, std::wstring& parent);
// The n-th (from 1) non-empty component.
BOOL GetPathComponent(LPCWSTR path, int n, std::wstring& out);
// Appends "\" + component for components 1 to n-1 (out is not cleared); TRUE
// when an n-th component exists.
BOOL GetLeadingPathComponents(LPCWSTR path, int n, std::wstring& out);
// Removes one leading backslash and the first two components; TRUE when the
// rest is not empty ("\HKEY_LOCAL_MACHINE\SOFTWARE\Vendor" gives "Vendor").
BOOL StripTwoLeadingComponents(LPCWSTR path, std::wstring& out);
// Backslashes in the text, its last character not counted.
int CountBackslashes(LPCWSTR path);
// Appends every item but the first, separated by single backslashes.
void JoinPathList(const std::vector<std::wstring>& items, std::wstring& out);
void JoinPathList(const std::list<std::wstring>& items, std::wstring& out);
// Appends, for each entry present at the call, a copy with "\" turned to "/".
void AppendSlashVariants(std::vector<std::wstring>& entries);
// Removes / : | ? < > " * [ ] (backslashes stay).
void RemoveInvalidFileNameChars(std::wstring& text);

// --- Text tests and conversions ---------------------------------------------

// Removes leading and trailing U+0020 characters in place (other white space
// stays).
void TrimBlanks(std::wstring& text);

// TRUE when an entry equals the text without regard to case.
BOOL StringArrayContainsNoCase(const std::vector<std::wstring>& entries, LPCWSTR text);
// out = the text without blanks; TRUE when one was removed.
BOOL RemoveBlanks(LPCWSTR text, std::wstring& out);
// out = the text without CR LF pairs; TRUE when one was removed.
BOOL RemoveLineBreaks(LPCWSTR text, std::wstring& out);
BOOL HasNonBlankText(LPCWSTR text);
BOOL HasVisibleText(LPCWSTR text);
// TRUE when no character is a letter (IsCharAlphaW).
BOOL HasNoLetters(LPCWSTR text);
// TRUE when the command line contains "/I" (exact case).
BOOL HasMsiInstallSwitch(LPCWSTR commandLine);
// "Name (x64) " -> "Name": trims blanks, removes a final "(...)" group and the
// blanks before it. FALSE when there was no such group (the trim stays).
BOOL StripTrailingParentheses(std::wstring& text);
// Appends every piece between delimiter characters, trimmed of white space.
void SplitText(LPCWSTR text, LPCWSTR delimiters, std::vector<std::wstring>& out);
// Lines split at line feeds (carriage returns stay); a last line without a
// line feed is kept, a final line feed adds no empty line.
std::vector<std::wstring> SplitIntoLines(const std::wstring& text);
std::wstring Utf8ToCString(const char* utf8);
// The text with its %variables% expanded (up to 4096 characters); the text
// itself when the expansion fails or does not fit.
std::wstring ExpandedOrSame(const std::wstring& text);
// A language text with printf-style places ("%s", "%d", "%ls", "%S", "%u",
// "%x", with flags, width and precision) filled in order with the values,
// without a printf: a translated text is data, and a place too many or of
// another kind must never make the program read an argument that is not
// there. "%%" gives "%"; a place without a value is left empty; any other "%"
// stays as it is.
std::wstring FillTextPlaces(const std::wstring& text, const std::vector<std::wstring>& values);
// "%.2f MB" of bytes / 1048576 into a buffer of 64 characters; returns it.
wchar_t* FormatSizeMB(wchar_t (&buffer)[64], ULONGLONG bytes);
// "#RRGGBB" -> red, green, blue.
void ParseHtmlColor(LPCWSTR text, int& red, int& green, int& blue);
// "dd.mm.yyyy" -> first = chars 1-2, second = chars 4-7, third = last four;
// an empty text leaves the outs unchanged.
void ParseDayMonthYear(LPCWSTR text, int& first, int& second, int& third);
// Year 1970 to 3000, month 1 to 12, day 1 to 31, hour <= 23, minute and
// second < 60.
BOOL IsPlausibleSystemTime(const SYSTEMTIME& time);

// --- Web addresses ---------------------------------------------------------

// An absolute http or https address with something after the scheme, and no
// blank, tab, line break or double quote: the only kind of address either
// program hands to the user's browser, whose command line it becomes.
bool IsWebAddress(const std::wstring& url);
