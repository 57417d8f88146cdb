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

}  // namespace zl::core
