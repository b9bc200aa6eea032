#include "engine/core/platform/platform_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace kavo::pal {

ReadStatus OpenInputStream(std::string_view path, std::ifstream& stream, bool noFollow) {
    stream.close();
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    const int fd = ::open(std::string(path).c_str(), flags);
    if (fd < 0) {
        return (errno == ELOOP && noFollow) ? ReadStatus::NotRegular : ReadStatus::Missing;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? ReadStatus::Directory : ReadStatus::NotRegular;
    }
    // The descriptor's own name reopens the very file that was checked,
    // whatever the path names by now.
    stream.open("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
    ::close(fd);
    return stream.is_open() ? ReadStatus::Ok : ReadStatus::Missing;
}

}  // namespace kavo::pal
