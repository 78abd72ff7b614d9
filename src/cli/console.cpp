/*
 * Writes console lines to a file descriptor and keeps descriptors 0 to 2 occupied. writeLine hands
 * the line and its CR LF to one writev call and keeps calling until every byte is out or a
 * non-EINTR error ends it. openClosedStandardDescriptors opens /dev/null onto each closed standard
 * descriptor, lowest first.
 */
#include "cli/console.hh"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
            // Any error other than EINTR drops the rest of the line without a report.
            return;
        }
        // A short write leaves the rest of the line to go out.
        auto left = static_cast<std::size_t>(written);
        // For example, a 10-byte line and a return of 11 consume the first part and leave left at
        // 1, so the second part is advanced past "\r" and only "\n" remains.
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

std::string openClosedStandardDescriptors() {
    auto failure = [](int error) { return std::string("/dev/null: ") + std::strerror(error); };
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        // Only EBADF marks a closed descriptor; an open one, or any other failure of fcntl, is
        // left alone.
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened < 0) return failure(errno);
        // The lower ones are open by now, so opened is this number; only to be sure.
        if (opened != descriptor) {
            const int moved = ::dup2(opened, descriptor);
            const int error = errno;
            ::close(opened);
            if (moved < 0) return failure(error);
        }
    }
    return {};
}

}  // namespace tessimo::cli
