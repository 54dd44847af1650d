// Sends requests that call a trivial export through halwebapi.exe and prints
// requests per second and the mean time per request beyond the export call.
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

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    HostProcess host(testProgramFolder() + "halwebapi.exe", "");
    if (!host.started() || host.ask("start haltestlib").find("started") == std::string::npos) {
        std::fprintf(stderr, "halwebapi.exe or haltestlib.dll did not start\n");
        return 1;
    }
    const std::string request = R"(exec Test_Nothing {"params":[{"id":"status","type":"uint","dir":"out"}]})";
    for (int i = 0; i < 100; ++i)
        host.ask(request);

    const LARGE_INTEGER start = now();
    for (int i = 0; i < count; ++i) {
        if (host.ask(request).find("\"value\" : 0") == std::string::npos) {
            std::fprintf(stderr, "request %d got no valid reply\n", i);
            return 1;
        }
    }
    const double total = seconds(start, now());
    const double perRequest = total / count;
    const double exportTime = directCallTime(1000000);
    std::printf("halwebapi: %d requests calling Test_Nothing in %.3f s\n", count, total);
    std::printf("  requests per second:          %.0f\n", count / total);
    std::printf("  mean time per request:        %.1f us\n", perRequest * 1e6);
    std::printf("  export call itself:           %.3f us\n", exportTime * 1e6);
    std::printf("  mean overhead per request:    %.1f us (goal: under 1000 us)\n", (perRequest - exportTime) * 1e6);
    host.send("exit");
    host.waitForExit();
    return 0;
}
