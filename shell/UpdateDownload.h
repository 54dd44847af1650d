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

// A new temporary file "KAJ....tmp" in the temporary folder; empty on failure.
std::wstring MakeTempFeedFile();

// A new folder of an unguessable name in the user's temporary folder, for
// the setup download; empty on failure.
std::wstring MakePrivateDownloadFolder();

// Whether hashes read from a feed at this address can be trusted: fetched
// over https, or from this machine itself.
bool IsTrustedFeedAddress(const std::wstring &url);

// SHA-256 of what the handle reads from its start, as 64 lower-case hex digits.
bool Sha256OfFile(HANDLE file, std::wstring &hex);

enum class SetupCheck {
    Started,
    NoHash,        // the feed gave no usable hash, or came from an untrusted address
    Mismatch,      // the file is not the setup the feed describes
    Unreadable,
    StartFailed,
};
// Opens the downloaded setup so that nobody can change or replace it, checks
// its SHA-256 against the feed's, and starts it while still holding it.
SetupCheck StartVerifiedSetup(const std::wstring &path, const std::wstring &expectedSha256, bool hashTrusted);
