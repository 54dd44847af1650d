// Helpers the Windows-side test programs share: readable failure messages and
// the folders and user of the test prefix, asked the way the tests expect them.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Runs work on a thread of its own (stack of stackBytes) and waits for it.
// A guard that is missing lets some work overflow its stack or loop, which
// under Wine can hang instead of failing: when work has not ended within
// limitMs, or its thread overflows its stack, the test program says so, as a
// failure naming `what`, and ends at once rather than waiting for the test
// runner's limit.
void RunBoundedOrEnd(const char* what, const std::function<void()>& work, DWORD limitMs = 30000,
                     DWORD stackBytes = 1u << 20);
// A feed whose root holds elements nested `depth` deep: what the XML
// readers' depth bound guards against.
std::string NestedFeed(const char* root, int depth);

// Each UTF-16 unit cut to one byte: enough for ASCII texts in failure messages.
std::string Narrow(const std::wstring& text);

// The bytes of a file, shared with any writer; empty when it cannot be opened.
std::vector<BYTE> FileBytes(const std::wstring& path);

// The shell folder of a CSIDL value (flags such as CSIDL_FLAG_CREATE allowed);
// empty when the shell does not know it.
std::wstring ShellFolder(int csidl);

// A known folder, created when missing; empty when unknown.
std::wstring KnownFolder(REFKNOWNFOLDERID id);
// The Downloads known folder, created when missing; empty when unknown.
std::wstring Downloads();

// The text with its %variables% expanded.
std::wstring Expand(const wchar_t* text);

// A text value of a registry key (up to 1023 characters); empty when missing.
std::wstring RegText(HKEY root, const wchar_t* key, const wchar_t* name);

// The SID text of a token's user; empty when it cannot be read.
std::wstring TokenUserSid(HANDLE token);

// The SID text of the user running the test; empty when it cannot be read.
std::wstring OwnUserSid();

// "SID;" for every allow entry of an access list, in its order.
std::wstring AllowEntrySids(PACL dacl);

// The owner and access list of an open key as bytes, to tell whether they
// changed; empty when they cannot be read.
std::vector<BYTE> KeySecurity(HKEY key);

// A folder tree with a linked folder in it:
//   <base>\walk\real\a.bin      10 bytes
//   <base>\walk\link          -> <base>\target
//   <base>\target\setup     (folder)
//   <base>\target\big.bin     5000 bytes
// made below root with a junction (a mount-point reparse point). A system
// that cannot make one (Wine 8 lacks FSCTL_SET_REPARSE_POINT) gets the tree
// that tests/harness/linked-tree-run.sh prepared with a directory symbolic
// link, which Wine reports as a reparse point (KAJU_LINKED_TREE). Gives
// false, with the reason, when neither is at hand.
bool LinkedFolderTree(const std::wstring& root, std::wstring& base, std::string& why);

// True when an image of the image list, drawn on a plain background, covers
// more than a twentieth of its square (a blank picture draws nothing).
bool ImageIsDrawn(HIMAGELIST images, int index);

// Presses Enter in a working dialog the way the dialog manager does when no
// button is the default (WM_COMMAND with IDOK), at the first message that
// another thread sends to a window of this thread while the object lives: a
// dialog's worker reporting its progress. The worker then waits inside that
// send, so it is provably still at work when the key comes; whether its done
// event was still unset is read at that moment too, and kept.
// One object at a time, on the thread that runs the dialog.
class EnterWhileAWorkerReports
{
public:
    explicit EnterWhileAWorkerReports(HANDLE doneEvent);
    ~EnterWhileAWorkerReports();
    EnterWhileAWorkerReports(const EnterWhileAWorkerReports&) = delete;
    EnterWhileAWorkerReports& operator=(const EnterWhileAWorkerReports&) = delete;
    // TRUE once Enter was pressed, and whether the worker had not ended then.
    bool Pressed() const { return m_pressed; }
    bool WorkerWasWorking() const { return m_working; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM w, LPARAM l);
    HHOOK m_hook = nullptr;
    HANDLE m_done;
    bool m_pressed = false;
    bool m_working = false;
};

// Makes a PostScript printer of the system's own driver, `name`, the
// default printer, whose port is the file `output`: what is printed on it
// lands there, one "%%Page:" line per page. Its page is A4 (210 x 297 mm,
// a quarter inch of margin). Gives false, with the reason, when the system
// refuses a step.
bool InstallFilePrinter(const std::wstring& name, const std::wstring& output, std::string& why);
// Deletes the printer of that name, when there is one.
void RemovePrinter(const std::wstring& name);
// The number of pages in a PostScript file.
int PostScriptPageCount(const std::wstring& path);

} // namespace testsupport
