// FileGlobBase: walks the file system for one path pattern with wildcards
// ("?", "*", and "**" for any number of folders) and reports every matching
// file through FileFound, filtered by include masks (file names), exclude
// patterns (file names, and folder paths ending in '/' that are not entered)
// and the "Ignore last 24 fours" access filter. Reported paths use '/'.
// Junctions and symbolic links are neither entered nor reported. The walk
// ends as soon as the stop event given at construction is set.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

// TRUE when the whole text matches the mask ('?' one character, '*' any run);
// only ASCII letters fold case.
BOOL WildcardMatch(const wchar_t *mask, const wchar_t *text);

// The pattern as the walk takes it: separators as '/', "**" as a component
// of its own, runs of dots split into "..". Options after an '@' are not part
// of it; `optionsAt` receives their position in `pattern` (npos when none).
std::wstring NormaliseGlobPattern(const std::wstring &pattern, size_t &optionsAt);

class FileGlobBase {
public:
    // The stop event is tested before every folder entry; it may be auto-reset
    // (the walk sets it again once seen, so every caller up the chain sees it).
    explicit FileGlobBase(HANDLE stopEvent);
    virtual ~FileGlobBase() = default;

    void AddInclude(const std::wstring &mask);
    void AddExclude(const std::wstring &pattern);
    void ClearIncludes() { m_includes.clear(); }
    void ClearExcludes() { m_excludes.clear(); }
    const std::vector<std::wstring> &Includes() const { return m_includes; }
    const std::vector<std::wstring> &Excludes() const { return m_excludes; }

    // Reads the access filter (Junk Files\General\"Ignore last 24 fours"),
    // normalises the pattern, takes its '@' options and walks it. Nothing is
    // walked while the include list is empty.
    void Glob(const std::wstring &pattern);
    // True once a walk has been ended by the stop event.
    bool Stopped() const { return m_stopped; }

    static std::wstring JoinPath(const std::wstring &folder, const std::wstring &name);

protected:
    virtual void FileFound(const std::wstring &path) = 0;
    // A matching file of a listed folder, with what the listing said of it;
    // passes the path on to FileFound unless a derived class wants the data.
    virtual void FileListed(const std::wstring &path, const WIN32_FIND_DATAW &) { FileFound(path); }

    bool MatchesInclude(const wchar_t *name) const;
    bool MatchesExclude(const wchar_t *text) const;

private:
    bool Walk(std::wstring pattern);
    bool ListFolder(const std::wstring &folder, const std::wstring &component, bool wantFolders,
                    std::vector<std::wstring> &taken, std::vector<std::wstring> *allFolders,
                    std::vector<WIN32_FIND_DATAW> *listed);
    void ApplyOptions(const std::wstring &options);
    bool StopRequested();
    bool AccessedRecently(const FILETIME &lastAccess) const;

    HANDLE m_stopEvent;
    std::vector<std::wstring> m_includes;
    std::vector<std::wstring> m_excludes;
    FILETIME m_referenceTime = {};
    DWORD m_accessFilter = 0;
    bool m_stopped = false;
};
