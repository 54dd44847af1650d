// CStepPage: a first page of the uninstall wizard whose steps run on a worker
// thread: each step's icon and text stay hidden until the step starts, a
// timer watches the workers, and the page has the window colours. Pages with
// a "Scan" start a second worker when the wizard leaves them.
#pragma once

#include <initializer_list>

#include "uninstall/CPageBase.h"
#include "uninstall/StepPageSupport.h"

class CUninstallingWiz;

class CStepPage : public CPageBase
{
public:
    ~CStepPage() override;

protected:
    CStepPage(int templateId, HWND wizard);

    // The steps, on the step worker.
    virtual void RunSteps() = 0;
    // The scan started on leaving the page, on the scan worker.
    virtual void ScanThread() {}

    // OnInit's start: icons, anchors of the progress bar and the step texts,
    // the wizard, its Next button and the restore-point setting.
    void BeginStepPage(std::initializer_list<int> stepTexts);
    // OnInit's end: hides the controls, starts the timer and the step worker.
    void StartSteps(std::initializer_list<int> hidden, UINT_PTR timer, UINT periodMs);

    void ShowStep(int iconControl, int textControl, HICON icon);
    // Step 1: the restore point made when `create` is set, its text and icon.
    void RunRestorePointStep(bool create);
    // Scans at the mode until the engine completes or the wizard is cancelled.
    void ScanLeftovers(int mode);

    // OnPageLeave of a page with a "Scan": the marquee and the scan worker, once.
    BOOL StartScanOnLeave();
    // OnTimer of a page with a "Scan": idle once the steps end, next page once
    // the scan ends.
    bool OnStepsAndScanTimer(UINT_PTR id, HANDLE stepsDone, HANDLE scanDone);
    // The marquee stops, the wizard goes idle and moves on unless cancelled.
    void FinishScan(UINT_PTR timer);

    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
    void OnFinalMessage() override;

    CUninstallingWiz* m_wizard = nullptr;
    StepIcons m_icons;
    HANDLE m_stepWorker = nullptr;
    HANDLE m_scanWorker = nullptr;
    HWND m_nextButton = nullptr;
    bool m_restoreSetting = true;

private:
    static DWORD WINAPI StepWorkerEntry(LPVOID page);
    static DWORD WINAPI ScanWorkerEntry(LPVOID page);
    void JoinWorkers();

    int m_bScanStarted = 0;
};
