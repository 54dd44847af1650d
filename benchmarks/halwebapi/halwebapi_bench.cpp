// Sends requests that call a trivial export through halwebapi.exe and prints
// requests per second and the host's own share of a request: the round trip
// of the same request and reply through the same kind of pipes to an echo
// child (this program started with --echo) is measured too and taken off,
// as is the export call itself.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/halwebapi/host_process.h"

namespace {

double seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

LARGE_INTEGER now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

// Mean time of one direct call of the export, in seconds.
double directCallTime(int count)
{
    HMODULE library = LoadLibraryA((testProgramFolder() + "haltestlib.dll").c_str());
    auto function = reinterpret_cast<void(__stdcall *)(unsigned *)>(reinterpret_cast<void *>(GetProcAddress(library, "Test_Nothing")));
    if (!function)
        return 0;
    unsigned status = 1;
    const LARGE_INTEGER start = now();
    for (int i = 0; i < count; ++i)
        function(&status);
    const double total = seconds(start, now());
    FreeLibrary(library);
    return total / count;
}

// The echo child: its first request is the reply it gives to every later
// one (after an empty "{}" reply to it), read and written through standard
// input and output as the host does, with no work between.
int runEcho()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE), output = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string reply;
    char buffer[65536];
    DWORD got = 0, written = 0;
    bool first = true;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        if (first) {
            reply.assign(buffer, got);
            first = false;
            WriteFile(output, "{}\n", 3, &written, nullptr);
            continue;
        }
        if (std::string(buffer, got) == "exit")
            break;
        WriteFile(output, reply.data(), static_cast<DWORD>(reply.size()), &written, nullptr);
    }
    return 0;
}

// Mean time of one round trip of the request and the reply through the echo
// child's pipes, in seconds.
double pipeRoundTripTime(const std::string &request, const std::string &reply, int count)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    HostProcess echo(self, "--echo");
    if (!echo.started() || echo.ask(reply) != "{}\n")
        return -1;
    for (int i = 0; i < 100; ++i)
        echo.ask(request);
    const LARGE_INTEGER start = now();
    for (int i = 0; i < count; ++i)
        if (echo.ask(request).size() != reply.size())
            return -1;
    const double total = seconds(start, now());
    echo.send("exit");
    echo.waitForExit();
    return total / count;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "--echo")
        return runEcho();
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    HostProcess host(testProgramFolder() + "halwebapi.exe", "");
    if (!host.started() || host.ask("start haltestlib").find("started") == std::string::npos) {
        std::fprintf(stderr, "halwebapi.exe or haltestlib.dll did not start\n");
        return 1;
    }
    const std::string request = R"(exec Test_Nothing {"params":[{"id":"status","type":"uint","dir":"out"}]})";
    std::string reply;
    for (int i = 0; i < 100; ++i)
        reply = host.ask(request);

    const LARGE_INTEGER start = now();
    for (int i = 0; i < count; ++i) {
        if (host.ask(request).find("\"value\" : 0") == std::string::npos) {
            std::fprintf(stderr, "request %d got no valid reply\n", i);
            return 1;
        }
    }
    const double total = seconds(start, now());
    const double perRequest = total / count;
    host.send("exit");
    host.waitForExit();
    const double exportTime = directCallTime(1000000);
    const double pipeTime = pipeRoundTripTime(request, reply, count);
    if (pipeTime < 0) {
        std::fprintf(stderr, "the echo child did not answer\n");
        return 1;
    }
    const double hostShare = perRequest - exportTime - pipeTime;
    std::printf("halwebapi: %d requests calling Test_Nothing in %.3f s (request %zu bytes, reply %zu bytes)\n",
                count, total, request.size(), reply.size());
    std::printf("  requests per second:          %.0f\n", count / total);
    std::printf("  mean time per request:        %.1f us\n", perRequest * 1e6);
    std::printf("  export call itself:           %.3f us\n", exportTime * 1e6);
    std::printf("  pipe round trip (echo child): %.1f us\n", pipeTime * 1e6);
    std::printf("  host's own share per request: %.1f us (goal: under 1000 us)\n", hostShare * 1e6);
    std::printf("  ratio request / pipe round trip: %.2fx\n", perRequest / pipeTime);
    return 0;
}
