/*
 * Starts a program's uninstall, through a registered starter function if there is one and
 * otherwise as a new process. The starter is a single pointer shared by all callers, so it has to
 * be set before the first uninstall that should use it.
 */
#include "inventory/UninstallWizardLink.h"

#include "core/TextUtils.h"

#include <shlwapi.h>

#include <vector>

namespace {

BOOL Start(const wchar_t* application, std::wstring commandLine)
{
    // CreateProcessW may write into its command line, so it gets a writable, terminated copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(application, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return FALSE;
    // Closing the handles does not end the process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return TRUE;
}

} // namespace

BOOL RunUninstallCommand(const std::wstring& command)
{
    const std::wstring expanded = ExpandedOrSame(command);
    if (expanded.empty())
        return FALSE;
    if (Start(nullptr, expanded))
        return TRUE;
    // A quoted path with arguments that the command-line parser refused.
    std::vector<wchar_t> path(expanded.begin(), expanded.end());
    // The added zeros also terminate the text.
    path.resize(expanded.size() + MAX_PATH, L'\0');
    const wchar_t* args = PathGetArgsW(path.data());
    // Copied now, because PathRemoveArgsW cuts the buffer that args points into.
    const std::wstring arguments = args ? args : L"";
    PathRemoveArgsW(path.data());
    PathUnquoteSpacesW(path.data());
    return Start(path.data(), arguments);
}

namespace {
UninstallWizardStarter wizardStarter = nullptr;
} // namespace

void SetUninstallWizardStarter(UninstallWizardStarter starter) { wizardStarter = starter; }

BOOL StartUninstallWizard(HWND owner, CIniData* texts, const CInstalledAppData& program,
                          const std::wstring& uninstallCommand)
{
    if (wizardStarter)
        return wizardStarter(owner, texts, program, uninstallCommand);
    return RunUninstallCommand(uninstallCommand);
}
