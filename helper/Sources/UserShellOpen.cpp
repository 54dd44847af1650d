/*
 * Opens a web link by one of two routes, chosen by the process token. A link that passes the web
 * check is widened and, without elevation, goes straight to ShellExecuteW. With elevation it
 * travels over COM: the desktop window's view yields an automation object living in Explorer, and
 * that object starts the link. A failure on the COM route ends in a log line and false, with no
 * fallback to the direct call, which would pass on the elevated rights.
 */
#include "helper/Sources/UserShellOpen.h"

#include <windows.h>

#include <exdisp.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shellapi.h>

#include "core/LogFile.h"
#include "helper/Sources/NotificationWindows.h"

// shellapi.h maps ShellExecute to ShellExecuteW, which would rename the
// method of IShellDispatch2 as well.
#undef ShellExecute

namespace {

const wchar_t kLogSource[] = L"UserShellOpen";

std::wstring Widen(const std::string& text)
{
    // MultiByteToWideChar treats a source length of 0 as an error, so empty text returns before
    // the measuring call.
    if (text.empty())
        return std::wstring();
    // The first call measures and the second fills. The source length leaves out the terminator,
    // so the result does too: a 20-character ASCII link gives exactly 20 wide characters.
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &out[0], length);
    return out;
}

template <class T>
void ReleaseOf(T*& object)
{
    // Null is accepted because the chain below can stop at any step and leave the later pointers
    // unset.
    if (object)
        object->Release();
    object = nullptr;
}

// The shell's automation object of the desktop window's view: it runs in
// Explorer, the signed-in user's own unelevated process.
IShellDispatch2* DesktopShellDispatch()
{
    IShellWindows* windows = nullptr;
    // Needs COM initialised on this thread, which OpenLinkAsShellUser does before the call.
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                reinterpret_cast<void**>(&windows))))
        return nullptr;
    VARIANT location = {};
    VariantInit(&location);
    location.vt = VT_I4;
    location.lVal = CSIDL_DESKTOP;
    VARIANT empty = {};
    VariantInit(&empty);
    long window = 0;
    IDispatch* found = nullptr;
    IServiceProvider* provider = nullptr;
    IShellBrowser* browser = nullptr;
    IShellView* view = nullptr;
    IDispatch* background = nullptr;
    IShellFolderViewDual* folderView = nullptr;
    IDispatch* application = nullptr;
    IShellDispatch2* shell = nullptr;
    // Each step needs the interface won by the one before, so the first failure ends the chain and
    // shell stays null. FindWindowSW is compared with S_OK because S_FALSE, also a success code,
    // means that no window was found.
    if (windows->FindWindowSW(&location, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, &found) == S_OK && found &&
        SUCCEEDED(found->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider))) &&
        SUCCEEDED(provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, reinterpret_cast<void**>(&browser))) &&
        SUCCEEDED(browser->QueryActiveShellView(&view)) &&
        SUCCEEDED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(&background))) &&
        SUCCEEDED(background->QueryInterface(IID_IShellFolderViewDual, reinterpret_cast<void**>(&folderView))) &&
        SUCCEEDED(folderView->get_Application(&application)) && application)
        application->QueryInterface(IID_IShellDispatch2, reinterpret_cast<void**>(&shell));
    // The result holds its own reference, so the intermediate objects can go here; the caller must
    // release what is returned.
    ReleaseOf(application);
    ReleaseOf(folderView);
    ReleaseOf(background);
    ReleaseOf(view);
    ReleaseOf(browser);
    ReleaseOf(provider);
    ReleaseOf(found);
    ReleaseOf(windows);
    return shell;
}

bool OpenThroughDesktopShell(const std::wstring& link)
{
    IShellDispatch2* shell = DesktopShellDispatch();
    if (!shell)
        return false;
    BSTR file = SysAllocString(link.c_str());
    BSTR verb = SysAllocString(L"open");
    VARIANT argument = {}, folder = {}, operation = {}, show = {};
    VariantInit(&argument);
    VariantInit(&folder);
    VariantInit(&operation);
    // The variant only borrows the string: verb is freed once below, and a VariantClear here as
    // well would free it twice. The argument and folder variants stay VT_EMPTY, which passes them
    // as omitted.
    operation.vt = VT_BSTR;
    operation.bstrVal = verb;
    VariantInit(&show);
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    const HRESULT result = shell->ShellExecute(file, argument, folder, operation, show);
    SysFreeString(verb);
    SysFreeString(file);
    shell->Release();
    return SUCCEEDED(result);
}

} // namespace

bool IsProcessElevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
    CloseHandle(token);
    // Unknown counts as elevated: the helper is started elevated.
    return !read || elevation.TokenIsElevated != 0;
}

bool OpenLinkAsShellUser(const std::string& link)
{
    if (!IsWebLink(link))
    {
        LogPrint(1, kLogSource, __LINE__, L"The advert link is no web link: not opened");
        return false;
    }
    const std::wstring wide = Widen(link);
    // ShellExecuteW reports success with a value above 32; a result of 2, file not found,
    // therefore gives false.
    if (!IsProcessElevated())
        return reinterpret_cast<INT_PTR>(
                   ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool opened = OpenThroughDesktopShell(wide);
    // S_FALSE, COM already initialised on this thread, counts as success and must be balanced too.
    // A thread already in the other threading mode gets a failure code, and uninitialising then
    // would undo someone else's call.
    if (SUCCEEDED(com))
        CoUninitialize();
    if (!opened)
        LogPrint(1, kLogSource, __LINE__, L"The desktop shell did not take the advert link: not opened elevated");
    return opened;
}
