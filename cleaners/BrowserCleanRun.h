// BrowserCleanRun: the steps of one browsers cleaning run, in their fixed
// order (Internet Explorer, Firefox, Chrome, Opera, Edge), with the points
// where a stop request is honoured. It needs no window: the progress dialog
// runs it on its worker thread, tests run it directly.
#pragma once
#include "cleaners/BrowserProfileFolders.h"
#include "core/deletion/DeletionGuard.h"
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

const int BrowserOptionCount = 28;

enum BrowserOption {
    OptIeHistory, OptIeTypedUrls, OptIeTemporaryFiles, OptIeCookies, OptIeIndexDat,
    OptFfHistory, OptFfTemporaryFiles, OptFfCookies, OptFfDownloads, OptFfFormHistory, OptFfSessions,
    OptChrHistory, OptChrTemporaryFiles, OptChrCookies, OptChrDownloads, OptChrFormHistory, OptChrSessions,
    OptOperaHistory, OptOperaDownloads, OptOperaTemporaryFiles, OptOperaCookies, OptOperaSessions,
    OptEdgeHistory, OptEdgeTemporaryFiles, OptEdgeCookies, OptEdgeDownloads, OptEdgeFormHistory, OptEdgeSessions,
};

// Element i is 1 when option i is to run; anything else skips it.
using BrowserCleanOptions = int[BrowserOptionCount];

enum BrowserSection { SectionIE, SectionFirefox, SectionChrome, SectionOpera, SectionEdge };

// Something the run could not do that the user must hear about.
struct BrowserCleanProblem {
    enum Kind {
        DatabaseInUse,  // a database locked by another process: its rows stay
        FileInUse,      // a named file that stayed after its deletion
        ProfileRefused, // a profile path that leads out of the browser's folders
        DatabaseDamaged, // damaged or not a database: its rows stay
        Protected,      // refused by the deletion guard: it stays
        RowsKept,       // the database kept rows its DELETE was to remove (a trigger of its own)
    };
    Kind kind;
    std::wstring path;
    int code;       // SQLite's result for the database kinds, else 0
    int option = -1; // the option that met it (-1 before any)
    std::wstring reason; // the guard's reason, for Protected
};

class BrowserCleanRun {
public:
    BrowserCleanRun(const int* options, HANDLE stopEvent, const BrowserFolders& folders);

    // Runs every chosen step; TRUE when it ran to the end, FALSE when it
    // stopped at a stop point.
    BOOL Run();

    // Called on the running thread when a browser's section begins and before
    // each chosen option runs (once per option, not per profile).
    std::function<void(BrowserSection)> onSection;
    std::function<void(int option)> onOption;
    // Owner of the shell's deletes.
    HWND owner = nullptr;

    const std::vector<BrowserCleanProblem>& Problems() const { return m_problems; }

private:
    bool Chosen(int option) const { return m_options[option] == 1; }
    bool StopRequested() const;
    void BeginOption(int option);

    // Shell deletes that report what stays behind.
    void DeleteNamedFile(const std::wstring& path);
    void DeleteNamedFileIfPresent(const std::wstring& path);
    void DeleteFolderContentIfPresent(const std::wstring& folder);
    void DeleteListedFiles(const std::vector<std::wstring>& list);
    // Runs statements on a database (each independent of the others); a
    // database that another process holds locked is reported once.
    void RunStatements(const std::wstring& database, const std::vector<const wchar_t*>& statements,
                       bool throughGetTable);
    void Report(BrowserCleanProblem::Kind kind, const std::wstring& path, int code = 0);
    // Moves what the guard refused so far into the problems, under the
    // option that was running.
    void ReportRefused();

    bool CleanInternetExplorer();
    void IeHistory();
    void IeTypedUrls();
    void IeTemporaryFiles();
    void IeCookies();
    void IeIndexDat();

    bool CleanFirefox();
    void FirefoxHistory(const FirefoxProfile& p);
    void FirefoxTemporaryFiles(const FirefoxProfile& p);
    void FirefoxCookies(const FirefoxProfile& p);
    void FirefoxDownloads(const FirefoxProfile& p);
    void FirefoxFormHistory(const FirefoxProfile& p);
    void FirefoxSessions(const FirefoxProfile& p);

    bool CleanChrome();
    bool CleanChromeProfile(const std::wstring& root, const std::wstring& profile, bool systemProfile);
    bool CleanOpera();
    bool CleanEdge();
    void EdgeChromiumOption(int option, const std::vector<std::wstring>& profiles);

    const int* m_options;
    HANDLE m_stopEvent;
    BrowserFolders m_folders;
    std::vector<BrowserCleanProblem> m_problems;
    RefusedItems m_refused;
    size_t m_refusedReported = 0;
    int m_currentOption = -1;
};

// Chrome's profile folders below `folder` (names containing "Profile ").
void AddChromeProfileFolders(std::vector<std::wstring>& list, const std::wstring& folder);
// The legacy (Windows app) Edge steps.
void CleanLegacyEdgeHistory();
void CleanLegacyEdgeCache();
void CleanLegacyEdgeCookies();
void CleanLegacyEdgeDownloads();
void CleanLegacyEdgeRecovery();
void CleanLegacyEdgeTypedUrls();
