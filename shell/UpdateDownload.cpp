#include "shell/UpdateDownload.h"
#include "core/TextUtils.h"
#include "shell/ShellCoreLink.h"
#include "shell/WorkerSignals.h"
#include <bcrypt.h>
#include <commctrl.h>
#include <shlwapi.h>
#include <wininet.h>
#include <cwchar>
#include <cwctype>

namespace {
const int TextDownloadedOf = 1917, TextDownloadedUnknown = 1918;

std::wstring LangText(CIniData *texts, int id)
{
    return texts ? texts->GetLangText(id) : CIniData::LoadStringTableText(id);
}

std::wstring ToLower(std::wstring text)
{
    for (wchar_t &c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
}
} // namespace

CCallback::CCallback(int deadlineSeconds, HWND owner, HWND progress, HWND label, CIniData *texts)
    : m_deadlineEnabled(deadlineSeconds > 0), m_deadline(static_cast<__int64>(time(nullptr)) + deadlineSeconds),
      m_owner(owner), m_progress(progress), m_label(label), m_texts(texts)
{
}

STDMETHODIMP CCallback::OnProgress(ULONG progress, ULONG progressMax, ULONG, LPCWSTR)
{
    if (DownloadAbortFlag)
        return E_ABORT;
    if (m_deadlineEnabled && static_cast<__int64>(time(nullptr)) > m_deadline)
        return E_ABORT;
    wchar_t done[64], total[64];
    StrFormatByteSizeW(progress, done, 64);
    StrFormatByteSizeW(progressMax, total, 64);
    if (progressMax) {
        if (IsWindow(m_label)) {
            const std::wstring text = FillTextPlaces(LangText(m_texts, TextDownloadedOf), {done, total});
            SendMessageW(m_label, WM_SETTEXT, 0, (LPARAM)text.c_str());
        }
        if (m_progress)
            SendMessageW(m_progress, PBM_SETPOS, static_cast<WPARAM>(progress * 100ull / progressMax), 0);
    } else {
        if (IsWindow(m_label)) {
            const std::wstring text = FillTextPlaces(LangText(m_texts, TextDownloadedUnknown), {done});
            SendMessageW(m_label, WM_SETTEXT, 0, (LPARAM)text.c_str());
        }
        if (m_progress)
            SendMessageW(m_progress, PBM_SETPOS, 0, 0);
    }
    return S_OK;
}

bool DownloadUrlToFile(const std::wstring &url, const std::wstring &path, CCallback &callback)
{
    DeleteUrlCacheEntryW(url.c_str());
    return SUCCEEDED(URLDownloadToFileW(nullptr, url.c_str(), path.c_str(), 0, &callback));
}

std::wstring MakeTempFeedFile()
{
    wchar_t folder[MAX_PATH], file[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"KAJ", 0, file))
        return L"";
    return file;
}

std::wstring MakePrivateDownloadFolder()
{
    wchar_t temp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, temp))
        return L"";
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char random[16];
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof(random), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return L"";
        std::wstring name = std::wstring(temp) + L"KajuUpdate-";
        for (unsigned char b : random) {
            wchar_t hex[3];
            swprintf(hex, 3, L"%02x", b);
            name += hex;
        }
        // A folder that exists already was not made by us: a new name.
        if (CreateDirectoryW(name.c_str(), nullptr))
            return name;
    }
    return L"";
}

bool IsTrustedFeedAddress(const std::wstring &url)
{
    std::wstring lower = ToLower(url);
    if (lower.compare(0, 8, L"https://") == 0)
        return true;
    for (const wchar_t *local : {L"http://127.0.0.1:", L"http://127.0.0.1/", L"http://localhost:", L"http://localhost/",
                                 L"http://[::1]:", L"http://[::1]/"})
        if (lower.compare(0, wcslen(local), local) == 0)
            return true;
    return false;
}

bool Sha256OfFile(HANDLE file, std::wstring &hex)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return false;
    bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    LARGE_INTEGER start = {};
    ok = ok && SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
    static unsigned char buffer[65536];
    DWORD got = 0;
    while (ok && ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got)
        ok = BCRYPT_SUCCESS(BCryptHashData(hash, buffer, got, 0));
    unsigned char digest[32];
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof(digest), 0));
    if (hash)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok)
        return false;
    hex.clear();
    for (unsigned char b : digest) {
        wchar_t two[3];
        swprintf(two, 3, L"%02x", b);
        hex += two;
    }
    return true;
}

SetupCheck StartVerifiedSetup(const std::wstring &path, const std::wstring &expectedSha256, bool hashTrusted)
{
    if (!hashTrusted || expectedSha256.size() != 64)
        return SetupCheck::NoHash;
    // Read sharing only: the file cannot be written, renamed or deleted
    // between the check and the start.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return SetupCheck::Unreadable;
    std::wstring actual;
    SetupCheck result = SetupCheck::Unreadable;
    if (Sha256OfFile(file, actual)) {
        if (actual != ToLower(expectedSha256)) {
            result = SetupCheck::Mismatch;
        } else {
            std::wstring commandLine = L"\"" + path + L"\"";
            STARTUPINFOW si = {sizeof(si)};
            PROCESS_INFORMATION pi = {};
            if (CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                               nullptr, &si, &pi)) {
                CloseHandle(pi.hThread);
                CloseHandle(pi.hProcess);
                result = SetupCheck::Started;
            } else {
                result = SetupCheck::StartFailed;
            }
        }
    }
    CloseHandle(file);
    if (result == SetupCheck::Mismatch)
        LogPrint(LOG_LEVEL_ERROR, L"UpdateDownload", __LINE__, L"The downloaded setup %s is not the one of the feed",
                 path.c_str());
    return result;
}
