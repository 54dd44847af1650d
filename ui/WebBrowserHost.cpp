/*
 * Hosts the web-browser control in a window class of its own and links the two through a COM
 * object, the site, kept in the window's user data. WM_CREATE makes the site and activates the
 * control inside the window; WM_SIZE and the navigation messages are passed on to it. In the other
 * direction the control's events enter through Invoke, which turns the top-level ones into
 * WM_NOTIFY for the parent and carries the parent's veto back. WM_DESTROY disconnects the control
 * before the window's reference to the site is released. The class must be registered before a
 * host window is created.
 */
#include "ui/WebBrowserHost.h"

#include <exdisp.h>
#include <exdispid.h>
#include <ole2.h>

#include <string>

namespace ui {

const wchar_t WebBrowserHostClass[] = L"KajuWebBrowserHost";

namespace {

// Takes the pointer by reference and clears it, so releasing the same member again does nothing.
template <class T> void ReleaseOf(T *&p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The container side of the control: client site, in-place site and frame,
// and the sink of its DWebBrowserEvents2. One object per host window, owned
// by the window and kept alive by the control's references while it holds
// them.
class BrowserSite : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame, public IDispatch {
public:
    // The new object already counts one reference, which belongs to the host window.
    explicit BrowserSite(HWND host) : m_host(host) {}

    bool Create();
    void Destroy();
    void Resize();
    void Navigate(const wchar_t *url);
    // Null until Create has succeeded and again after Destroy. The caller gets no reference of its
    // own.
    IWebBrowser2 *Browser() const { return m_browser; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Every base has its own method table, so each interface needs the cast to its own base.
        // IUnknown has to give the same pointer each time, because COM compares objects by it.
        // IOleWindow is a base of both the site and the frame; the site's is handed out. The event
        // interface is a dispinterface, so the IDispatch pointer serves for it.
        if (riid == IID_IUnknown || riid == IID_IOleClientSite)
            *out = static_cast<IOleClientSite *>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite)
            *out = static_cast<IOleInPlaceSite *>(this);
        else if (riid == IID_IOleInPlaceUIWindow || riid == IID_IOleInPlaceFrame)
            *out = static_cast<IOleInPlaceFrame *>(this);
        else if (riid == IID_IDispatch || riid == DIID_DWebBrowserEvents2)
            *out = static_cast<IDispatch *>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_references); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is held in a local because no member may be read after the object has deleted
        // itself.
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0)
            delete this;
        return left;
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker **moniker) override
    {
        *moniker = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer **container) override
    {
        *container = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (of the site and of the frame)
    STDMETHODIMP GetWindow(HWND *window) override
    {
        *window = m_host;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    // Called by the control while it activates. The null document window says that the frame is
    // the only window to negotiate with, and both rectangles are the host's whole client area.
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **document, LPRECT position,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) override
    {
        *frame = static_cast<IOleInPlaceFrame *>(this);
        // The frame pointer handed out counts as a reference, which the control releases.
        AddRef();
        *document = nullptr;
        GetClientRect(m_host, position);
        GetClientRect(m_host, clip);
        info->cb = sizeof(OLEINPLACEFRAMEINFO);
        info->fMDIApp = FALSE;
        // The frame is the top-level window around the host, not the host itself.
        info->hwndFrame = GetAncestor(m_host, GA_ROOT);
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT position) override
    {
        // The control gets the rectangle it asks for. During activation m_inPlace is still null,
        // and the request is then merely acknowledged.
        if (m_inPlace)
            m_inPlace->SetObjectRects(position, position);
        return S_OK;
    }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no menus or tool space of ours.
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject *, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE tells the control that the frame did not use the keystroke.
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDispatch: the events of DWebBrowserEvents2 that the parent hears of.
    STDMETHODIMP GetTypeInfoCount(UINT *count) override
    {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **info) override
    {
        *info = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS *params, VARIANT *, EXCEPINFO *, UINT *) override;

private:
    // Private, so that the object can end only through Release and cannot be created on the stack.
    virtual ~BrowserSite() = default;
    BOOL Notify(UINT code, const wchar_t *url);

    LONG m_references = 1;
    HWND m_host;
    IOleObject *m_object = nullptr;
    IOleInPlaceObject *m_inPlace = nullptr;
    IWebBrowser2 *m_browser = nullptr;
    IConnectionPoint *m_events = nullptr;
    // Identifies the event connection; it has a meaning only while m_events is set.
    DWORD m_cookie = 0;
};

// The URL argument of an event: a VARIANT holding (a reference to) a BSTR.
const wchar_t *UrlOf(const VARIANT &argument)
{
    // The result points into the event's own arguments and is valid only during the call. One
    // level of VARIANT reference is followed, then a BSTR or a reference to one is accepted;
    // anything else gives an empty string.
    const VARIANT *value = (argument.vt & VT_BYREF) && argument.vt == (VT_BYREF | VT_VARIANT) ? argument.pvarVal
                                                                                             : &argument;
    // A null BSTR stands for an empty string by convention.
    if (value->vt == VT_BSTR)
        return value->bstrVal ? value->bstrVal : L"";
    if (value->vt == (VT_BYREF | VT_BSTR) && value->pbstrVal && *value->pbstrVal)
        return *value->pbstrVal;
    return L"";
}

// Creates the control, gives it this site, activates it in the host and then connects the events.
// Failure up to the IWebBrowser2 query gives false with no interface left held; the in-place
// object and the events may be missing without failing the call.
bool BrowserSite::Create()
{
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void **>(&m_object))))
        return false;
    // The site has to be set before activation, since the control asks it for the in-place
    // interfaces.
    if (FAILED(m_object->SetClientSite(this))) {
        ReleaseOf(m_object);
        return false;
    }
    OleSetContainedObject(m_object, TRUE);
    RECT area = {};
    GetClientRect(m_host, &area);
    if (FAILED(m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, m_host, &area)) ||
        FAILED(m_object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void **>(&m_browser)))) {
        // Destroy checks each pointer, so it also fits a control that is only partly set up.
        Destroy();
        return false;
    }
    m_object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void **>(&m_inPlace));
    IConnectionPointContainer *points = nullptr;
    if (SUCCEEDED(m_object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void **>(&points)))) {
        // A connection point that refuses the sink is dropped, so m_events is set only when there
        // is a connection for Destroy to undo. The browser then works without notifying the
        // parent.
        if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &m_events)) &&
            FAILED(m_events->Advise(static_cast<IDispatch *>(this), &m_cookie)))
            ReleaseOf(m_events);
        points->Release();
    }
    // Script errors of a page are the page's, not the user's to answer.
    m_browser->put_Silent(VARIANT_TRUE);
    // Earlier size requests could not be applied while m_inPlace was null, so the size is set once
    // now.
    Resize();
    return true;
}

// The events go first, so that closing the control no longer notifies the parent. Deactivation
// comes before Close, and clearing the client site makes the control drop its reference to this
// object; otherwise the two would keep each other alive. The caller must hold a reference
// throughout. A second call finds only null pointers and does nothing.
void BrowserSite::Destroy()
{
    if (m_events) {
        m_events->Unadvise(m_cookie);
        ReleaseOf(m_events);
    }
    ReleaseOf(m_browser);
    if (m_inPlace) {
        m_inPlace->InPlaceDeactivate();
        ReleaseOf(m_inPlace);
    }
    if (m_object) {
        m_object->Close(OLECLOSE_NOSAVE);
        m_object->SetClientSite(nullptr);
        ReleaseOf(m_object);
    }
}

void BrowserSite::Resize()
{
    RECT area = {};
    GetClientRect(m_host, &area);
    if (m_inPlace)
        m_inPlace->SetObjectRects(&area, &area);
}

// Does nothing without a control or an address. The result of Navigate2 is not reported; callers
// follow the navigation through the notifications.
void BrowserSite::Navigate(const wchar_t *url)
{
    if (!m_browser || !url)
        return;
    VARIANT address;
    VariantInit(&address);
    address.vt = VT_BSTR;
    address.bstrVal = SysAllocString(url);
    // An empty VARIANT means that an optional argument is left out; one serves for flags, target
    // frame, post data and headers.
    VARIANT empty;
    VariantInit(&empty);
    m_browser->Navigate2(&address, &empty, &empty, &empty, &empty);
    // Frees the string allocated above.
    VariantClear(&address);
}

// The message is sent, not posted, so the parent has answered when this returns. `cancel` starts
// as FALSE, so a parent that ignores the notification lets the navigation go on. The structure and
// its URL last only for the call, and a parent that needs the address later must copy it.
BOOL BrowserSite::Notify(UINT code, const wchar_t *url)
{
    NMWEBBROWSER nm = {};
    nm.hdr.hwndFrom = m_host;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(m_host));
    nm.hdr.code = code;
    nm.url = url;
    SendMessageW(GetParent(m_host), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
    return nm.cancel;
}

// The event is the page's own, not one of a frame inside it: a frame's
// navigation is part of showing the page.
bool IsTopLevel(IWebBrowser2 *browser, const VARIANT &source)
{
    if (!browser || source.vt != VT_DISPATCH || !source.pdispVal)
        return false;
    // Two interface pointers to one object may differ, but its IUnknown pointer is always the
    // same, so both sides are asked for that before comparing.
    IUnknown *own = nullptr, *other = nullptr;
    browser->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&own));
    source.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&other));
    // The first test keeps two failed queries, both null, from counting as a match.
    const bool same = own && own == other;
    if (own)
        own->Release();
    if (other)
        other->Release();
    return same;
}

STDMETHODIMP BrowserSite::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS *params, VARIANT *, EXCEPINFO *, UINT *)
{
    // Arguments come last first: BeforeNavigate2 (pDisp, URL, Flags,
    // TargetFrameName, PostData, Headers, Cancel), NavigateComplete2 (pDisp, URL).
    if (id == DISPID_BEFORENAVIGATE2 && params && params->cArgs == 7 && IsTopLevel(m_browser, params->rgvarg[6])) {
        // With seven arguments in reverse order, pDisp is at 6, the URL at 5 and Cancel at 0.
        const BOOL cancel = Notify(WBN_BEFORENAVIGATE2, UrlOf(params->rgvarg[5]));
        VARIANT &answer = params->rgvarg[0];
        // The answer is written in both cases. VARIANT_TRUE is -1 while TRUE is 1, hence the
        // conversion.
        if (answer.vt == (VT_BYREF | VT_BOOL) && answer.pboolVal)
            *answer.pboolVal = cancel ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    if (id == DISPID_NAVIGATECOMPLETE2 && params && params->cArgs == 2 && IsTopLevel(m_browser, params->rgvarg[1])) {
        Notify(WBN_NAVIGATECOMPLETE2, UrlOf(params->rgvarg[0]));
        return S_OK;
    }
    return S_OK;
}

// Null before WM_CREATE has stored the site and after WM_DESTROY has cleared it, so callers test
// the result.
BrowserSite *SiteOf(HWND hwnd)
{
    return reinterpret_cast<BrowserSite *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case WM_CREATE: {
        auto *site = new BrowserSite(hwnd);
        // Stored before the control is created, so that messages arriving during activation find
        // the site; its methods check for pointers that are not set yet.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(site));
        // A window that cannot hold the control fails its creation, so that
        // the caller shows the page otherwise.
        if (!site->Create()) {
            // Cleared before the release, so that a WM_DESTROY following the -1 finds no site to
            // release again.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            site->Release();
            return -1;
        }
        return 0;
    }
    case WM_SIZE:
        if (BrowserSite *site = SiteOf(hwnd))
            site->Resize();
        return 0;
    case WBM_NAVIGATE:
    // Both messages carry the address in lParam and are treated alike here.
    case WBM_FOLLOW_LINK:
        if (BrowserSite *site = SiteOf(hwnd))
            site->Navigate(reinterpret_cast<const wchar_t *>(l));
        return 0;
    case WM_DESTROY:
        if (BrowserSite *site = SiteOf(hwnd)) {
            // Cleared first, so that messages sent while the control closes no longer reach the
            // site. The release afterwards deletes the site unless the control still holds a
            // reference.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            site->Destroy();
            site->Release();
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

// The browser engine's HTML document ({25336920-03F9-11CF-8FD0-00AA00686F13}).
const CLSID HtmlDocumentClass = {0x25336920, 0x03F9, 0x11CF, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};

// S_OK when the object can be created; the failure otherwise.
HRESULT TryCreate(REFCLSID clsid)
{
    IUnknown *object = nullptr;
    const HRESULT result =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&object));
    // The object is made only to see whether it can be, and is released at once.
    if (object)
        object->Release();
    return result;
}

} // namespace

bool WebBrowserHostAvailable()
{
    // The control alone is not enough: without its engine (the HTML
    // document it hosts) it shows an empty window. The answer is kept once
    // it was asked with COM ready.
    static int known = -1;
    // -1 means not asked yet, 0 unavailable and 1 available.
    if (known < 0) {
        const HRESULT control = TryCreate(CLSID_WebBrowser);
        // When the control itself fails, the engine is not tried and takes over the same failure
        // code.
        const HRESULT engine = SUCCEEDED(control) ? TryCreate(HtmlDocumentClass) : control;
        // Returns without storing an answer, so a call made after COM is initialised asks again.
        if (control == CO_E_NOTINITIALIZED || engine == CO_E_NOTINITIALIZED)
            return false;
        known = SUCCEEDED(control) && SUCCEEDED(engine) ? 1 : 0;
    }
    return known == 1;
}

bool RegisterWebBrowserHost()
{
    WNDCLASSW wc = {};
    // Registering a name a second time in the same module would fail, so an existing class counts
    // as success.
    if (GetClassInfoW(GetModuleHandleW(nullptr), WebBrowserHostClass, &wc))
        return true;
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = WebBrowserHostClass;
    return RegisterClassW(&wc) != 0;
}

IWebBrowser2 *WebBrowserOf(HWND host)
{
    wchar_t name[64] = {};
    // The class is checked before the user data is read, because another window's user data would
    // be mistaken for a site. If the name cannot be read, the buffer stays empty and the answer is
    // null.
    GetClassNameW(host, name, 64);
    if (lstrcmpW(name, WebBrowserHostClass) != 0)
        return nullptr;
    BrowserSite *site = SiteOf(host);
    return site ? site->Browser() : nullptr;
}

} // namespace ui
