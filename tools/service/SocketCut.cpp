#include "SocketCut.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The port of an IPv4 or IPv6 socket address; -1 for other kinds.
int PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

} // namespace

int DropConnections(int localPort, int peerPort) {
    // The servers keep their sockets to themselves, so they are found among the process's
    // descriptors.
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return 0;
    const int folderFd = dirfd(folder);
    int dropped = 0;
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || end == entry->d_name || fd == folderFd)
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLength) !=
                0 ||
            PortOf(local) != localPort)
            continue;
        // A listening socket has no peer and stays.
        if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            continue;
        if (peerPort != 0 && PortOf(peer) != peerPort)
            continue;
        if (shutdown(static_cast<int>(fd), SHUT_RDWR) == 0)
            ++dropped;
    }
    closedir(folder);
    return dropped;
}
