// The helper's logon task through Task Scheduler 2.0.
#include "helper/Sources/HelperProgram.h"

#include "core/LogFile.h"
#include "core/LogonTask.h"
#include "scanner/HelperUtils.h"

namespace {

const wchar_t kSource[] = L"UtilsHelper";

std::wstring TaskPath(bool paidEdition)
{
    return paidEdition ? L"ZN Kaju Group\\KajuHelperProStartup" : L"ZN Kaju Group\\KajuHelperFreeStartup";
}

std::wstring OwnExecutable()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

} // namespace

bool IsHelperTaskPresent()
{
    TaskSchedulerSession session(kSource);
    return session.Root() && IsTaskRegistered(session.Root(), TaskPath(false));
}

void CreateHelperTask(bool paidEdition, bool deleteOnly)
{
    TaskSchedulerSession session(kSource);
    if (!session.Root())
        return;
    DeleteRegisteredTask(session.Root(), TaskPath(paidEdition));
    if (!deleteOnly)
        RegisterLogonTaskXml(session.Root(), TaskPath(paidEdition), OwnExecutable(), kSource);
}
