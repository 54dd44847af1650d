// CZNProjectProApp: the application object of KajuUnin. It owns the language
// texts, decides from the command line whether this start opens the main
// window or does one job and ends, keeps the program to one interactive
// instance and counts launches.
#pragma once
#include "shell/LaunchOptions.h"
#include "shell/ShellCoreLink.h"
#include <windows.h>
#include <memory>
#include <string>

class CMainFrame;

class CZNProjectProApp {
public:
    CZNProjectProApp();
    ~CZNProjectProApp();

    // The start-up; false ends the program without a message loop. The
    // one-job modes end the process (exit code 0) and never return.
    bool InitInstance(const std::wstring &rawCommandLine, bool otherInstanceRunning);
    int Run();
    int ExitInstance();

    void LoadLanguage();
    void StoreWebLanguage();
    void SetupUiTheme();

    CIniData m_langTexts;
    LaunchOptions m_options;
    std::unique_ptr<CMainFrame> m_pMainWnd;

private:
    void RunLeftoversJob();
    void ShowAlreadyRunning();
    // Starts the helper (and keeps its task) while the window fills.
    HANDLE m_helperStarter = nullptr;

public:
    // Today's UTC date as "%d-%d-%d": day first (closing date, update check)
    // or year first (starting date).
    static std::wstring TodayUtc(bool dayFirst);
};
