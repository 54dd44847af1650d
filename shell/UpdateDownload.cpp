/*
 * Fetches files over URL monikers into private folders, removes them again, and starts a
 * downloaded setup once it has passed its checks. MakeTempFeedFile makes a folder with
 * MakePrivateDownloadFolder and a file in it, DownloadUrlToFile fills the file while CCallback
 * reports progress and can abort, and RemoveDownloadedFile takes away both file and folder.
 * StartVerifiedSetup keeps the setup open from before the signature and digest checks until the
 * process has been created; closing it earlier would let the file change after it was checked.
 */
#include "shell/UpdateDownload.h"
#include "shell/SetupSignature.h"
#include "core/TextUtils.h"
#include "shell/ShellCoreLink.h"
#include "shell/WorkerSignals.h"
#include "core/deletion/DeletionGuard.h"
#include <bcrypt.h>
#include <commctrl.h>
#include <sddl.h>
#include <shlwapi.h>
#include <wininet.h>
#include <cwchar>
#include <cwctype>

namespace {
// The first text has two places, the bytes done and the total; the second has only the bytes done.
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

// The deadline runs from construction, not from the start of the download, so each download needs
// a callback of its own. With 30 seconds and a clock at 1000 the deadline is 1030, and the first
// abort comes at 1031. Zero or less means no deadline.
CCallback::CCallback(int deadlineSeconds, HWND owner, HWND progress, HWND label, CIniData *texts)
    : m_deadlineEnabled(deadlineSeconds > 0), m_deadline(static_cast<__int64>(time(nullptr)) + deadlineSeconds),
      m_owner(owner), m_progress(progress), m_label(label), m_texts(texts)
{
}

STDMETHODIMP CCallback::OnProgress(ULONG progress, ULONG progressMax, ULONG, LPCWSTR)
{
    // E_ABORT cancels the transfer: URLDownloadToFileW then fails and DownloadUrlToFile returns
    // false.
    if (DownloadAbortFlag)
        return E_ABORT;
    if (m_deadlineEnabled && static_cast<__int64>(time(nullptr)) > m_deadline)
        return E_ABORT;
    wchar_t done[64], total[64];
    StrFormatByteSizeW(progress, done, 64);
    StrFormatByteSizeW(progressMax, total, 64);
    // The maximum is 0 while the size is unknown; this test also keeps the division below from
    // dividing by zero.
    if (progressMax) {
        if (IsWindow(m_label)) {
            const std::wstring text = FillTextPlaces(LangText(m_texts, TextDownloadedOf), {done, total});
            SendMessageW(m_label, WM_SETTEXT, 0, (LPARAM)text.c_str());
        }
        // The 64-bit factor keeps the product from overflowing: 50,000,000 of 80,000,000 bytes
        // gives 5,000,000,000, too large for a ULONG, and then position 62.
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
    // Without this, an older copy in the cache could be delivered as the new download. The result
    // is ignored because an address with no cache entry is the normal case.
    DeleteUrlCacheEntryW(url.c_str());
    return SUCCEEDED(URLDownloadToFileW(nullptr, url.c_str(), path.c_str(), 0, &callback));
}

std::wstring MakeTempFeedFile()
{
    const std::wstring folder = MakePrivateDownloadFolder();
    wchar_t file[MAX_PATH];
    if (folder.empty())
        return L"";
    // The 0 makes GetTempFileNameW choose a free name and also create the empty file, so the name
    // is already taken when the download begins.
    if (!GetTempFileNameW(folder.c_str(), L"KAJ", 0, file)) {
        RemoveDownloadedFile(folder + L"\\KAJ.tmp");
        return L"";
    }
    return file;
}

// The folder is whatever stands before the last backslash, and it is removed as well, so pass only
// paths inside a folder made by MakePrivateDownloadFolder.
void RemoveDownloadedFile(const std::wstring &path)
{
    const std::wstring folder = path.substr(0, path.rfind(L'\\'));
    // The file goes first. If it cannot be deleted, the folder is not tried, and the warning
    // covers both cases.
    if (!DeleteOwnFile(path) ||
        GuardedRemoveFolder(folder, DeletionPurpose::Chosen, nullptr, false).result != ActResult::Done)
        LogPrint(LOG_LEVEL_WARNING, L"UpdateDownload", __LINE__, L"The download folder %s stays", folder.c_str());
}

namespace {

// 32 hexadecimal digits of the system's random numbers; empty on failure.
std::wstring RandomName()
{
    unsigned char random[16];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof(random), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return L"";
    std::wstring name;
    for (unsigned char b : random) {
        wchar_t hex[3];
        // The leading zero keeps two digits for each byte: 10 becomes "0a".
        swprintf(hex, 3, L"%02x", b);
        name += hex;
    }
    return name;
}

} // namespace

std::wstring WriteConnectionErrorPage(const std::wstring &sentence)
{
    wchar_t temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    // When the buffer is too small, GetTempPathW returns the size it needs and not 0, so both ends
    // are tested.
    if (!length || length >= MAX_PATH)
        return L"";
    std::wstring html(2048, L'\0');
    int n = swprintf(&html[0], html.size(),
                     L"<HTML><META http-equiv=\"Content-Type\" content=\"text/html;  charset=utf-8\"> %s <HTML>",
                     sentence.c_str());
    html.resize(n > 0 ? n : 0);
    // Only a name already taken leads to another try; another error would most likely repeat and
    // ends the function at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring random = RandomName();
        if (random.empty())
            return L"";
        const std::wstring path = std::wstring(temp) + L"ZNKErr-" + random + L".html";
        // A name that is taken (a file, a link) is left alone: another name.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            return L"";
        }
        DWORD written = 0;
        const unsigned char bom[2] = {0xFF, 0xFE};
        bool ok = WriteFile(file, bom, 2, &written, nullptr) &&
                  WriteFile(file, html.c_str(), static_cast<DWORD>((html.size() + 1) * sizeof(wchar_t)), &written,
                            nullptr);
        // The file was opened without sharing, so it must be closed before DeleteOwnFile below can
        // delete it or a caller can open the page.
        CloseHandle(file);
        if (!ok) {
            DeleteOwnFile(path);
            return L"";
        }
        return path;
    }
    return L"";
}

// Administrators own the folder, and P blocks entries inherited from the parent. OICI passes both
// entries on to files and folders made inside, so a download gets the same access without further
// work.
const wchar_t PrivateDownloadFolderSecurity[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

std::wstring MakePrivateDownloadFolder()
{
    wchar_t windows[MAX_PATH];
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (!length || length >= MAX_PATH)
        return L"";
    // Allocated by the conversion call and freed with LocalFree after the loop; attributes only
    // points to it, so it must live until the last CreateDirectoryW.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(PrivateDownloadFolderSecurity, SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return L"";
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    std::wstring made;
    // Up to 8 names are tried. made is set only after CreateDirectoryW succeeded, so a returned
    // folder is one that this call created with the access list above.
    for (int attempt = 0; attempt < 8 && made.empty(); ++attempt) {
        const std::wstring random = RandomName();
        if (random.empty())
            break;
        const std::wstring name = std::wstring(windows) + L"\\Temp\\KajuUpdate-" + random;
        // A folder that exists already was not made by us: a new name.
        if (CreateDirectoryW(name.c_str(), &attributes))
            made = name;
    }
    LocalFree(descriptor);
    return made;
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

// hex is changed only on success.
bool Sha256OfFile(HANDLE file, std::wstring &hex)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return false;
    bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    LARGE_INTEGER start = {};
    // The signature check has already read through this handle and may have left its position
    // anywhere, so the digest must begin by going back to the start.
    ok = ok && SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
    static unsigned char buffer[65536];
    DWORD got = 0;
    while (ok && ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got)
        ok = BCRYPT_SUCCESS(BCryptHashData(hash, buffer, got, 0));
    unsigned char digest[32];
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof(digest), 0));
    // The hash object goes before the algorithm provider it was created from.
    if (hash)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok)
        return false;
    hex.clear();
    for (unsigned char b : digest) {
        wchar_t two[3];
        // Padded to two digits, so that 32 bytes give exactly the 64 characters the feed's digest
        // is compared with.
        swprintf(two, 3, L"%02x", b);
        hex += two;
    }
    return true;
}

namespace {

// Started here means only that the setup may be started. A value outside the enum falls to the
// last line and is refused.
SetupCheck FromSignatureCheck(SignatureCheck check)
{
    switch (check) {
    case SignatureCheck::Trusted:
        return SetupCheck::Started;
    case SignatureCheck::NotSigned:
        return SetupCheck::NotSigned;
    case SignatureCheck::BadSignature:
        return SetupCheck::BadSignature;
    case SignatureCheck::Untrusted:
        return SetupCheck::Untrusted;
    case SignatureCheck::WrongSigner:
        return SetupCheck::WrongSigner;
    }
    return SetupCheck::Untrusted;
}

// The check itself, on the held file; Started when the setup may run.
SetupCheck CheckHeldSetup(HANDLE file, const std::wstring &path, const std::wstring &expectedSha256,
                          const std::wstring &signer)
{
    // The signature is required whether or not there is a digest; a matching digest cannot make up
    // for a bad signature.
    const SignatureResult signature = VerifySetupSignature(file, path, signer);
    if (signature.check != SignatureCheck::Trusted) {
        LogPrint(LOG_LEVEL_ERROR, L"UpdateDownload", __LINE__,
                 L"The downloaded setup %s is %s (signer \"%s\", expected \"%s\"; trust 0x%08lx, chain 0x%08lx)",
                 path.c_str(), SignatureCheckText(signature.check), signature.signer.c_str(), signer.c_str(),
                 static_cast<unsigned long>(signature.trustError), static_cast<unsigned long>(signature.chainErrors));
        return FromSignatureCheck(signature.check);
    }
    if (expectedSha256.empty())
        return SetupCheck::Started;
    std::wstring actual;
    if (!Sha256OfFile(file, actual))
        return SetupCheck::Unreadable;
    // Sha256OfFile writes lower-case digits, so a feed digest in capitals has to be lowered or it
    // would never match.
    if (actual != ToLower(expectedSha256)) {
        LogPrint(LOG_LEVEL_ERROR, L"UpdateDownload", __LINE__, L"The downloaded setup %s is not the one of the feed",
                 path.c_str());
        return SetupCheck::Mismatch;
    }
    return SetupCheck::Started;
}

} // namespace

// From CheckHeldSetup, Started means that the setup may run; from this function it means that the
// process was created. The setup is not waited for, and its exit code is not known here.
SetupCheck StartVerifiedSetup(const std::wstring &path, const std::wstring &expectedSha256,
                              const std::wstring &signer)
{
    // Read sharing only: the file cannot be written, renamed or deleted
    // between the check and the start.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return SetupCheck::Unreadable;
    SetupCheck result = CheckHeldSetup(file, path, expectedSha256, signer);
    if (result == SetupCheck::Started) {
        // CreateProcessW may write into its command line, so it gets a buffer of its own. The
        // quotes keep a path with spaces together as the first argument.
        std::wstring commandLine = L"\"" + path + L"\"";
        STARTUPINFOW si = {sizeof(si)};
        PROCESS_INFORMATION pi = {};
        if (CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                           nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        } else {
            result = SetupCheck::StartFailed;
        }
    }
    // Closed only now, so that the sharing lock also covers CreateProcessW, which opens the file
    // again by its path.
    CloseHandle(file);
    return result;
}
