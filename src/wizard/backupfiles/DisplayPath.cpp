#include "wizard/backupfiles/DisplayPath.h"

#include "platform/Utf8.h"

namespace {

constexpr size_t kLongestShown = 72;
constexpr size_t kCutLength = 69;
constexpr char kEllipsis[] = "...";

std::string CutWithEllipsis(const std::string& text) {
    return TakeCodePoints(text, kCutLength) + kEllipsis;
}

}  // namespace

std::string ShortenPathForDisplay(const std::string& path) {
    if (CountCodePoints(path) <= kLongestShown)
        return path;
    // "/" is one byte that never occurs inside a UTF-8 sequence, so byte positions of it are
    // safe places to cut.
    const size_t last = path.rfind('/');
    const size_t first = path.size() > 1 ? path.find('/', 1) : std::string::npos;
    const size_t second =
        first == std::string::npos ? std::string::npos : path.find('/', first + 1);
    if (second == std::string::npos || last == std::string::npos || second >= last)
        return CutWithEllipsis(path);
    std::string shown = path.substr(0, second + 1) + kEllipsis + path.substr(last);
    if (CountCodePoints(shown) > kLongestShown)
        return CutWithEllipsis(shown);
    return shown;
}
