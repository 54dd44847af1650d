#pragma once
// TCP probe of the tunnel endpoints listed in about.cfg.
#include <string>

namespace qrd {

// How long a connection that is neither made nor refused is waited for:
// `polls` + 1 polls with `sleepMs` between them (about ten seconds).
struct ProbePatience {
    int polls = 10;
    unsigned sleepMs = 1000;
};

// 0 when a TCP connection to the dotted IPv4 address and port could be made,
// otherwise a WinSock error code (10060 when nobody answered in time). The
// caller has initialised WinSock 2.2.
int ProbeTcpPort(const std::string& address, int port, const ProbePatience& patience = {});

// One line of about.cfg: name=address:port.
struct Endpoint {
    std::string name;
    std::string address;
    int port = 0;
};

// False for a line without "=" or without ":" after the "=".
bool ParseAboutCfgLine(const std::string& line, Endpoint& endpoint);

} // namespace qrd
