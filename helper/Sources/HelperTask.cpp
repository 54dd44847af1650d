// The helper's logon task through Task Scheduler 2.0.
#include "helper/Sources/HelperProgram.h"

#include <ole2.h>
#include <taskschd.h>

#include "core/LogFile.h"
#include "scanner/HelperUtils.h"

namespace {

const wchar_t kSource[] = L"UtilsHelper";

std::wstring TaskPath(bool paidEdition)
{
    return paidEdition ? L"ZN Kaju Group\\KajuHelperProStartup" : L"ZN Kaju Group\\KajuHelperFreeStartup";
}

class TaskFolderSession
{
public:
    TaskFolderSession()
    {
        m_com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                    reinterpret_cast<void**>(&m_service))))
            return;
        VARIANT empty;
        VariantInit(&empty);
        if (FAILED(m_service->Connect(empty, empty, empty, empty)))
            return;
        BSTR root = SysAllocString(L"\\");
        if (FAILED(m_service->GetFolder(root, &m_root)))
            m_root = nullptr;
        SysFreeString(root);
    }
    ~TaskFolderSession()
    {
        if (m_root)
            m_root->Release();
        if (m_service)
            m_service->Release();
        if (m_com)
            CoUninitialize();
    }
    ITaskFolder* Root() const { return m_root; }

private:
    bool m_com = false;
    ITaskService* m_service = nullptr;
    ITaskFolder* m_root = nullptr;
};

std::wstring OwnExecutable()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

} // namespace

bool IsHelperTaskPresent()
{
    TaskFolderSession session;
    if (!session.Root())
        return false;
    IRegisteredTask* task = nullptr;
    BSTR path = SysAllocString(TaskPath(false).c_str());
    HRESULT hr = session.Root()->GetTask(path, &task);
    SysFreeString(path);
    if (task)
        task->Release();
    return hr == S_OK;
}

void CreateHelperTask(bool paidEdition, bool deleteOnly)
{
    TaskFolderSession session;
    if (!session.Root())
        return;
    BSTR path = SysAllocString(TaskPath(paidEdition).c_str());
    session.Root()->DeleteTask(path, 0);
    if (!deleteOnly)
    {
        const std::wstring xml =
            L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
            L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
            L"  <RegistrationInfo><Author>ZN Kaju Group</Author></RegistrationInfo>\n"
            L"  <Triggers><LogonTrigger id=\"OnLogon\"><Enabled>true</Enabled></LogonTrigger></Triggers>\n"
            L"  <Principals><Principal id=\"Author\"><LogonType>InteractiveToken</LogonType>"
            L"<RunLevel>HighestAvailable</RunLevel></Principal></Principals>\n"
            L"  <Settings><StartWhenAvailable>true</StartWhenAvailable></Settings>\n"
            L"  <Actions Context=\"Author\"><Exec><Command>" +
            OwnExecutable() + L"</Command></Exec></Actions>\n</Task>\n";
        BSTR text = SysAllocString(xml.c_str());
        BSTR emptyText = SysAllocString(L"");
        VARIANT none;
        VariantInit(&none);
        VARIANT sddl;
        VariantInit(&sddl);
        sddl.vt = VT_BSTR;
        sddl.bstrVal = emptyText;
        IRegisteredTask* registered = nullptr;
        HRESULT hr = session.Root()->RegisterTask(path, text, TASK_CREATE_OR_UPDATE, none, none,
                                                  TASK_LOGON_INTERACTIVE_TOKEN, sddl, &registered);
        if (FAILED(hr))
            LogPrint(1, kSource, __LINE__, L"Error saving the Task : %x", hr);
        if (registered)
            registered->Release();
        SysFreeString(text);
        SysFreeString(emptyText);
    }
    SysFreeString(path);
}
