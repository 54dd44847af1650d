// CIniData: the language texts of one language file, as (key, text) pairs of
// every key of every section in file order. Texts are asked for by number;
// the program's string table answers when the file has no text for it.
#pragma once

#include "core/CIni.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

class CIniData
{
public:
    using Pair = std::pair<std::wstring, std::wstring>;

    // Longest language-file path accepted (characters, without terminator).
    static constexpr size_t MaxPathChars = 4095;
    // String-table texts are read into a buffer of this many characters.
    static constexpr int StringTableChars = 1024;

    CIniData() = default;
    virtual ~CIniData();

    CIniData(const CIniData&) = delete;
    CIniData& operator=(const CIniData&) = delete;

    // Replaces every pair by the keys of the file (a missing file leaves the
    // store empty). Always TRUE.
    BOOL LoadFile(LPCWSTR path);

    // The pairs in load order, for callers that walk them under their own lock.
    const std::vector<Pair>& GetPairs() const { return m_pairs; }
    const std::wstring& GetPath() const { return m_path; }

    // The text of the first pair whose key reads as that number (C run-time
    // decimal conversion), with each backslash-n turned into a line feed.
    // FALSE (out unchanged) when no pair matches.
    BOOL FindText(int number, std::wstring& out) const;

#if !KAJU_HELPER_BUILD
    // FindText, else the string-table text of the number (at most 1023
    // characters, taken as it is; empty when unknown). Always fills out.
    void GetLangText(int number, std::wstring& out) const;
    std::wstring GetLangText(int number) const;

    // The text of the first key exactly "WebLang"; out unchanged when none.
    void GetWebLangCode(std::wstring& out) const;
#endif

    // The string-table text of a number from the program's own resources.
    static std::wstring LoadStringTableText(int number);
    // Every two characters backslash and n become one line feed.
    static void ExpandLineBreaks(std::wstring& text);

private:
    std::vector<Pair> m_pairs;
    CIni m_reader;
    std::wstring m_path;
};
