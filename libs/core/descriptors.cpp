/*
 * Marks the process's open Unix-domain sockets close-on-exec, so programs it starts do not inherit
 * them; other descriptors keep their flags.
 */
#include "core/descriptors.hpp"

#include <dirent.h>
#include <sys/socket.h>

#include <cstdlib>
#include <vector>

namespace zl::core {

void close_local_sockets_on_exec() {
    std::vector<int> open;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(folder);
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] == '.') continue;
            const int fd = std::atoi(entry->d_name);
            // The listing's own descriptor is left out, as closedir ends it before the second
            // loop.
            if (fd != own) open.push_back(fd);
        }
        ::closedir(folder);
    }
    for (const int fd : open) {
        const int flags = ::fcntl(fd, F_GETFD);
        // A descriptor closed since the listing fails here and is skipped.
        if (flags < 0 || (flags & FD_CLOEXEC) != 0) continue;
        int domain = 0;
        socklen_t size = sizeof domain;
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX) {
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
}

}  // namespace zl::core
