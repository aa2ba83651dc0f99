/*
 * Reads the link /proc/self/exe and cuts the executable's name off.
 */
#include "platform/ProgramFolder.h"

#include <unistd.h>

std::string ProgramFolderPath() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminating null, so its count sets the length.
    buffer.resize(static_cast<size_t>(n));
    const size_t slash = buffer.find_last_of('/');
    return slash == std::string::npos ? std::string{} : buffer.substr(0, slash + 1);
}
