#include "shell/UpdateCheck.h"
#include "shell/CZNProjectProApp.h"
#include "shell/ShellCoreLink.h"
#include "shell/UpdateDownload.h"
#include "shell/UpdateFeed.h"
#include "shell/WorkerSignals.h"
#include "shell/ZNBrowserDlg.h"
#include "core/CVersion.h"
#include "core/deletion/DeletionGuard.h"
#include <shlobj.h>

namespace {

bool Stopping()
{
    return WaitForSingleObject(StopWorkersEvent, 0) == WAIT_OBJECT_0;
}

// Downloads the promo picture and stores the five promo values; a picture
// that does not come leaves all of them as they were.
void StorePromoValues(const PromoValues &promo)
{
    if (!promo.hasIcon || !promo.hasTarget || !IsWebAddress(promo.iconUrl))
        return;
    std::wstring picture = PromoButtonPicturePath();
    if (picture.empty())
        return;
    // The elevated download lands in a folder only administrators can write,
    // and only then is it copied into the user's data folder, where the
    // user's programs could have put a link at the picture's name.
    const std::wstring download = MakeTempFeedFile();
    if (download.empty())
        return;
    CCallback callback(1000);
    bool stored = DownloadUrlToFile(promo.iconUrl, download, callback) && !Stopping() &&
                  WriteOwnFileFrom(picture, download);
    RemoveDownloadedFile(download);
    if (Stopping() || !stored)
        return;
    WriteGeneralString(L"AdIconPath", picture.c_str());
    WriteGeneralString(L"AdButLink", promo.target.c_str());
    WriteGeneralString(L"AdButCaption", promo.caption.c_str());
    WriteGeneralString(L"AdStatus", promo.banner.c_str());
    WriteGeneralString(L"AdStatusLink", promo.bannerTarget.c_str());
}

// Steps 5 to 9 of the check, on the feed as it was read.
int CheckFeed(const UpdateFeed &feed, CIniData *texts)
{
    CVersion own;
    WORD version[4] = {};
    if (!own.Read() || !own.GetFileVersion(version[0], version[1], version[2], version[3]))
        return 0;
    bool newer = feed.hasRelease && IsNewerVersion(ParseFeedVersion(feed.release.version), version);
    if (Stopping())
        return 0;
    StorePromoValues(SelectPromoValues(feed, ReadWebLanguage()));
    if (Stopping())
        return 0;
    if (newer) {
        ZNBrowserDlg dialog;
        dialog.m_pLangTexts = texts;
        dialog.SetFeed(feed);
        dialog.DoModal(nullptr);
    }
    return newer ? 1 : 0;
}

} // namespace

std::wstring PromoButtonPicturePath()
{
    wchar_t data[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, data)))
        return L"";
    std::wstring folder = std::wstring(data) + L"\\ZN Kaju Group";
    CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\Kaju Uninstaller";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\button.bmp";
}

int RunUpdateCheck(bool force, CIniData *texts)
{
    HANDLE idle = WorkerIdleEvents[IdleUpdateCheck];
    ResetEvent(idle);
    std::wstring today = CZNProjectProApp::TodayUtc(true);
    if (!force) {
        std::wstring last;
        if (!ReadGeneralString(L"Last Update Check", last)) {
            // The first start never checks.
            WriteGeneralString(L"Last Update Check", today.c_str());
            SetEvent(idle);
            return 0;
        }
        if (_wcsicmp(last.c_str(), today.c_str()) == 0) {
            SetEvent(idle);
            return 0;
        }
    }
    std::wstring feedFile = MakeTempFeedFile();
    CCallback callback(30);
    bool downloaded = !feedFile.empty() && DownloadUrlToFile(ReadUpdateFeedUrl(), feedFile, callback);
    // Read once, into memory: nothing after this reads the file again.
    UpdateFeed feed;
    bool parsed = downloaded && !Stopping() && ReadUpdateFeedFile(feedFile, feed);
    if (!feedFile.empty())
        RemoveDownloadedFile(feedFile);
    if (Stopping()) {
        SetEvent(idle);
        return 0;
    }
    int newer = parsed ? CheckFeed(feed, texts) : 0;
    SetEvent(idle);
    if (!Stopping())
        WriteGeneralString(L"Last Update Check", today.c_str());
    return newer;
}
