#include "cli/console.hh"

#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>

namespace tessimo::cli {

void FileDescriptorSink::writeLine(std::string_view line) {
    static const char lineEnd[] = "\r\n";
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>(lineEnd), 2}};
    iovec* next = parts;
    int count = 2;
    while (count > 0) {
        ssize_t written = ::writev(fileDescriptor_, next, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A short write leaves the rest of the line to go out.
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
}

}  // namespace tessimo::cli
