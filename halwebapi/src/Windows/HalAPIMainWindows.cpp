// halwebapi: console host that calls the PIN-pad library's exports by name.
// Arguments: [log token] [log level name: Debug, Info, Warning or Error].
#include <windows.h>

#include <string>

#include "HLogger.h"
#include "HRequestLoop.h"
#include "Windows/HStdinReader.h"

using namespace Halvex;

namespace {
// Exceptions inside an export are caught around the call. Anything that still
// gets here (a thread of the library, or a fault of our own) leaves the state
// unknown: the process ends at once, without the system's error box or a
// debugger, whose report would land on standard output, the reply channel.
// Nothing is logged: the heap may be what failed.
LONG WINAPI endQuietly(EXCEPTION_POINTERS *)
{
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

void writeReply(HANDLE output, const std::string &reply)
{
    DWORD written = 0;
    WriteFile(output, reply.data(), static_cast<DWORD>(reply.size()), &written, nullptr);
    FlushFileBuffers(output);
}
} // namespace

int main(int argc, char **argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endQuietly);
    HLogger *logger = HLogger::instance();
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    logger->setFile("halapi_" + std::string(argc > 1 ? argv[1] : "notoken") + ".log");
    logger->setLevel(argc > 2 ? logger->levelFromName(argv[2]) : HLogger::Off);
    HLOG_INFO("Init loop...");

    HStdinReader reader(input);
    HRequestLoop loop;
    for (;;) {
        HLOG_INFO("Reading line...");
        std::string request;
        if (!reader.next(request)) {
            // The client is gone: nobody is left to send "exit".
            HLOG_WARNING("Standard input closed, exiting...");
            return 0;
        }
        HLOG_INFO("Available ", request.size(), " bytes");
        writeReply(output, loop.handle(request));
    }
}
