/*
 * Runs one check of the tunnel client and reports its steps through a StatusSink. RunServiceCheck
 * fixes the order: the web-service calls store values in the settings, and the key check and the
 * configuration download then read those settings back. The endpoint probes come last and take
 * their list from about.cfg. StartServiceCheckThread puts the same run on a worker thread, with
 * g_running admitting one such run at a time.
 */
#include "qrdsobre/ServiceCheck.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "qrdsobre/CodePage.h"
#include "qrdsobre/HttpsClient.h"
#include "qrdsobre/LogFile.h"
#include "qrdsobre/Settings.h"
#include "qrdsobre/Texts.h"
#include "qrdsobre/WebService.h"

namespace qrd {

namespace {

// Set by the compare-exchange in StartServiceCheckThread; cleared by the worker when its run is
// over, or by the starter when no thread could be created.
std::atomic<bool> g_running{false};

// Size of the fgets buffer, so one read takes at most 254 characters and the terminating NUL.
constexpr int kAboutCfgLineLimit = 255;

DWORD WINAPI ServiceCheckThread(void* param)
{
    StatusSink* sink = static_cast<StatusSink*>(param);
    RunServiceCheck(*sink);
    // The worker does not touch the sink after this point. EnableOk(true) came a moment earlier,
    // so a start requested in between is still refused.
    g_running = false;
    return 0;
}

// The status text with the endpoint's name in its place ("%s"); the name
// comes from the configuration file, and is never read as a format.
std::string WithName(const char* text, const std::string& name)
{
    std::string line = text;
    const size_t place = line.find("%s");
    // The search is done before the name goes in, so a "%s" inside the name stays as it is. A text
    // without the mark comes back unchanged.
    if (place != std::string::npos)
        line.replace(place, 2, name);
    return line;
}

// _stricmp stops at the first NUL; comparing the sizes first keeps texts that differ after a NUL
// from passing as equal.
bool EqualsNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && _stricmp(a.c_str(), b.c_str()) == 0;
}

// The folder with backslashes only and without trailing ones, for comparing.
std::string NormalFolder(std::string folder)
{
    for (char& c : folder)
        if (c == '/')
            c = '\\';
    // One character is kept, so a lone backslash survives and back() is not called on an empty
    // string. "C:/cfg//" becomes "C:\cfg".
    while (folder.size() > 1 && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

// The part before the first dot decides, because Windows takes "NUL.txt" for the device as well.
bool IsDeviceName(const std::string& name)
{
    std::string stem = name.substr(0, name.find('.'));
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices)
        if (EqualsNoCase(stem, device))
            return true;
    // "COM1.cfg" is refused here, while "COM10" passes because its stem has five characters.
    if (stem.size() == 4 && (_strnicmp(stem.c_str(), "COM", 3) == 0 || _strnicmp(stem.c_str(), "LPT", 3) == 0) &&
        stem[3] >= '0' && stem[3] <= '9')
        return true;
    return false;
}

void ProbeOneEndpoint(StatusSink& sink, const Endpoint& endpoint, const ProbePatience& patience)
{
    WSADATA data;
    // Each successful WSAStartup is paired with the WSACleanup below. When Winsock cannot start,
    // the endpoint is reported as failed and there is nothing to clean up.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        AddStatusLine(sink, WithName(text::kEndpointFailed, endpoint.name));
        return;
    }
    int result = ProbeTcpPort(endpoint.address, endpoint.port, patience);
    WSACleanup();
    AddStatusLine(sink, WithName(result == 0 ? text::kEndpointOk : text::kEndpointFailed, endpoint.name));
}

} // namespace

void AddStatusLine(StatusSink& sink, const std::string& text)
{
    AppendLogLine(">> [%s]", text.c_str());
    sink.ShowLine(text);
}

void CheckPskKeys(StatusSink& sink)
{
    std::string keys;
    // A value above 2047 characters counts as missing and so fails. rfind with position 0 looks at
    // the start of the text alone, which makes it a prefix test.
    bool usable = ReadSetting(setting::kPskKeys, 2047, keys) && !keys.empty() && keys.rfind("0/0/0/0/", 0) != 0;
    AddStatusLine(sink, usable ? text::kPskOk : text::kPskFailed);
}

bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The unsigned type matters: accented letters of code page 1252 would be negative as plain
    // char and fall under the 0x20 test.
    for (unsigned char c : name)
        if (c < 0x20 || strchr("<>:\"/\\|?*", c))
            return false;
    // Windows drops trailing dots and spaces, so "a.cfg." would end up naming "a.cfg".
    if (name.back() == '.' || name.back() == ' ')
        return false;
    return !IsDeviceName(name);
}

bool ResolveConfigTarget(const std::string& folder, const std::string& fileCnf, std::string& path)
{
    std::string base = NormalFolder(folder);
    if (base.empty())
        return false;
    std::string name = fileCnf;
    size_t slash = fileCnf.find_last_of("\\/");
    if (slash != std::string::npos) {
        // With folder "C:\qrd\" and fileCnf "c:/qrd/x.cnf", both folders normalize to the same
        // text apart from case, and the result is "C:\qrd\x.cnf". The comparison is textual, so
        // "C:\qrd\..\x.cnf" is refused.
        if (!EqualsNoCase(NormalFolder(fileCnf.substr(0, slash + 1)), base))
            return false;
        name = fileCnf.substr(slash + 1);
    }
    if (!IsPlainFileName(name))
        return false;
    path = base + "\\" + name;
    return true;
}

void UpdateConfiguration(StatusSink& sink)
{
    std::string status, fileCnf, urlCnf;
    // An absent or overlong value ends the chain and counts as no offer. An empty file name is
    // still an offer; ResolveConfigTarget then refuses it and the download is reported as failed.
    bool offered = ReadSetting(setting::kStatus, 49, status) && EqualsNoCase(status, "ativo") &&
                   ReadSetting(setting::kConfigFile, 99, fileCnf) && ReadSetting(setting::kConfigUrl, 254, urlCnf);
    if (!offered) {
        AddStatusLine(sink, text::kConfigNotUpdated);
        return;
    }
    std::string target;
    if (!ResolveConfigTarget(CredentialsFolder(), fileCnf, target)) {
        AppendLogLine("Arquivo de configuracao recusado: [%s]", fileCnf.c_str());
        AddStatusLine(sink, text::kConfigDownloadFailed);
        return;
    }
    int code = downloadWS(urlCnf, target, ReadServiceEndpoint().trust);
    AddStatusLine(sink, code == 0 ? text::kConfigOk : text::kConfigDownloadFailed);
}

void ProbeEndpoints(StatusSink& sink, const ProbePatience& patience)
{
    std::string folder;
    // Without a folder the probes are skipped and no status line is shown, unlike a missing
    // about.cfg.
    if (!ReadSetting(setting::kLogDir, 254, folder) || folder.empty())
        return;
    if (folder.back() == '\\')
        folder.pop_back();
    FILE* file = _wfopen(WideFrom1252(folder + "\\about.cfg").c_str(), L"r");
    if (!file) {
        AddStatusLine(sink, text::kAboutCfgError);
        return;
    }
    char line[kAboutCfgLineLimit];
    while (fgets(line, sizeof line, file)) {
        Endpoint endpoint;
        // Lines the parser rejects are passed over without a status line.
        if (ParseAboutCfgLine(line, endpoint))
            ProbeOneEndpoint(sink, endpoint, patience);
    }
    fclose(file);
}

void RunServiceCheck(StatusSink& sink, const ProbePatience& patience)
{
    sink.EnableOk(false);
    AddStatusLine(sink, text::kChecking);
    // The result is not looked at: the later steps run on whatever the settings hold, even when a
    // call has failed.
    CallWebService(sink);
    CheckPskKeys(sink);
    UpdateConfiguration(sink);
    ProbeEndpoints(sink, patience);
    sink.EnableOk(true);
}

bool StartServiceCheckThread(StatusSink& sink)
{
    bool idle = false;
    // Of several callers at once, one gets to change false to true. On failure the exchange
    // overwrites its first argument, hence the local variable.
    if (!g_running.compare_exchange_strong(idle, true))
        return false;
    HANDLE thread = CreateThread(nullptr, 0, ServiceCheckThread, &sink, 0, nullptr);
    if (!thread) {
        // Without this reset no later run could start.
        g_running = false;
        return false;
    }
    // Closing the handle does not stop the thread; its end is seen through g_running.
    CloseHandle(thread);
    return true;
}

bool IsServiceCheckRunning() { return g_running; }

} // namespace qrd
