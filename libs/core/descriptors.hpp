#pragma once

#include <fcntl.h>

namespace zl::core {

// Marks a descriptor that a library opened without the flag close-on-exec: nothing a child
// of the program runs may hold the program's sockets.
inline void close_on_exec(int fd) {
    if (fd < 0) return;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// The same for every local (AF_UNIX) socket of the process: libcurl 7.88 makes the socket
// pair that wakes a handle's transfers without the flag and keeps it as long as the handle.
void close_local_sockets_on_exec();

}  // namespace zl::core
