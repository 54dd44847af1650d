/*
 * Looks up, registers and deletes scheduled tasks through the Task Scheduler COM interfaces. A
 * TaskSchedulerSession starts COM, connects to the service and fetches the root folder, in that
 * order. The free functions work on such a folder pointer and use it untested, so it must not be
 * null. RegisterLogonTaskXml builds a definition and leaves the registration to RegisterTaskXml.
 */
#include "core/LogonTask.h"

#include "core/LogFile.h"

#include <ole2.h>

TaskSchedulerSession::TaskSchedulerSession(const wchar_t* logSource)
{
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        LogPrint(LOG_LEVEL_ERROR, logSource, __LINE__, L"CoInitializeEx failed: %x", hr);
        return;
    }
    // Set for S_FALSE as well, because every successful CoInitializeEx needs its own
    // CoUninitialize; after a failure the destructor must not make that call.
    m_comStarted = true;
    hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                          reinterpret_cast<void**>(&m_service));
    if (FAILED(hr)) {
        LogPrint(LOG_LEVEL_ERROR, logSource, __LINE__, L"Failed to create an instance of ITaskService: %x", hr);
        m_service = nullptr;
        return;
    }
    VARIANT empty;
    VariantInit(&empty);
    // Four empty variants mean the local computer and the caller's own credentials.
    hr = m_service->Connect(empty, empty, empty, empty);
    if (FAILED(hr)) {
        LogPrint(LOG_LEVEL_ERROR, logSource, __LINE__, L"ITaskService::Connect failed: %x", hr);
        return;
    }
    BSTR root = SysAllocString(L"\\");
    hr = m_service->GetFolder(root, &m_root);
    SysFreeString(root);
    if (FAILED(hr)) {
        LogPrint(LOG_LEVEL_ERROR, logSource, __LINE__, L"Cannot get Root folder pointer: %x", hr);
        m_root = nullptr;
    }
}

// Both interfaces are released before CoUninitialize, since COM must still be running on this
// thread for those calls.
TaskSchedulerSession::~TaskSchedulerSession()
{
    if (m_root)
        m_root->Release();
    if (m_service)
        m_service->Release();
    if (m_comStarted)
        CoUninitialize();
}

bool IsTaskRegistered(ITaskFolder* root, const std::wstring& taskPath)
{
    IRegisteredTask* task = nullptr;
    BSTR path = SysAllocString(taskPath.c_str());
    HRESULT hr = root->GetTask(path, &task);
    SysFreeString(path);
    if (task)
        task->Release();
    // Any failure reads as "not registered", not just a missing task.
    return hr == S_OK;
}

// The result is dropped, so deleting a task that does not exist passes silently.
void DeleteRegisteredTask(ITaskFolder* root, const std::wstring& taskPath)
{
    BSTR path = SysAllocString(taskPath.c_str());
    root->DeleteTask(path, 0);
    SysFreeString(path);
}

bool RegisterLogonTaskXml(ITaskFolder* root, const std::wstring& taskPath, const std::wstring& command,
                          const wchar_t* logSource)
{
    // The trigger names no user, so any user's logon fires it. The Context of Actions must match
    // the principal's id, which ties the command to the interactive token and highest run level.
    const std::wstring xml =
        L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
        L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
        L"  <RegistrationInfo><Author>ZN Kaju Group</Author></RegistrationInfo>\n"
        L"  <Triggers><LogonTrigger id=\"OnLogon\"><Enabled>true</Enabled></LogonTrigger></Triggers>\n"
        L"  <Principals><Principal id=\"Author\"><LogonType>InteractiveToken</LogonType>"
        L"<RunLevel>HighestAvailable</RunLevel></Principal></Principals>\n"
        L"  <Settings><StartWhenAvailable>true</StartWhenAvailable></Settings>\n"
        L"  <Actions Context=\"Author\"><Exec><Command>" + command + L"</Command></Exec></Actions>\n"
        L"</Task>\n";
    return RegisterTaskXml(root, taskPath, xml, logSource);
}

bool RegisterTaskXml(ITaskFolder* root, const std::wstring& taskPath, const std::wstring& xml,
                     const wchar_t* logSource)
{
    BSTR path = SysAllocString(taskPath.c_str());
    BSTR text = SysAllocString(xml.c_str());
    BSTR emptyText = SysAllocString(L"");
    VARIANT none;
    VariantInit(&none);
    VARIANT sddl;
    VariantInit(&sddl);
    sddl.vt = VT_BSTR;
    // The variant only borrows emptyText, which is freed once below; clearing the variant as well
    // would free it twice.
    sddl.bstrVal = emptyText;
    IRegisteredTask* registered = nullptr;
    // TASK_CREATE_OR_UPDATE replaces a task already at this path, so callers need not delete it
    // first.
    HRESULT hr = root->RegisterTask(path, text, TASK_CREATE_OR_UPDATE, none, none, TASK_LOGON_INTERACTIVE_TOKEN,
                                    sddl, &registered);
    if (FAILED(hr))
        LogPrint(LOG_LEVEL_ERROR, logSource, __LINE__, L"Error saving the Task : %x", hr);
    if (registered)
        registered->Release();
    SysFreeString(path);
    SysFreeString(text);
    SysFreeString(emptyText);
    return SUCCEEDED(hr);
}
