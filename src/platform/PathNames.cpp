/*
 * Plain text searches for "/", each function on its own; ".." gets no special treatment and stays
 * a name like others.
 */
#include "platform/PathNames.h"

#include <algorithm>

std::string WithTrailingSlash(std::string path) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string WithoutTrailingSlashes(std::string path) {
    // Stops at one character, so "///" ends as "/" and not as an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string FolderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNamePart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ParentFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // In "/a" the slash is at 0, where the cut alone would leave "".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> PathNames(std::string_view path) {
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos <= path.size()) {
        // With no further "/" the name runs to the end, and pos becomes size + 1, which ends the
        // loop.
        const size_t slash = std::min(path.find('/', pos), path.size());
        const std::string_view name = path.substr(pos, slash - pos);
        if (!name.empty() && name != ".")
            names.emplace_back(name);
        pos = slash + 1;
    }
    return names;
}
