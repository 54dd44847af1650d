/* A device library of our own for the command host's tests: the four host
 * exports with a recording candle pair, exports that take every parameter
 * type in every direction and show what they received, and exports that
 * fault. Published under plain and decorated (NAME@N) names. */
#include <windows.h>
#include <stdint.h>
#include <string.h>

#define EXPORT __declspec(dllexport)

static uint32_t g_lock_count, g_unlock_count;
static uint32_t g_buffer_calls; /* calls of the exports that fill a caller's buffer */
static uint32_t g_echo_calls;   /* calls of the exports that echo a value */
static uint32_t g_lock_status, g_unlock_status;
static char g_last_port[64];

static void remember_port(const char *port)
{
    strncpy(g_last_port, port ? port : "(null)", sizeof g_last_port - 1);
}

EXPORT void WINAPI TLX_CandleLock(uint32_t capability, const char *port, uint32_t *status)
{
    ++g_lock_count;
    remember_port(port);
    *status = capability == 0 ? g_lock_status : 20;
}

EXPORT void WINAPI TLX_CandleUnlock(uint32_t capability, const char *port, uint32_t *status)
{
    ++g_unlock_count;
    remember_port(port);
    *status = capability == 0 ? g_unlock_status : 20;
}

EXPORT void WINAPI TLX_CapabilityList(uint32_t *ids, uint32_t *count, uint32_t *status)
{
    ids[0] = 0;
    *count = 1;
    *status = 0;
}

EXPORT void WINAPI TLX_VersionGet(char *version, uint32_t *status)
{
    strcpy(version, "9.9.9");
    *status = 0;
}

/* The statuses that the next lock and unlock report. */
EXPORT void WINAPI Test_SetCandleStatus(uint32_t lock, uint32_t unlock, uint32_t *status)
{
    g_lock_status = lock;
    g_unlock_status = unlock;
    *status = 0;
}

EXPORT void WINAPI Test_CandleCounts(uint32_t *locks, uint32_t *unlocks, char *port, uint32_t *status)
{
    *locks = g_lock_count;
    *unlocks = g_unlock_count;
    strcpy(port, g_last_port);
    *status = 0;
}

EXPORT void WINAPI KPM_LibVersion(uint32_t *major, uint32_t *minor, uint32_t *patch, uint32_t *status)
{
    if (major) *major = 2;
    if (minor) *minor = 5;
    if (patch) *patch = 0;
    *status = 0;
}

EXPORT void WINAPI Test_Nothing(uint32_t *status) { *status = 0; }

/* By value: the callee shows the 32-bit argument slot it received. */
static void echo(uint32_t value, uint32_t *seen, uint32_t *status)
{
    ++g_echo_calls;
    *seen = value;
    *status = 0;
}
EXPORT void WINAPI Test_EchoByte(uint8_t value, uint32_t *seen, uint32_t *status) { echo(value, seen, status); }
EXPORT void WINAPI Test_EchoShort(uint16_t value, uint32_t *seen, uint32_t *status) { echo(value, seen, status); }
EXPORT void WINAPI Test_EchoInt(uint32_t value, uint32_t *seen, uint32_t *status) { echo(value, seen, status); }
EXPORT void WINAPI Test_EchoBool(uint32_t value, uint32_t *seen, uint32_t *status) { echo(value, seen, status); }
EXPORT void WINAPI Test_EchoLong(uint32_t value, uint32_t *seen, uint32_t *status) { echo(value, seen, status); }
EXPORT void WINAPI Test_EchoString(const char *text, char *seen, uint32_t *status)
{
    ++g_echo_calls;
    ++g_buffer_calls;
    strcpy(seen, text);
    *status = 0;
}

/* By pointer: every element of the buffer goes up by one (bools flip). */
EXPORT void WINAPI Test_IncrementBytes(uint8_t *values, uint32_t count, uint32_t *status)
{
    ++g_buffer_calls;
    for (uint32_t i = 0; i < count; ++i) ++values[i];
    *status = 0;
}
EXPORT void WINAPI Test_IncrementShorts(uint16_t *values, uint32_t count, uint32_t *status)
{
    ++g_buffer_calls;
    for (uint32_t i = 0; i < count; ++i) ++values[i];
    *status = 0;
}
EXPORT void WINAPI Test_IncrementInts(uint32_t *values, uint32_t count, uint32_t *status)
{
    ++g_buffer_calls;
    for (uint32_t i = 0; i < count; ++i) ++values[i];
    *status = 0;
}
EXPORT void WINAPI Test_IncrementLongs(uint64_t *values, uint32_t count, uint32_t *status)
{
    ++g_buffer_calls;
    for (uint32_t i = 0; i < count; ++i) ++values[i];
    *status = 0;
}
EXPORT void WINAPI Test_FlipBools(uint8_t *values, uint32_t count, uint32_t *status)
{
    ++g_buffer_calls;
    for (uint32_t i = 0; i < count; ++i) values[i] = !values[i];
    *status = 0;
}

/* Text: written into a buffer of the given capacity, or upper-cased in place. */
EXPORT void WINAPI Test_WriteText(char *text, uint32_t capacity, uint32_t *status)
{
    ++g_buffer_calls;
    static const char message[] = "written by the library";
    size_t n = strlen(message) < capacity ? strlen(message) : capacity;
    memcpy(text, message, n);
    text[n] = 0;
    *status = 0;
}
EXPORT void WINAPI Test_UpperCase(char *text, uint32_t *status)
{
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text -= 'a' - 'A';
    *status = 0;
}

/* The same work in both calling conventions, for the stack check. */
EXPORT uint32_t WINAPI Test_StdcallSum(uint32_t a, uint8_t b, uint16_t c, uint32_t d, uint32_t e, uint32_t *sum)
{
    *sum = a + b + c + d + e;
    return *sum;
}
EXPORT uint32_t __cdecl Test_CdeclSum(uint32_t a, uint8_t b, uint16_t c, uint32_t d, uint32_t e, uint32_t *sum)
{
    *sum = a + b + c + d + e;
    return *sum;
}

EXPORT void WINAPI Test_BufferCalls(uint32_t *calls, uint32_t *status)
{
    *calls = g_buffer_calls;
    *status = 0;
}

EXPORT void WINAPI Test_EchoCalls(uint32_t *calls, uint32_t *status)
{
    *calls = g_echo_calls;
    *status = 0;
}

/* Exceptions that the export leaves unhandled, by kind. */
enum { FAULT_WRITE_NULL, FAULT_DIVIDE_BY_ZERO, FAULT_RAISE, FAULT_ILLEGAL_INSTRUCTION, FAULT_READ_HIGH };

EXPORT void WINAPI Test_Fault(uint32_t kind, uint32_t *status)
{
    volatile uint32_t zero = 0;
    volatile uintptr_t null_address = 0;
    *status = 1;
    switch (kind) {
    case FAULT_WRITE_NULL: *(volatile uint32_t *)null_address = 1; break;
    case FAULT_DIVIDE_BY_ZERO: *status = 10 / zero; break;
    case FAULT_RAISE: RaiseException(0xE0480001, 0, 0, NULL); break;
    case FAULT_ILLEGAL_INSTRUCTION: __builtin_trap(); break;
    case FAULT_READ_HIGH: *status = *(volatile uint32_t *)(uintptr_t)0xFFFFFFF0u; break;
    }
    *status = 0;
}

/* An exception that is handled inside the call (OutputDebugString raises
 * one and catches it itself) must not reach the host. */
EXPORT void WINAPI Test_HandledInside(uint32_t *reached_end, uint32_t *status)
{
    OutputDebugStringA("haltestlib: handled inside\n");
    *reached_end = 1;
    *status = 0;
}

static DWORD WINAPI write_null(void *unused)
{
    volatile uintptr_t address = 0;
    (void)unused;
    *(volatile uint32_t *)address = 1;
    return 0;
}

/* A fault on a thread of the library, outside any call of the host. */
EXPORT void WINAPI Test_FaultInThread(uint32_t *status)
{
    HANDLE thread = CreateThread(NULL, 0, write_null, NULL, 0, NULL);
    WaitForSingleObject(thread, INFINITE);
    *status = 0;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance; (void)reason; (void)reserved;
    return TRUE;
}
