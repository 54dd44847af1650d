// The Helper page's own link to the helper program: its logon task through
// Task Scheduler 2.0, its start, and its quit message.
#if !KAJU_HELPER_BUILD

#include "core/OptionsSettings.h"

#include "core/FilesAndFolders.h"
#include "core/HelperMailslot.h"
#include "core/LogFile.h"
#include "core/LogonTask.h"
#include "core/SystemServices.h"

#include <windows.h>
#include <aclapi.h>
#include <ole2.h>
#include <sddl.h>
#include <taskschd.h>
#include <tlhelp32.h>

#include <string>

namespace options {

namespace {
const wchar_t kSource[] = L"OptionsHelper";
// The task's presence check, its deletion and both ways of registering it use this one path, so
// they always mean the same task. A changed path would leave a task already registered under the
// old one unfound and undeleted.
const wchar_t kTaskPath[] = L"ZN Kaju Group\\KajuHelperFreeStartup";
const wchar_t kHelperExe[] = L"KajuUninHelper.exe";

// Skips null and clears the pointer afterwards, so the cleanup at the end of RegisterHelperTask
// can name every pointer, whichever step broke off.
template <class T> void Release(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The task's action, the direct start and the check of access rights all take the path from here,
// so the file that is checked is the file that gets started.
std::wstring HelperExecutablePath()
{
    return GetExeFolder() + L"\\" + kHelperExe;
}

// Rights that let a user change what an elevated task would start.
const ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                  FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                  GENERIC_ALL;

// SYSTEM, Administrators and TrustedInstaller: who may change program files.
bool IsAdministrativeGroup(PSID sid)
{
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return false;
    // The text belongs to the API and must go back through LocalFree, so it is copied before the
    // comparison.
    std::wstring s = text;
    LocalFree(text);
    return s == L"S-1-5-18" || s == L"S-1-5-32-544" ||
           s == L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
}

// The account running this program, when it is an administrator: the one
// account whose own rights need not be feared. Any other account counts as a
// standard user.
bool IsThisAdministrator(PSID sid)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    // TokenUser returns a structure followed by the SID it points to, both in this buffer. A SID
    // takes at most 68 bytes, so 256 hold the two.
    BYTE buffer[256];
    DWORD size = 0;
    bool same = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size) &&
                EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid);
    CloseHandle(token);
    if (!same)
        return false;
    // Being the same account is not enough: the Administrators group must also be enabled in the
    // current token. Under UAC an administrator's unelevated process carries that group for denial
    // only, so it gets false here and counts as a standard user.
    BYTE adminSid[SECURITY_MAX_SID_SIZE];
    DWORD adminSize = sizeof(adminSid);
    BOOL member = FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminSid, &adminSize) &&
           CheckTokenMembership(nullptr, adminSid, &member) && member;
}

} // namespace

// Walks the allow entries of the file's or folder's DACL and stops at the first that gives a
// change right to an account outside the two exceptions above. Deny entries are passed over, so a
// right they would take away still counts. An entry that lets Users write data gives true; one
// that lets them only read does not.
bool IsChangeableByStandardUsers(const std::wstring& path)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
        return true;   // what cannot be checked is not trusted
    bool changeable = dacl == nullptr;   // no DACL: everyone has every right
    for (DWORD i = 0; dacl && i < dacl->AceCount && !changeable; ++i) {
        ACE_HEADER* ace = nullptr;
        // An inherit-only entry applies to children of the folder, not to the folder itself, so it
        // says nothing about this path.
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (ace->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = &allowed->SidStart;
        changeable = (allowed->Mask & kChangeRights) && !IsAdministrativeGroup(sid) && !IsThisAdministrator(sid);
    }
    // The DACL points into the descriptor, so this one call frees both and must come after the
    // loop.
    LocalFree(sd);
    return changeable;
}

namespace {

// The logon task starts the helper with the highest rights: a program folder
// (or helper file) that standard users can change would hand those rights
// to whatever they put there.
bool IsHelperSafeToElevate()
{
    std::wstring folder = GetExeFolder();
    std::wstring helper = HelperExecutablePath();
    // The folder counts as much as the file: whoever may add or delete entries in it can replace
    // the helper without any right to the helper file itself.
    for (const std::wstring& path : {folder, helper}) {
        // A helper that is not there has no descriptor to read, and the check below would answer
        // true for it. Skipping it leaves the decision to the folder.
        if (path == helper && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        if (IsChangeableByStandardUsers(path)) {
            LogPrint(LOG_LEVEL_ERROR, kSource, __LINE__,
                     L"The helper's logon task is refused: users without administrator rights can change %s, "
                     L"and the task would start what they put there with the highest rights.",
                     path.c_str());
            return false;
        }
    }
    return true;
}

// The same task as Task Scheduler XML, for schedulers whose object model
// lacks logon triggers.
bool RegisterHelperTaskXml(TaskSchedulerSession& session)
{
    return RegisterLogonTaskXml(session.Root(), kTaskPath, HelperExecutablePath(), kSource);
}

// The logon task: any user's logon, highest run level, the helper beside
// this program.
bool RegisterHelperTask(TaskSchedulerSession& session)
{
    // NewTask only makes an empty definition in memory; the scheduler stores nothing until
    // RegisterTaskDefinition, so breaking off before that leaves no half-made task.
    ITaskDefinition* task = nullptr;
    HRESULT hr = session.Service()->NewTask(0, &task);
    if (FAILED(hr)) {
        LogPrint(LOG_LEVEL_ERROR, kSource, __LINE__, L"Failed to CoCreate an instance of the TaskService class: %x",
                 hr);
        return false;
    }
    bool ok = false;
    IRegistrationInfo* info = nullptr;
    IPrincipal* principal = nullptr;
    ITaskSettings* settings = nullptr;
    ITriggerCollection* triggers = nullptr;
    ITrigger* trigger = nullptr;
    IActionCollection* actions = nullptr;
    IAction* action = nullptr;
    IExecAction* exec = nullptr;
    IRegisteredTask* registered = nullptr;
    BSTR author = SysAllocString(L"ZN Kaju Group");
    BSTR triggerId = SysAllocString(L"OnLogon");
    BSTR path = SysAllocString(HelperExecutablePath().c_str());
    BSTR taskPath = SysAllocString(kTaskPath);
    BSTR emptyText = SysAllocString(L"");
    // The loop runs once and serves as a common exit: each break jumps to the cleanup below with
    // ok still false, unless the XML registration has set it.
    do {
        if (FAILED(hr = task->get_RegistrationInfo(&info)) || FAILED(hr = info->put_Author(author))) {
            LogPrint(LOG_LEVEL_ERROR, kSource, __LINE__, L"Cannot put identification info: %x", hr);
            break;
        }
        if (FAILED(hr = task->get_Principal(&principal))) {
            LogPrint(LOG_LEVEL_ERROR, kSource, __LINE__, L"Cannot get principal pointer: %x", hr);
            break;
        }
        // With the interactive token the task runs in the session of the user who logs on, and no
        // password has to be stored.
        principal->put_LogonType(TASK_LOGON_INTERACTIVE_TOKEN);
        // A scheduler without run levels (Wine's answers E_NOTIMPL) still
        // gets the task; it then runs with the user's own rights.
        hr = principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST);
        if (hr == E_NOTIMPL)
            LogPrint(LOG_LEVEL_WARNING, kSource, __LINE__, L"The scheduler has no run levels: %x", hr);
        else if (FAILED(hr)) {
            LogPrint(LOG_LEVEL_ERROR, kSource, __LINE__, L"Cannot put principal info: %x", hr);
            break;
        }
        if (FAILED(hr = task->get_Settings(&settings)) || FAILED(hr = settings->put_StartWhenAvailable(VARIANT_TRUE))) {
            LogPrint(LOG_LEVEL_ERROR, kSource, __LINE__, L"Cannot put setting information: %x", hr);
            break;
        }
        if (FAILED(hr = task->get_Triggers(&triggers)) ||
            FAILED(hr = triggers->Create(TASK_TRIGGER_LOGON, &trigger))) {
            wprintf(L"\nCannot create trigger: %x", hr);
            // A scheduler that cannot build a logon trigger (Wine's) may
            // still take the same task written out as XML.
            if (hr == E_NOTIMPL)
                ok = RegisterHelperTaskXml(session);
            break;
        }
        // The ID is only a label, so a failure here is reported but does not stop the
        // registration.
        if (FAILED(hr = trigger->put_Id(triggerId)))
            wprintf(L"\nCannot put trigger ID: %x", hr);
        // The program path can be set only through IExecAction, hence the query from the general
        // action. The chain stops at the first failure, and hr holds that step's code for the log.
        if (FAILED(hr = task->get_Actions(&actions)) || FAILED(hr = actions->Create(TASK_ACTION_EXEC, &action)) ||
            FAILED(hr = action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec))) ||
            FAILED(hr = exec->put_Path(path))) {
            LogPrint(LOG_LEVEL_ERROR, kSource, __LINE__, L"Cannot put action path: %x", hr);
            break;
        }
        VARIANT none;
        VariantInit(&none);
        VARIANT sddl;
        VariantInit(&sddl);
        // The variant only borrows emptyText, which is freed with the other strings below. Calling
        // VariantClear on it as well would free the string twice.
        sddl.vt = VT_BSTR;
        sddl.bstrVal = emptyText;
        hr = session.Root()->RegisterTaskDefinition(taskPath, task, TASK_CREATE_OR_UPDATE, none, none,
                                                     TASK_LOGON_INTERACTIVE_TOKEN, sddl, &registered);
        if (FAILED(hr)) {
            LogPrint(LOG_LEVEL_ERROR, kSource, __LINE__, L"Error saving the Task : %x", hr);
            break;
        }
        ok = true;
    } while (false);
    Release(registered);
    Release(exec);
    Release(action);
    Release(actions);
    Release(trigger);
    Release(triggers);
    Release(settings);
    Release(principal);
    Release(info);
    Release(task);
    for (BSTR b : {author, triggerId, path, taskPath, emptyText})
        SysFreeString(b);
    return ok;
}

// Compares the bare file name of each process in a snapshot, without its folder or session. A
// snapshot that cannot be taken counts as not running.
bool IsProcessRunning(LPCWSTR exeName)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    PROCESSENTRY32W entry = {sizeof(entry)};
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
        found = lstrcmpW(entry.szExeFile, exeName) == 0;
    CloseHandle(snapshot);
    return found;
}

// The real scheduler and process side of HelperControl, which ApplyHelperPage drives. It keeps no
// state; each task method opens its own scheduler session for the length of the call.
class SystemHelper : public HelperControl
{
public:
    // FALSE means that the scheduler could not be reached, not that the task is missing. The
    // caller must look at the result before it trusts `present`.
    BOOL IsTaskPresent(bool& present) override
    {
        present = false;
        TaskSchedulerSession session(kSource);
        if (!session.Root())
            return FALSE;
        present = IsTaskRegistered(session.Root(), kTaskPath);
        return TRUE;
    }

    // Deletes any earlier task first, in both modes. As the rights check follows the deletion, a
    // refusal does not keep an older registration on purpose: the method ends with FALSE and
    // registers nothing new.
    BOOL CreateTask(bool deleteOnly) override
    {
        TaskSchedulerSession session(kSource);
        if (!session.Root())
            return FALSE;
        DeleteRegisteredTask(session.Root(), kTaskPath);
        if (deleteOnly)
            return TRUE;
        if (!IsHelperSafeToElevate())
            return FALSE;
        return RegisterHelperTask(session) ? TRUE : FALSE;
    }

    // Starts the helper directly with this process's token, independent of the task. Closing the
    // two handles does not end the helper; it only gives up this program's hold on it. A failed
    // start is not reported.
    void StartHelper() override
    {
        std::wstring exe = HelperExecutablePath();
        STARTUPINFOW si = {sizeof(si)};
        PROCESS_INFORMATION pi = {};
        if (CreateProcessW(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }

    // Only sends a request through the mailslot and does not wait for the helper to end. The
    // process check avoids writing when nobody is there to read.
    void StopHelper() override
    {
        if (IsProcessRunning(kHelperExe))
            WriteHelperQuit(SessionHelperMailslotName());
    }
};
} // namespace

// The object is built at the first call and lives until the program ends, so callers keep the
// reference but must not delete it.
HelperControl& SystemHelperControl()
{
    static SystemHelper helper;
    return helper;
}

} // namespace options

#endif
