/*
 * Gives tests plain C++ answers about files, folders, the registry and tokens, and sets up harder
 * surroundings: a tree with a junction, a PostScript printer, an Enter press during a worker's
 * message, and work run under a time and stack limit. The readers answer with an empty value when
 * a call fails, while the two set-up functions return false and put the reason into why. The Enter
 * hook and the bounded run find their state through file-level variables, since the system calls
 * their callbacks without a context pointer; so one of each can be in use at a time.
 */
#include "tests/common/WinTestSupport.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>
#include <winioctl.h>
#include <winspool.h>

#include <cstring>
#include <cwchar>
#include <vector>

namespace testsupport {

// Keeps the low byte of each character, so ASCII text survives and other text does not: U+0141
// comes out as "A". Here it serves failure messages.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// A missing file and an empty one both give no bytes. The wide sharing flags let it read a file
// that another handle still has open for writing or deletion.
std::vector<BYTE> FileBytes(const std::wstring& path)
{
    std::vector<BYTE> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    bytes.resize(GetFileSize(file, nullptr));
    DWORD read = 0;
    ReadFile(file, bytes.data(), (DWORD)bytes.size(), &read, nullptr);
    CloseHandle(file);
    // Cuts the buffer to what really arrived; a failed read leaves the count at 0 and so gives an
    // empty result.
    bytes.resize(read);
    return bytes;
}

std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// KF_FLAG_CREATE makes the folder if it does not exist yet, so asking can change the profile.
std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path)) && path)
        folder = path;
    // Needed whether or not the call succeeded; freeing null does nothing.
    CoTaskMemFree(path);
    return folder;
}

std::wstring Downloads()
{
    return KnownFolder(FOLDERID_Downloads);
}

// A variable that is not defined stays in the text as written, percent signs included.
std::wstring Expand(const wchar_t* text)
{
    wchar_t out[1024] = {};
    ExpandEnvironmentStringsW(text, out, 1024);
    return out;
}

// A missing value, one of another type such as a DWORD, and one too long for the buffer all give
// the same empty text as an empty value. The size is in bytes and covers the terminator, so 1023
// characters fit.
std::wstring RegText(HKEY root, const wchar_t* key, const wchar_t* name)
{
    wchar_t value[1024] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return L"";
    return value;
}

std::wstring TokenUserSid(HANDLE token)
{
    // The TOKEN_USER structure points at a SID stored behind it in this same buffer, so the buffer
    // must stay alive until the SID has been turned into text.
    BYTE buffer[512];
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
        return L"";
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
        return L"";
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

std::wstring OwnUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return L"";
    std::wstring sid = TokenUserSid(token);
    CloseHandle(token);
    return sid;
}

// Returns owner and DACL as one self-relative descriptor, which holds offsets instead of pointers
// and can therefore be kept as plain bytes. The key must have been opened with READ_CONTROL.
std::vector<BYTE> KeySecurity(HKEY key)
{
    DWORD size = 0;
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    // Called without a buffer to learn the size; it is expected to fail, so only the size is used.
    RegGetKeySecurity(key, what, nullptr, &size);
    std::vector<BYTE> bytes(size);
    if (size == 0 || RegGetKeySecurity(key, what, bytes.data(), &size) != ERROR_SUCCESS)
        bytes.clear();
    return bytes;
}

// Lists SIDs in the order of the entries, each followed by a semicolon, as in
// "S-1-5-18;S-1-5-32-544;". Deny entries and other kinds are passed over. A null DACL gives empty
// text, just like one without allow entries.
std::wstring AllowEntrySids(PACL dacl)
{
    std::wstring sids;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i)
    {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        LPWSTR text = nullptr;
        // The SID lies inside the entry itself, beginning at SidStart, so the address of that
        // field is the SID.
        if (ConvertSidToStringSidW(&ace->SidStart, &text))
        {
            sids += std::wstring(text) + L";";
            LocalFree(text);
        }
    }
    return sids;
}

namespace {

// A junction (mount-point reparse point) from link to target; the Win32
// error when the system refuses it.
DWORD MakeJunction(const std::wstring& link, const std::wstring& target)
{
    // The link starts as an ordinary empty folder that is then given the reparse data, so a name
    // already in use ends here with its error.
    if (!CreateDirectoryW(link.c_str(), nullptr))
        return GetLastError();
    // A folder can be opened only with backup semantics; the second flag opens the folder itself
    // and does not follow a reparse point.
    HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
    {
        // Saved first, because removing the folder may replace the last error.
        DWORD error = GetLastError();
        RemoveDirectoryW(link.c_str());
        return error;
    }
    // Mount-point reparse data: tag, length, then the substitute and print
    // names with their offsets and lengths.
    struct Header
    {
        DWORD tag;
        WORD dataLength;
        WORD reserved;
        WORD substituteOffset, substituteLength, printOffset, printLength;
    };
    // The system follows the substitute name, which must be a full path in the NT namespace, hence
    // the prefix. The print name is the plain path for display.
    const std::wstring substitute = L"\\??\\" + target;
    // The 2 makes room for a terminator after each name. For the target C:\t the names take 16 and
    // 8 bytes, so the buffer is 16 + 28 = 44 bytes. Zero filling also supplies both terminators
    // and the substitute offset of 0.
    std::vector<BYTE> buffer(sizeof(Header) + (substitute.size() + target.size() + 2) * sizeof(wchar_t), 0);
    Header* header = reinterpret_cast<Header*>(buffer.data());
    const WORD substituteBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    const WORD printBytes = static_cast<WORD>(target.size() * sizeof(wchar_t));
    header->tag = IO_REPARSE_TAG_MOUNT_POINT;
    header->substituteLength = substituteBytes;
    header->printOffset = substituteBytes + sizeof(wchar_t);
    header->printLength = printBytes;
    BYTE* names = buffer.data() + sizeof(Header);
    memcpy(names, substitute.c_str(), substituteBytes);
    memcpy(names + header->printOffset, target.c_str(), printBytes);
    // The 8 counts the four offset and length fields. With C:\t this gives 8 + 16 + 8 + 4 = 36;
    // the call below adds the 8 bytes of tag, length and reserved field, 44 in all.
    header->dataLength = static_cast<WORD>(8 + substituteBytes + printBytes + 2 * sizeof(wchar_t));
    DWORD returned = 0;
    DWORD error = ERROR_SUCCESS;
    if (!DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), header->dataLength + 8, nullptr, 0,
                         &returned, nullptr))
        error = GetLastError();
    CloseHandle(folder);
    // Otherwise an ordinary folder would stay behind under the link's name.
    if (error != ERROR_SUCCESS)
        RemoveDirectoryW(link.c_str());
    return error;
}

bool WriteBytes(const std::wstring& path, DWORD count)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::vector<char> bytes(count, 'k');
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), count, &written, nullptr);
    CloseHandle(file);
    return ok && written == count;
}

bool IsReparsePoint(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // count as a reparse point.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

// Below walk lie a real file of 10 bytes and a link to target, which holds 5000 bytes: a walk that
// sums 10 stayed out of the link, one that sums 5010 followed it. On success base names the tree
// to use, which may be the prepared one and not root; on failure it is empty.
bool LinkedFolderTree(const std::wstring& root, std::wstring& base, std::string& why)
{
    base.clear();
    // Folders that already exist make these calls fail harmlessly, so their results are ignored;
    // writing the two files shows whether the tree is there.
    SHCreateDirectoryExW(nullptr, root.c_str(), nullptr);
    for (const wchar_t* folder : {L"\\walk", L"\\walk\\real", L"\\target", L"\\target\\setup"})
        CreateDirectoryW((root + folder).c_str(), nullptr);
    if (!WriteBytes(root + L"\\walk\\real\\a.bin", 10) || !WriteBytes(root + L"\\target\\big.bin", 5000))
    {
        why = "the tree could not be written below " + Narrow(root);
        return false;
    }
    const DWORD error = MakeJunction(root + L"\\walk\\link", root + L"\\target");
    // The link is also looked at afterwards, so a call that reports success without leaving a
    // reparse point is not believed.
    if (error == ERROR_SUCCESS && IsReparsePoint(root + L"\\walk\\link"))
    {
        base = root;
        return true;
    }
    wchar_t prepared[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"KAJU_LINKED_TREE", prepared, MAX_PATH))
    {
        why = "no junction can be made here (FSCTL_SET_REPARSE_POINT: error " + std::to_string(error) +
              ") and no prepared tree is given (tests/harness/linked-tree-run.sh runs the test with one)";
        return false;
    }
    if (!IsReparsePoint(std::wstring(prepared) + L"\\walk\\link"))
    {
        why = "the prepared link " + Narrow(prepared) + "\\walk\\link is no reparse point";
        return false;
    }
    base = prepared;
    return true;
}

// Draws the image over a known colour and counts the pixels that changed. More than a twentieth
// must differ: for 16 x 16 the limit is 256 / 20 = 12, so 13 pixels are enough.
bool ImageIsDrawn(HIMAGELIST images, int index)
{
    int cx = 0, cy = 0;
    if (!ImageList_GetIconSize(images, &cx, &cy))
        return false;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    // At 32 bits a pixel is one DWORD and rows have no padding, so the loop below can index the
    // bits straight through. The negative height puts the top row first.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), cx, -cy, 1, 32, BI_RGB};
    void* bits = nullptr;
    HBITMAP canvas = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, canvas);
    const COLORREF background = RGB(12, 34, 56);
    HBRUSH brush = CreateSolidBrush(background);
    RECT all = {0, 0, cx, cy};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    ImageList_Draw(images, index, dc, 0, 0, ILD_NORMAL);
    // GDI may batch its drawing; the bits can be read directly only once the batch has been
    // carried out.
    GdiFlush();
    int drawn = 0;
    for (int i = 0; i < cx * cy; ++i)
        if ((static_cast<const DWORD*>(bits)[i] & 0xFFFFFF) != 0x0C2238)   // the background as BGR
            ++drawn;
    // A bitmap cannot be deleted properly while it is selected into a device context.
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    return drawn > cx * cy / 20;
}

namespace {
// A hook procedure gets no context pointer, so the object now in use is found here.
EnterWhileAWorkerReports* g_enterPresser = nullptr;
}

// Must be built on the thread that will run the dialog, since the hook covers the current thread
// only. The pointer is set first so that the hook finds it from its first call.
EnterWhileAWorkerReports::EnterWhileAWorkerReports(HANDLE doneEvent) : m_done(doneEvent)
{
    g_enterPresser = this;
    m_hook = SetWindowsHookExW(WH_CALLWNDPROC, &Hook, nullptr, GetCurrentThreadId());
}

EnterWhileAWorkerReports::~EnterWhileAWorkerReports()
{
    if (m_hook)
        UnhookWindowsHookEx(m_hook);
    g_enterPresser = nullptr;
}

// Runs before the window procedure gets the sent message, so Enter is handled while the worker is
// still blocked in its own send.
LRESULT CALLBACK EnterWhileAWorkerReports::Hook(int code, WPARAM w, LPARAM l)
{
    EnterWhileAWorkerReports* self = g_enterPresser;
    // InSendMessage: the message being delivered comes from another thread,
    // which waits until this thread has handled it.
    if (code == HC_ACTION && self && !self->m_pressed && InSendMessage())
    {
        const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(l);
        // The worker may report to a control inside the dialog, so the search goes up to the
        // top-level window; #32770 is the system's class for dialogs.
        HWND dialog = GetAncestor(message->hwnd, GA_ROOT);
        wchar_t kind[16] = L"";
        if (dialog && GetClassNameW(dialog, kind, 16) && wcscmp(kind, L"#32770") == 0)
        {
            // Set before sending, because the command below passes through this hook as well and
            // one press is enough.
            self->m_pressed = true;
            // A timeout of 0 only asks for the state and does not hold up the dialog's thread.
            self->m_working = WaitForSingleObject(self->m_done, 0) != WAIT_OBJECT_0;
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    }
    return CallNextHookEx(nullptr, code, w, l);
}

namespace {

// A4 for a PostScript level 3 printer, 300 dots per inch.
const char kPrinterDescription[] =
    "*PPD-Adobe: \"4.3\"\n"
    "*FormatVersion: \"4.3\"\n"
    "*FileVersion: \"1.0\"\n"
    "*LanguageVersion: English\n"
    "*LanguageEncoding: ISOLatin1\n"
    "*PCFileName: \"KAJUTEST.PPD\"\n"
    "*Manufacturer: \"Kaju\"\n"
    "*Product: \"(Kaju Test Printer)\"\n"
    "*ModelName: \"Kaju Test Printer\"\n"
    "*ShortNickName: \"Kaju Test Printer\"\n"
    "*NickName: \"Kaju Test Printer\"\n"
    "*PSVersion: \"(3010.000) 0\"\n"
    "*LanguageLevel: \"3\"\n"
    "*ColorDevice: False\n"
    "*DefaultColorSpace: Gray\n"
    "*TTRasterizer: Type42\n"
    "*DefaultResolution: 300dpi\n"
    "*OpenUI *PageSize: PickOne\n"
    "*OrderDependency: 10 AnySetup *PageSize\n"
    "*DefaultPageSize: A4\n"
    "*PageSize A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
    "*CloseUI: *PageSize\n"
    "*OpenUI *PageRegion: PickOne\n"
    "*OrderDependency: 10 AnySetup *PageRegion\n"
    "*DefaultPageRegion: A4\n"
    "*PageRegion A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
    "*CloseUI: *PageRegion\n"
    "*DefaultImageableArea: A4\n"
    "*ImageableArea A4/A4: \"18 18 577 824\"\n"
    "*DefaultPaperDimension: A4\n"
    "*PaperDimension A4/A4: \"595 842\"\n"
    "*DefaultFont: Courier\n"
    "*Font Courier: Standard \"(002.004S)\" Standard ROM\n";

} // namespace

// The order matters: the driver needs its description file in the driver folder, the printer needs
// the driver, and only an existing printer can become the default. A failed step leaves the
// earlier ones in place.
bool InstallFilePrinter(const std::wstring& name, const std::wstring& output, std::string& why)
{
    wchar_t environment[] = L"Windows NT x86";
    wchar_t folder[MAX_PATH] = {};
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, environment, 1, reinterpret_cast<BYTE*>(folder), sizeof(folder), &needed))
    {
        why = "no printer driver folder, error " + std::to_string(GetLastError());
        return false;
    }
    const std::wstring description = std::wstring(folder) + L"\\kajutest.ppd";
    HANDLE file = CreateFileW(description.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    // The size is reduced by one so that the string's terminating zero stays out of the file.
    if (file == INVALID_HANDLE_VALUE ||
        !WriteFile(file, kPrinterDescription, sizeof(kPrinterDescription) - 1, &written, nullptr))
    {
        why = "cannot write the printer description " + Narrow(description);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return false;
    }
    CloseHandle(file);

    // Writable arrays, because the structures below take pointers to non-const text; the same goes
    // for the copies of name and output.
    wchar_t driverName[] = L"Wine PostScript Driver", driverFile[] = L"wineps.drv", dataFile[] = L"kajutest.ppd",
            raw[] = L"RAW", processor[] = L"WinPrint";
    DRIVER_INFO_3W driver = {};
    driver.cVersion = 3;
    driver.pName = driverName;
    driver.pEnvironment = environment;
    driver.pDriverPath = driverFile;
    driver.pDataFile = dataFile;
    driver.pConfigFile = driverFile;
    driver.pDefaultDataType = raw;
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<BYTE*>(&driver)))
    {
        why = "the PostScript driver was refused, error " + std::to_string(GetLastError());
        return false;
    }
    std::wstring printerName = name, port = output;
    PRINTER_INFO_2W printer = {};
    printer.pPrinterName = &printerName[0];
    printer.pPortName = &port[0];
    printer.pDriverName = driverName;
    printer.pPrintProcessor = processor;
    printer.pDatatype = raw;
    // A printer of this name that is already there gives no handle but counts as success, and it
    // is then made the default as it stands.
    HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&printer));
    if (!added && GetLastError() != ERROR_PRINTER_ALREADY_EXISTS)
    {
        why = "the printer was refused, error " + std::to_string(GetLastError());
        return false;
    }
    if (added)
        ClosePrinter(added);
    if (!SetDefaultPrinterW(name.c_str()))
    {
        why = "the printer cannot be made the default, error " + std::to_string(GetLastError());
        return false;
    }
    return true;
}

// Does nothing when the printer cannot be opened. The driver and its description file remain
// installed.
void RemovePrinter(const std::wstring& name)
{
    std::wstring printer = name;
    PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    if (!OpenPrinterW(&printer[0], &handle, &access))
        return;
    // Deleting does not close the handle, so ClosePrinter is still needed.
    DeletePrinter(handle);
    ClosePrinter(handle);
}

// The line break and the colon keep the match to page comments at the start of a line: "%%Pages:
// 2" is not counted. An unreadable file gives 0.
int PostScriptPageCount(const std::wstring& path)
{
    const std::vector<BYTE> bytes = FileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    int pages = 0;
    for (size_t at = text.find("\n%%Page:"); at != std::string::npos; at = text.find("\n%%Page:", at + 1))
        ++pages;
    return pages;
}

namespace {

// Names the running work for the failure line; the exception handler has no other way to learn it.
const char* BoundedWhat = "";

void EndTheTestProgram(const char* why)
{
    // No gtest here: the runner's state may be what hangs.
    char line[512];
    const int n = wsprintfA(line, "\n[  FAILED  ] %s: %s\n", BoundedWhat, why);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, n > 0 ? n : 0, &written, nullptr);
    // Ends every thread at once without running destructors, so a hung thread cannot hold it up;
    // the nonzero exit code marks the run as failed.
    TerminateProcess(GetCurrentProcess(), 3);
}

// Sees exceptions from any thread before the ordinary handlers do, so everything but a stack
// overflow is passed on untouched.
LONG CALLBACK OnStackOverflow(EXCEPTION_POINTERS* exception)
{
    if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW)
        EndTheTestProgram("its thread overflowed its stack");
    return EXCEPTION_CONTINUE_SEARCH;
}

// Gets a pointer to the caller's function object, not a copy; it stays valid because the caller
// waits for this thread or ends the process.
DWORD WINAPI RunWork(void* work)
{
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

} // namespace

// Returns only when the work has finished; a timeout or a stack overflow ends the whole process.
// The flag makes stackBytes the reserved size of the stack, and so the bound on recursion, not the
// amount committed at the start.
void RunBoundedOrEnd(const char* what, const std::function<void()>& work, DWORD limitMs, DWORD stackBytes)
{
    BoundedWhat = what;
    PVOID handler = AddVectoredExceptionHandler(1, OnStackOverflow);
    HANDLE thread = CreateThread(nullptr, stackBytes, RunWork, const_cast<std::function<void()>*>(&work),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // Without a thread the work runs on the caller's own stack and has no time limit.
    if (!thread) {
        RemoveVectoredExceptionHandler(handler);
        work();
        return;
    }
    if (WaitForSingleObject(thread, limitMs) != WAIT_OBJECT_0)
        EndTheTestProgram("it did not end within its limit (a missing bound lets it overflow or loop)");
    CloseHandle(thread);
    RemoveVectoredExceptionHandler(handler);
}

// For root "rss" and depth 2 the result is <rss><a><a></a></a></rss>; depth 0 leaves just the root
// pair. The nesting is well formed, so only its depth can trouble a parser.
std::string NestedFeed(const char* root, int depth)
{
    std::string nested = std::string("<") + root + ">";
    for (int i = 0; i < depth; ++i)
        nested += "<a>";
    for (int i = 0; i < depth; ++i)
        nested += "</a>";
    return nested + "</" + root + ">";
}

} // namespace testsupport
