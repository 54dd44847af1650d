// Downloads of the update check and the update dialog (URL monikers with the
// progress callback CCallback), and the checked start of a downloaded setup.
#pragma once
#include <windows.h>
#include <urlmon.h>
#include <ctime>
#include <string>

class CIniData;

// The program's IBindStatusCallback: aborts on DownloadAbortFlag or past its
// deadline and shows the progress in a label and a progress bar when given.
// Lives on its caller's stack (AddRef and Release do nothing).
class CCallback : public IBindStatusCallback {
public:
    CCallback(int deadlineSeconds, HWND owner = nullptr, HWND progress = nullptr, HWND label = nullptr,
              CIniData *texts = nullptr);

    STDMETHODIMP QueryInterface(REFIID, void **out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 0; }
    STDMETHODIMP_(ULONG) Release() override { return 0; }
    STDMETHODIMP OnStartBinding(DWORD, IBinding *) override { return E_NOTIMPL; }
    STDMETHODIMP GetPriority(LONG *) override { return E_NOTIMPL; }
    STDMETHODIMP OnLowResource(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode, LPCWSTR statusText) override;
    STDMETHODIMP OnStopBinding(HRESULT, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetBindInfo(DWORD *, BINDINFO *) override { return E_NOTIMPL; }
    STDMETHODIMP OnDataAvailable(DWORD, DWORD, FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
    STDMETHODIMP OnObjectAvailable(REFIID, IUnknown *) override { return E_NOTIMPL; }

private:
    int m_deadlineEnabled;
    __int64 m_deadline;
    HWND m_owner;
    HWND m_progress;
    HWND m_label;
    CIniData *m_texts;
};

// Drops the address's WinINet cache entry, then downloads it to the file.
bool DownloadUrlToFile(const std::wstring &url, const std::wstring &path, CCallback &callback);

// A new temporary file "KAJ....tmp" for the feed, in a new folder that only
// administrators can write (see MakePrivateDownloadFolder): the elevated
// download never writes into a name that a program of the user could have
// turned into a link to another file. Empty on failure.
std::wstring MakeTempFeedFile();
// Deletes a file downloaded into a private folder, and that folder.
void RemoveDownloadedFile(const std::wstring &path);

// The update dialog's page for a failed feed download, in a new file of its
// own in the user's temporary folder ("ZNKErr-" and a random number, made
// with CREATE_NEW: nothing that was there is written through or over): the
// UTF-16LE byte-order mark, then the page with the sentence, and its NUL.
// Its path, or empty when none could be made.
std::wstring WriteConnectionErrorPage(const std::wstring &sentence);

// A new folder of an unguessable name in the Windows folder's Temp, for the
// setup download: made with an access list of its own that lets only the
// Administrators and the system write in it (nothing inherited), so that
// no program of the user can plant a file beside the setup or swap the
// folder. Empty on failure.
std::wstring MakePrivateDownloadFolder();
// The access list of that folder (security descriptor text).
extern const wchar_t PrivateDownloadFolderSecurity[];

// Whether an address may serve the update feed: https, or this machine
// itself (a test feed).
bool IsTrustedFeedAddress(const std::wstring &url);

// SHA-256 of what the handle reads from its start, as 64 lower-case hex digits.
bool Sha256OfFile(HANDLE file, std::wstring &hex);

enum class SetupCheck {
    Started,
    NotSigned,      // the setup carries no signature
    BadSignature,   // changed after it was signed
    Untrusted,      // signed under a root this machine does not trust
    WrongSigner,    // signed by another than the setting names
    Mismatch,       // the feed gives a digest, and the file is not the one it describes
    Unreadable,
    StartFailed,
};
// Opens the downloaded setup so that nobody can change, rename or delete it,
// checks through that handle its Authenticode signature and its signer
// (signer) and, when the feed gives one, its SHA-256 (expectedSha256, else
// empty), and starts it from its path while still holding it.
SetupCheck StartVerifiedSetup(const std::wstring &path, const std::wstring &expectedSha256,
                              const std::wstring &signer);
