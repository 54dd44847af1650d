#include "qrdsobre/AboutDialog.h"

#include <string>

#include "qrdsobre/CodePage.h"
#include "qrdsobre/LogFile.h"
#include "qrdsobre/Md5.h"
#include "qrdsobre/ServiceCheck.h"
#include "qrdsobre/Settings.h"
#include "qrdsobre/Texts.h"
#include "qrdsobre/qrdsobre_res.h"

namespace qrd {

namespace {

// The worker's view of the dialog: it adds list lines and switches OK through
// messages, which the dialog's thread carries out.
class DialogStatusSink : public StatusSink {
public:
    void Attach(HWND dialog) { dialog_ = dialog; }
    void ShowLine(const std::string& text) override
    {
        LRESULT index = SendDlgItemMessageW(dialog_, IDC_STEPS, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(WideFrom1252(text).c_str()));
        // The newest step stays in sight.
        if (index >= 0)
            SendDlgItemMessageW(dialog_, IDC_STEPS, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    }
    void EnableOk(bool enable) override { EnableWindow(GetDlgItem(dialog_, IDOK), enable); }

private:
    HWND dialog_ = nullptr;
};

// Lives as long as the process, so a run still going when the dialog closes
// never reaches a destroyed object.
DialogStatusSink g_sink;
HICON g_icon = nullptr;

void SetLabel(HWND dialog, int id, const std::string& text)
{
    SetDlgItemTextW(dialog, id, WideFrom1252(text).c_str());
}

void OnInitDialog(HWND dialog)
{
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(g_icon));
    SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(g_icon));
    SetLabel(dialog, IDC_ACCESS_CODE, ReadSettingOr(setting::kCode, 49));
    SetLabel(dialog, IDC_IDENTIFICATION, ReadSettingOr(setting::kId, 49));
    SetLabel(dialog, IDC_KEY_DIGEST, KeyDigestLabel(ReadSettingOr(setting::kKey, 99)));
    SetLabel(dialog, IDC_STATUS, ReadSettingOr(setting::kStatus, 49));
    SetVerbose(VerboseLevelFromSetting(ReadSettingOr(setting::kDebug, 49)));
    AppendLogLine("%s", text::kLogSeparator);
    AppendLogLine("%s", text::kLogVersion);
    g_sink.Attach(dialog);
}

void PaintIcon(HWND dialog)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(dialog, &paint);
    SendMessageW(dialog, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(dialog, &client);
    int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    DrawIcon(dc, (client.right - client.left - cx + 1) / 2, (client.bottom - client.top - cy + 1) / 2, g_icon);
    EndPaint(dialog, &paint);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        return TRUE;
    case WM_PAINT:
        if (IsIconic(dialog)) {
            PaintIcon(dialog);
            return TRUE;
        }
        // The default painting follows; a paint while a run is going starts none.
        StartServiceCheckThread(g_sink);
        return FALSE;
    case WM_QUERYDRAGICON:
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(g_icon));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

INT_PTR RunAboutDialog(HINSTANCE instance)
{
    g_icon = LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_QRDSOBRE_DIALOG), nullptr, AboutProc, 0);
}

} // namespace qrd
