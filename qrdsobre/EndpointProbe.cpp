/*
 * Tests whether a TCP port accepts connections and splits configuration lines into endpoints. A
 * probe starts a non-blocking connect, polls it within the caller's patience and closes the socket
 * without sending data. Results are Winsock error codes, with 0 meaning connected. Winsock must
 * already be started by the caller.
 */
#include "qrdsobre/EndpointProbe.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdlib>

namespace qrd {

namespace {

// Polls a non-blocking connect until it completes or patience runs out.
int AwaitConnect(SOCKET sock, const ProbePatience& patience)
{
    int result = WSAETIMEDOUT;
    // The count is tested after each poll, so polls = 3 gives four selects and three sleeps.
    for (int left = patience.polls;;) {
        // Windows reports a refused connection in the exception set, not the
        // write set; watching both ends a refused probe at once.
        fd_set writable, failed;
        // select overwrites both sets, so they are rebuilt on every pass.
        FD_ZERO(&writable);
        FD_SET(sock, &writable);
        FD_ZERO(&failed);
        FD_SET(sock, &failed);
        timeval immediate{0, 0};
        int ready = select(0, nullptr, &writable, &failed, &immediate);
        if (ready == SOCKET_ERROR)
            return WSAGetLastError();
        if (ready > 0) {
            // SO_ERROR tells the outcomes apart: 0 once connected, otherwise the reason for the
            // failure.
            int error = 0;
            int size = sizeof error;
            if (getsockopt(sock, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == SOCKET_ERROR)
                return WSAGetLastError();
            return error;
        }
        result = WSAETIMEDOUT;
        if (--left < 0)
            return result;
        Sleep(patience.sleepMs);
    }
}

} // namespace

int ProbeTcpPort(const std::string& address, int port, const ProbePatience& patience)
{
    SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (sock == INVALID_SOCKET)
        return WSAGetLastError();
    u_long nonBlocking = 1;
    ioctlsocket(sock, FIONBIO, &nonBlocking);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = inet_addr(address.c_str());
    target.sin_port = htons(static_cast<u_short>(port));

    int result = 0;
    if (connect(sock, reinterpret_cast<sockaddr*>(&target), sizeof target) == SOCKET_ERROR) {
        result = WSAGetLastError();
        // Would-block only means the connect is under way; other errors are final.
        if (result == WSAEWOULDBLOCK)
            result = AwaitConnect(sock, patience);
    }
    closesocket(sock);
    return result;
}

// "A=b:80" gives name "A", address "b" and port 80; without '=' or a later ':' the endpoint stays
// untouched.
bool ParseAboutCfgLine(const std::string& line, Endpoint& endpoint)
{
    size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    size_t colon = line.find(':', equals + 1);
    if (colon == std::string::npos)
        return false;
    endpoint.name = line.substr(0, equals);
    endpoint.address = line.substr(equals + 1, colon - equals - 1);
    endpoint.port = atoi(line.c_str() + colon + 1);
    return true;
}

} // namespace qrd
