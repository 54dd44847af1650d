// The helper program's logon task through Task Scheduler 2.0, as both
// uninstaller programs reach it: a scheduler session, and the task's
// presence, removal and registration from XML.
#pragma once

#include <windows.h>
#include <taskschd.h>

#include <string>

// COM for one scheduler question, the task service and its root folder.
// Failures are logged under `logSource`; Root() is then null.
class TaskSchedulerSession
{
public:
    explicit TaskSchedulerSession(const wchar_t* logSource);
    ~TaskSchedulerSession();
    TaskSchedulerSession(const TaskSchedulerSession&) = delete;
    TaskSchedulerSession& operator=(const TaskSchedulerSession&) = delete;
    ITaskService* Service() const { return m_service; }
    ITaskFolder* Root() const { return m_root; }

private:
    bool m_comStarted = false;
    ITaskService* m_service = nullptr;
    ITaskFolder* m_root = nullptr;
};

// TRUE when a task is registered at `taskPath` (below the root folder).
bool IsTaskRegistered(ITaskFolder* root, const std::wstring& taskPath);
void DeleteRegisteredTask(ITaskFolder* root, const std::wstring& taskPath);
// Registers (or replaces) the task that starts `command` at any user's logon
// with the highest run level, as Task Scheduler XML. Failures are logged.
bool RegisterLogonTaskXml(ITaskFolder* root, const std::wstring& taskPath, const std::wstring& command,
                          const wchar_t* logSource);
// Registers (or replaces) a task from its whole Task Scheduler XML, for the
// interactive user. Failures are logged.
bool RegisterTaskXml(ITaskFolder* root, const std::wstring& taskPath, const std::wstring& xml,
                     const wchar_t* logSource);
