/* A small in-process COM server: DllRegisterServer writes the registration
   that COM class installers write (class, ProgIDs, type library, interface,
   AppID and a shell extension), so that the leftover scan meets them as
   regsvr32 leaves them. */
#include <windows.h>
#include <objbase.h>

/* Keeps the DLL's own handle from loading time and turns it into the file path that the registered
   class and type library point to. The four ids tie the keys together: the class names its AppID
   and type library, and the versioned ProgID, the interface and the context menu entry lead back
   to the class. No object can be created, and unregistering removes nothing. */
#define CLSID_TEXT L"{A5C0FFEE-0001-4ACE-9B0B-1234567890AB}"
#define IID_TEXT L"{A5C0FFEE-0002-4ACE-9B0B-1234567890AB}"
#define LIBID_TEXT L"{A5C0FFEE-0003-4ACE-9B0B-1234567890AB}"
#define APPID_TEXT L"{A5C0FFEE-0004-4ACE-9B0B-1234567890AB}"

/* Set in DllMain before an export can run. With a null handle GetModuleFileNameW would return the
   path of the loading program instead. */
static HMODULE self;

/* Creates missing parent keys along the way. A NULL name writes the key's default value. */
static HRESULT SetText(LPCWSTR key, LPCWSTR name, LPCWSTR text)
{
    HKEY k;
    LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_WRITE, NULL, &k, NULL);
    if (r != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(r);
    /* The size is in bytes and includes the final zero: "Apartment" takes (9 + 1) * 2 = 20. */
    r = RegSetValueExW(k, name, 0, REG_SZ, (const BYTE*)text, (DWORD)((lstrlenW(text) + 1) * sizeof(WCHAR)));
    RegCloseKey(k);
    return HRESULT_FROM_WIN32(r);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        self = instance;
    return TRUE;
}

STDAPI DllRegisterServer(void)
{
    WCHAR path[MAX_PATH], folder[MAX_PATH];
    GetModuleFileNameW(self, path, MAX_PATH);
    lstrcpyW(folder, path);
    *wcsrchr(folder, L'\\') = 0;
    const WCHAR* cls = L"SOFTWARE\\Classes\\CLSID\\" CLSID_TEXT;
    /* This first write decides the result: without write access to HKEY_LOCAL_MACHINE registration
       ends here with the error. */
    HRESULT hr = SetText(cls, NULL, L"Acme Orbit Renderer");
    if (FAILED(hr))
        return hr;
    SetText(cls, L"AppID", APPID_TEXT);
    SetText(L"SOFTWARE\\Classes\\CLSID\\" CLSID_TEXT L"\\InprocServer32", NULL, path);
    SetText(L"SOFTWARE\\Classes\\CLSID\\" CLSID_TEXT L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    SetText(L"SOFTWARE\\Classes\\CLSID\\" CLSID_TEXT L"\\ProgID", NULL, L"AcmeOrbit.Renderer.1");
    SetText(L"SOFTWARE\\Classes\\CLSID\\" CLSID_TEXT L"\\VersionIndependentProgID", NULL, L"AcmeOrbit.Renderer");
    SetText(L"SOFTWARE\\Classes\\CLSID\\" CLSID_TEXT L"\\TypeLib", NULL, LIBID_TEXT);
    SetText(L"SOFTWARE\\Classes\\AcmeOrbit.Renderer.1\\CLSID", NULL, CLSID_TEXT);
    /* The name without a version reaches the class in two steps, through CurVer to the versioned
       ProgID and from there to its CLSID. */
    SetText(L"SOFTWARE\\Classes\\AcmeOrbit.Renderer\\CurVer", NULL, L"AcmeOrbit.Renderer.1");
    SetText(L"SOFTWARE\\Classes\\AppID\\" APPID_TEXT, NULL, L"Acme Orbit Renderer");
    SetText(L"SOFTWARE\\Classes\\TypeLib\\" LIBID_TEXT L"\\1.0\\0\\win32", NULL, path);
    SetText(L"SOFTWARE\\Classes\\TypeLib\\" LIBID_TEXT L"\\1.0\\HELPDIR", NULL, folder);
    SetText(L"SOFTWARE\\Classes\\Interface\\" IID_TEXT, NULL, L"IAcmeOrbitRenderer");
    SetText(L"SOFTWARE\\Classes\\Interface\\" IID_TEXT L"\\ProxyStubClsid32", NULL, CLSID_TEXT);
    SetText(L"SOFTWARE\\Classes\\*\\shellex\\ContextMenuHandlers\\AcmeOrbit", NULL, CLSID_TEXT);
    return S_OK;
}

STDAPI DllUnregisterServer(void)
{
    return S_OK;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    (void)clsid, (void)iid;
    *out = NULL;
    return CLASS_E_CLASSNOTAVAILABLE;
}

/* No object is ever handed out, so nothing can keep the DLL loaded. */
STDAPI DllCanUnloadNow(void)
{
    return S_OK;
}
