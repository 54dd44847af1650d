/*
 * Turns the start of hunter mode at logon on or off, by a Run value when the major version is 5
 * and by a scheduled task otherwise. SetHunterAutostart supplies the running executable and
 * version to SetHunterAutostartFor, which picks the route. Before a task is registered, the access
 * lists of the program and its folder are tested, because the task runs with the highest rights
 * its user has. RegisterHunterLogonTask then builds the XML and hands it to the scheduler.
 */
#include "uninstall/HunterAutostart.h"

#include "core/CRegistry.h"
#include "core/deletion/DeletionGuard.h"
#include "core/LogFile.h"
#include "core/LogonTask.h"
#include "core/SettingsStore.h"
#include "core/WindowsVersion.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlwapi.h>

#include <vector>

const wchar_t *const HunterTaskName = L"Kaju Uninstaller Hunter Mode";
const wchar_t *const HunterRunValueName = L"Kaju Uninstaller";

namespace {

const wchar_t *const kLogSource = L"HunterAutostart";
const wchar_t *const kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Works in a single pass over the input, so the ampersands it writes are not escaped again: R&D
// becomes R&amp;D. An ampersand or angle bracket left as it is in a path or user name would break
// the task XML.
std::wstring XmlEscaped(const std::wstring &text)
{
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        case L'\'': out += L"&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::wstring ComputerName()
{
    wchar_t name[1024] = L"";
    DWORD size = 1024;
    GetComputerNameW(name, &size);
    return name;
}

std::wstring UserName()
{
    wchar_t name[257] = L"";
    DWORD size = 257;
    if (!GetUserNameW(name, &size))
        LogPrint(LOG_LEVEL_WARNING, kLogSource, __LINE__, L"Not enough privileges to read the user name");
    return name;
}

// Well-known accounts that only administrators act as.
bool IsAdministrativeSid(PSID sid)
{
    const wchar_t *const admins[] = {L"S-1-5-32-544", L"S-1-5-18",
                                     L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"};
    for (const wchar_t *text : admins) {
        // ConvertStringSidToSidW allocates the SID, so each one is released with LocalFree before
        // the result is acted on. A string that cannot be converted is passed over and counts as
        // no match.
        PSID known = nullptr;
        if (!ConvertStringSidToSidW(text, &known))
            continue;
        bool equal = EqualSid(sid, known) != FALSE;
        LocalFree(known);
        if (equal)
            return true;
    }
    return false;
}

bool HunterSetRunValue(bool start, const std::wstring &executable)
{
    // The value is replaced or deleted: the deletion guard is asked last.
    const GuardAnswer answer =
        MayDeleteRegistryValue(std::wstring(L"HKEY_CURRENT_USER\\") + kRunKey, HunterRunValueName, 0);
    // A refusal returns before the registry and the Start Hunter setting are touched, so both keep
    // their values.
    if (!answer) {
        RefusedItems logged;
        logged.Add(std::wstring(L"HKEY_CURRENT_USER\\") + kRunKey + L"\\" + HunterRunValueName, answer);
        return false;
    }
    CRegistry run(HKEY_CURRENT_USER);
    bool done;
    if (start) {
        // The quotes keep a path with spaces together as one program name. For C:\A\b.exe the text
        // has 20 characters, and the size passed below is (20 + 1) * 2 = 42 bytes, since REG_SZ
        // data includes the terminating null.
        std::wstring data = L"\"" + executable + L"\" /hunter";
        // The program's own value in Windows' Run key: written through the
        // guard, which judges the key the handle names.
        done = run.Create(kRunKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE) &&
               GuardedSetValueOf(run.GetKeyHandle(), HunterRunValueName, REG_SZ, data.c_str(),
                                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)), nullptr) ==
                   RegistryActResult::Done;
    } else {
        // Open is used here rather than Create, so removing the value does not create a missing
        // key.
        done = run.Open(kRunKey, KEY_QUERY_VALUE | KEY_SET_VALUE) && run.DeleteValue(HunterRunValueName);
    }
    WriteSettingDword(L"General", L"Start Hunter", start ? 1 : 0);
    return done;
}

} // namespace

std::wstring BuildHunterTaskXml(const std::wstring &executable, const std::wstring &author,
                                const std::wstring &userId)
{
    // The trigger names no user, but the principal's InteractiveToken ties the run to a session
    // where userId is logged on. IgnoreNew stops the task from starting a second instance while
    // one runs, and P3D limits a run to three days. The command is quoted first and escaped
    // afterwards, so its quotes appear as &quot; in the XML.
    return L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
           L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
           L"  <RegistrationInfo><Date>2015-01-08T14:53:20.7673436</Date><Author>" + XmlEscaped(author) +
           L"</Author></RegistrationInfo>\n"
           L"  <Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>\n"
           L"  <Principals><Principal id=\"Author\"><UserId>" + XmlEscaped(userId) +
           L"</UserId><LogonType>InteractiveToken</LogonType><RunLevel>HighestAvailable</RunLevel></Principal>"
           L"</Principals>\n"
           L"  <Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>"
           L"<DisallowStartIfOnBatteries>true</DisallowStartIfOnBatteries>"
           L"<StopIfGoingOnBatteries>true</StopIfGoingOnBatteries><AllowHardTerminate>true</AllowHardTerminate>"
           L"<StartWhenAvailable>false</StartWhenAvailable>"
           L"<RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>"
           L"<IdleSettings><StopOnIdleEnd>true</StopOnIdleEnd><RestartOnIdle>false</RestartOnIdle></IdleSettings>"
           L"<AllowStartOnDemand>true</AllowStartOnDemand><Enabled>true</Enabled><Hidden>false</Hidden>"
           L"<RunOnlyIfIdle>false</RunOnlyIfIdle><WakeToRun>false</WakeToRun>"
           L"<ExecutionTimeLimit>P3D</ExecutionTimeLimit><Priority>7</Priority></Settings>\n"
           L"  <Actions Context=\"Author\"><Exec><Command>" + XmlEscaped(L"\"" + executable + L"\"") +
           L"</Command><Arguments>/hunter</Arguments></Exec></Actions>\n"
           L"</Task>\n";
}

bool IsWritableByOtherThanAdministrators(const std::wstring &path)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The returned list points into the descriptor, so only the descriptor is freed, and not
    // before the loop has finished with the entries.
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return true;
    // On a folder the write and append bits mean adding files and subfolders, and
    // FILE_DELETE_CHILD allows a file to be deleted whatever its own list says. WRITE_DAC and
    // WRITE_OWNER count because their holder can grant itself the rest. Plain read and execute
    // access, 0x1200A9, shares no bit with this mask.
    const ACCESS_MASK changing = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                 FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                 GENERIC_ALL;
    bool writable = dacl == nullptr;  // no access list: everyone may do everything
    // The loop stops at the first entry that grants a changing right to another account. A list
    // that is present but has no entries grants nothing, so the result stays false.
    for (DWORD i = 0; dacl && i < dacl->AceCount && !writable; i++) {
        ACE_HEADER *header = nullptr;
        // Inherit-only entries apply to children and not to this object. Deny entries are skipped
        // as well, so a right that is granted in one entry and denied in another still counts as
        // writable.
        if (!GetAce(dacl, i, reinterpret_cast<void **>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(header);
        writable = (ace->Mask & changing) && !IsAdministrativeSid(&ace->SidStart);
    }
    LocalFree(descriptor);
    return writable;
}

HunterAutostartResult SetHunterAutostartFor(bool start, const std::wstring &executable, DWORD windowsMajor)
{
    // This route skips the access test below: a Run value starts the program without asking for
    // the highest available rights, as the task does.
    if (windowsMajor == 5) {
        bool done = HunterSetRunValue(start, executable);
        if (!done)
            return HunterAutostartResult::Failed;
        return start ? HunterAutostartResult::Registered : HunterAutostartResult::Removed;
    }
    if (start) {
        // PathRemoveFileSpecW cuts the string in place, so it gets its own null-terminated copy:
        // C:\Tools\K\app.exe becomes C:\Tools\K.
        std::vector<wchar_t> folder(executable.begin(), executable.end());
        folder.push_back(L'\0');
        PathRemoveFileSpecW(folder.data());
        // The file is tested only if it exists, because an unreadable access list counts as
        // writable and a missing file would be refused for that reason alone. The folder is tested
        // in every case.
        if (IsWritableByOtherThanAdministrators(folder.data()) ||
            (PathFileExistsW(executable.c_str()) && IsWritableByOtherThanAdministrators(executable))) {
            LogPrint(LOG_LEVEL_WARNING, kLogSource, __LINE__,
                     L"No elevated logon task for %s: its folder can be changed by other accounts",
                     executable.c_str());
            return HunterAutostartResult::RefusedWritableProgram;
        }
    }
    if (start)
        return RegisterHunterLogonTask(executable);
    TaskSchedulerSession scheduler(kLogSource);
    if (!scheduler.Root())
        return HunterAutostartResult::Failed;
    DeleteRegisteredTask(scheduler.Root(), HunterTaskName);
    // The outcome is judged by looking the task up again, so a task that was not there to begin
    // with also gives Removed.
    return IsTaskRegistered(scheduler.Root(), HunterTaskName) ? HunterAutostartResult::Failed
                                                               : HunterAutostartResult::Removed;
}

// The user name is read once and serves as the author and as the second half of the account: ann
// on PC1 gives author ann and user id PC1\ann. Callers must have made the access test already,
// since nothing here repeats it.
HunterAutostartResult RegisterHunterLogonTask(const std::wstring &executable)
{
    TaskSchedulerSession scheduler(kLogSource);
    if (!scheduler.Root())
        return HunterAutostartResult::Failed;
    std::wstring user = UserName();
    std::wstring xml = BuildHunterTaskXml(executable, user, ComputerName() + L"\\" + user);
    return RegisterTaskXml(scheduler.Root(), HunterTaskName, xml, kLogSource) ? HunterAutostartResult::Registered
                                                                               : HunterAutostartResult::Failed;
}

HunterAutostartResult SetHunterAutostart(bool start)
{
    wchar_t executable[1040] = L"";
    GetModuleFileNameW(nullptr, executable, 1040);
    // Starting from 0 means that a version left unset takes the scheduled task route, with its
    // access test, and not the Run value.
    DWORD major = 0, minor = 0;
    GetWindowsVersion(major, minor);
    return SetHunterAutostartFor(start, executable, major);
}
