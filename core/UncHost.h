// Reachability of network hosts named in UNC paths.
#pragma once

#include <windows.h>

// TRUE when the host answered a name query (host + ".local", type A) within
// the last three seconds or answers one now.
BOOL IsHostResolvable(LPCWSTR host);

// The name query behind IsHostResolvable: TRUE when the name answers, with
// the IPv4 address of its first A record. The default asks DNS (DnsQuery_W).
using HostNameQuery = BOOL (*)(LPCWSTR name, DWORD& address);
// Replaces the name query (nullptr restores the DNS query) and empties the
// answer cache; lets tests run without the network.
void SetHostNameQuery(HostNameQuery query);

// The clock of the answer cache in milliseconds (GetTickCount64 by default;
// nullptr restores it). Tests move it to let answers expire.
using HostCacheClock = ULONGLONG (*)();
void SetHostCacheClock(HostCacheClock clock);

// TRUE for a UNC path with a host name ("\\host\..."; not "\\?\"), with
// hostAnswers = IsHostResolvable(host). FALSE and hostAnswers = 0 otherwise.
BOOL TestUncHost(LPCWSTR path, BOOL& hostAnswers);
