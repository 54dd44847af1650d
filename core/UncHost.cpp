/*
 * Takes the host out of a UNC path and tells whether it answers a name query, remembering each
 * positive answer for a short time so that many paths on one host do not each wait for the
 * network. TestUncHost cuts out the host, IsHostResolvable looks in the cache, then queries and
 * stores. The cache, the query and the clock are shared state behind one mutex. Failed queries are
 * not stored, so a silent host is asked again at the next call.
 */
#include "core/UncHost.h"

#include <windns.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

const ULONGLONG AnswerValidMs = 3000;

struct HostEntry
{
    std::wstring host;
    DWORD address;
    ULONGLONG answeredAt;
};

BOOL QueryDns(LPCWSTR name, DWORD& address)
{
    PDNS_RECORD records = nullptr;
    if (DnsQuery_W(name, DNS_TYPE_A, DNS_QUERY_STANDARD, nullptr, &records, nullptr) != ERROR_SUCCESS)
        return FALSE;
    address = 0;
    for (PDNS_RECORD record = records; record; record = record->pNext)
    {
        if (record->wType == DNS_TYPE_A)
        {
            address = record->Data.A.IpAddress;
            break;
        }
    }
    DnsRecordListFree(records, DnsFreeRecordList);
    return TRUE;
}

ULONGLONG SystemTicks()
{
    return GetTickCount64();
}

std::mutex HostCacheLock;
std::vector<HostEntry> HostCache;
HostNameQuery NameQuery = QueryDns;
HostCacheClock Clock = SystemTicks;

} // namespace

void SetHostNameQuery(HostNameQuery query)
{
    std::lock_guard<std::mutex> lock(HostCacheLock);
    NameQuery = query ? query : QueryDns;
    // Stored answers came from the previous query and must not speak for the new one.
    HostCache.clear();
}

void SetHostCacheClock(HostCacheClock clock)
{
    std::lock_guard<std::mutex> lock(HostCacheLock);
    Clock = clock ? clock : SystemTicks;
}

BOOL IsHostResolvable(LPCWSTR host)
{
    if (!host || !*host)
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(HostCacheLock);
        const ULONGLONG now = Clock();
        // The names are compared with regard to case. An answer exactly 3000 ms old still counts,
        // one of 3001 ms does not.
        for (const HostEntry& entry : HostCache)
            if (entry.host == host && now - entry.answeredAt <= AnswerValidMs)
                return TRUE;
    }
    // The pointer is copied under the lock and called outside it: a DNS query can take seconds and
    // would hold up every other thread that needs the cache.
    HostNameQuery query;
    {
        std::lock_guard<std::mutex> lock(HostCacheLock);
        query = NameQuery;
    }
    std::wstring name = std::wstring(host) + L".local";
    DWORD address = 0;
    if (!query(name.c_str(), address))
        return FALSE;

    std::lock_guard<std::mutex> lock(HostCacheLock);
    // The clock is read again because the query took time, and the cache is searched again because
    // another thread may have stored the same host meanwhile; updating that entry keeps one per
    // host.
    ULONGLONG now = Clock();
    for (HostEntry& entry : HostCache)
    {
        if (entry.host == host)
        {
            entry.address = address;
            entry.answeredAt = now;
            return TRUE;
        }
    }
    HostCache.push_back(HostEntry{host, address, now});
    return TRUE;
}

BOOL TestUncHost(LPCWSTR path, BOOL& hostAnswers)
{
    hostAnswers = FALSE;
    if (!path || wcslen(path) <= 2 || path[0] != L'\\' || path[1] != L'\\' || path[2] == L'?')
        return FALSE;
    // The host runs from the third character to the next backslash and is
    // at least one character long: a third backslash at once names no host.
    const wchar_t* hostEnd = wcschr(path + 2, L'\\');
    if (!hostEnd || hostEnd == path + 2)
        return FALSE;
    std::wstring host(path + 2, hostEnd);
    hostAnswers = IsHostResolvable(host.c_str());
    return TRUE;
}
