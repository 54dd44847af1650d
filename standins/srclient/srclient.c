/* SrClient.dll stand-in: Wine's System Restore client is a stub. This one
 * answers SRSetRestorePointW as the environment asks, so each outcome of a
 * restore point can be shown:
 *   KAJU_SRCLIENT_RESULT  "ok" (default), "disabled" (status 1058) or a
 *                         decimal status code to fail with
 *   KAJU_SRCLIENT_LOG     a file that gets one line per call:
 *                         "<event type> <point type> <sequence> <description>"
 *   KAJU_SRCLIENT_VALUES  a file that gets, per call, System Restore's two
 *                         frequency settings as the call finds them:
 *                         "<SystemRestorePointCreationFrequency> <RPSessionInterval>"
 *                         (each a number, or "-" when missing) */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#pragma pack(push, 1)
typedef struct {
    DWORD dwEventType;
    DWORD dwRestorePtType;
    INT64 llSequenceNumber;
    WCHAR szDescription[256];
} RESTOREPOINTINFOW;
typedef struct {
    DWORD nStatus;
    INT64 llSequenceNumber;
} STATEMGRSTATUS;
#pragma pack(pop)

static void log_call(const RESTOREPOINTINFOW *info)
{
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"KAJU_SRCLIENT_LOG", path, MAX_PATH))
        return;
    char description[1024];
    WideCharToMultiByte(CP_UTF8, 0, info->szDescription, -1, description, sizeof description, NULL, NULL);
    FILE *f = _wfopen(path, L"ab");
    if (!f)
        return;
    fprintf(f, "%lu %lu %lld %s\n", info->dwEventType, info->dwRestorePtType, info->llSequenceNumber, description);
    fclose(f);
}

static void log_value(FILE *f, HKEY key, const wchar_t *name)
{
    DWORD value = 0, size = sizeof value;
    if (key && RegQueryValueExW(key, name, NULL, NULL, (BYTE *)&value, &size) == ERROR_SUCCESS)
        fprintf(f, "%lu", value);
    else
        fprintf(f, "-");
}

static void log_values(void)
{
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"KAJU_SRCLIENT_VALUES", path, MAX_PATH))
        return;
    FILE *f = _wfopen(path, L"ab");
    if (!f)
        return;
    HKEY key = NULL;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore", 0,
                  KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
    log_value(f, key, L"SystemRestorePointCreationFrequency");
    fprintf(f, " ");
    log_value(f, key, L"RPSessionInterval");
    fprintf(f, "\n");
    if (key)
        RegCloseKey(key);
    fclose(f);
}

__declspec(dllexport) BOOL WINAPI SRSetRestorePointW(RESTOREPOINTINFOW *info, STATEMGRSTATUS *status)
{
    char result[32] = "ok";
    GetEnvironmentVariableA("KAJU_SRCLIENT_RESULT", result, sizeof result);
    log_call(info);
    log_values();
    DWORD code = 0;
    if (strcmp(result, "disabled") == 0)
        code = ERROR_SERVICE_DISABLED;
    else if (strcmp(result, "ok") != 0)
        code = (DWORD)strtoul(result, NULL, 10);
    status->nStatus = code;
    status->llSequenceNumber = code ? 0 : 4711;
    return code == 0;
}
