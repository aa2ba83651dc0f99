/*
 * Finds the documents folders, prepares paths for messages and decodes text files. The folder
 * lookups try sources in order of preference and ignore any value that is not absolute; the
 * overloads without an environment pass the system's. Decoding tests for a byte-order mark first,
 * then for UTF-8, and falls back to Windows-1252, which needs no test. Text ends at the first zero
 * character in each encoding, and the results count a terminator.
 */
#include "model/FileHelpers.h"

#include "model/TextHelpers.h"
#include "platform/CodePages.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

namespace {

constexpr size_t kShortPathChars = 100;
constexpr size_t kShortPathKeep = 97;

// Stops at one character, so "/" stays the root instead of becoming an empty path.
std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool IsAbsolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

// An unset, empty or relative HOME falls through to the account's folder. An empty result tells
// the caller that no home is known.
std::string HomeFolder(const CEnvironment& env) {
    std::string home;
    if (env.GetVariable("HOME", home) && IsAbsolute(home))
        return WithoutTrailingSlashes(home);
    home = env.AccountHomeFolder();
    return IsAbsolute(home) ? WithoutTrailingSlashes(home) : std::string();
}

// The XDG_DOCUMENTS_DIR line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents" or an
// absolute path in double quotes. "" when the file has none or it has another form.
std::string UserDirsDocuments(const CEnvironment& env, const std::string& home) {
    std::string config;
    // A relative XDG_CONFIG_HOME counts as unset, so the result never depends on the working
    // directory.
    if (!env.GetVariable("XDG_CONFIG_HOME", config) || !IsAbsolute(config)) {
        config = home + "/.config";
    }
    std::string content;
    if (!env.ReadSmallFile(config + "/user-dirs.dirs", content))
        return {};

    const std::string_view key = "XDG_DOCUMENTS_DIR=\"";
    size_t pos = 0;
    std::string found;
    // The scan runs to the end of the file, so the last usable entry wins; an unclosed or relative
    // value leaves an earlier find in place.
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        std::string_view line(content.data() + pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.substr(0, key.size()) != key)
            continue;
        line.remove_prefix(key.size());
        std::string value;
        bool closed = false;
        for (size_t i = 0; i < line.size(); ++i) {
            // A backslash makes the next character literal, so \" becomes part of the value
            // instead of closing it.
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        if (!closed)
            continue;
        if (value == "$HOME") {
            found = home;
        } else if (value.rfind("$HOME/", 0) == 0) {
            // Dropping five characters removes "$HOME" but keeps the slash: with home "/home/a",
            // "$HOME/Docs" becomes "/home/a/Docs".
            found = home + value.substr(5);
        } else if (IsAbsolute(value)) {
            found = value;
        }
    }
    return found.empty() ? found : WithoutTrailingSlashes(found);
}

// Whether the bytes pass the UTF-8 test: every sequence complete, continuation bytes only
// where a sequence expects them, and at least one byte of 0x80 or above.
bool LooksLikeUtf8(std::string_view bytes) {
    int expected = 0;
    bool high = false;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80)
            high = true;
        if (expected != 0) {
            if (b < 0x80 || b >= 0xC0)
                return false;
            --expected;
        } else if (b >= 0xC0) {
            // The leading one bits give the sequence length: 0xE2 is 11100010, three ones, so two
            // continuation bytes must follow.
            int ones = 0;
            for (unsigned mask = 0x80; mask != 0 && (b & mask) != 0; mask >>= 1)
                ++ones;
            expected = ones - 1;
        } else if (b >= 0x80) {
            return false;
        }
    }
    // A sequence cut off at the end fails. Plain ASCII fails too, which does no harm because
    // Windows-1252 decodes those bytes to the same text.
    return high && expected == 0;
}

// UTF-8 as it stands where valid; invalid sequences become U+FFFD. Stops at a zero byte.
// Returns the number of code points.
size_t DecodeUtf8Text(std::string_view bytes, std::string& text) {
    const size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos)
        bytes = bytes.substr(0, zero);
    text.clear();
    size_t count = 0;
    // DecodeUtf8At moves pos forward; the loop itself only counts code points.
    for (size_t pos = 0; pos < bytes.size(); ++count)
        AppendUtf8(text, DecodeUtf8At(bytes, pos));
    return count;
}

// UTF-16LE bytes up to the first zero unit.
void DecodeUtf16LEText(std::string_view bytes, std::string& text) {
    size_t end = 0;
    // Steps by whole units, so in 41 00 00 01 the two adjacent zeros, which belong to different
    // units, do not end the text.
    while (end + 1 < bytes.size() && (bytes[end] != '\0' || bytes[end + 1] != '\0'))
        end += 2;
    if (end + 1 >= bytes.size())
        end = bytes.size();
    text = Utf16LEToUtf8(bytes.substr(0, end));
}

}  // namespace

void GetMyDocumentsFolder(const CEnvironment& env, std::string& folder) {
    std::string value;
    if (env.GetVariable("XDG_DOCUMENTS_DIR", value) && IsAbsolute(value)) {
        folder = WithoutTrailingSlashes(value);
        return;
    }
    const std::string home = HomeFolder(env);
    if (home.empty()) {
        folder.clear();
        return;
    }
    folder = UserDirsDocuments(env, home);
    // A root home is handled apart to avoid "//Documents".
    if (folder.empty())
        folder = home == "/" ? "/Documents" : home + "/Documents";
}

void GetMyDocumentsFolder(std::string& folder) {
    GetMyDocumentsFolder(SystemEnvironment(), folder);
}

void GetPublicDocumentsFolder(const CEnvironment& env, std::string& folder) {
    std::string value;
    if (env.GetVariable(kSharedFolderVariable, value) && IsAbsolute(value)) {
        folder = WithoutTrailingSlashes(value);
    } else {
        folder = kDefaultSharedFolder;
    }
}

void GetPublicDocumentsFolder(std::string& folder) {
    GetPublicDocumentsFolder(SystemEnvironment(), folder);
}

std::string StoredPathProblem(std::string_view path) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // The empty test must come first, since front() and back() are undefined on an empty view.
    if (path.empty() || (!blank(path.front()) && !blank(path.back())))
        return {};
    return "a path that begins or ends with a blank, a tab or a line end cannot be kept in the "
           "task list, which would read it back without them: \"" +
           PrintableName(path) + "\"";
}

std::string ShortenPath(std::string_view path) {
    if (CountCodePoints(path) <= kShortPathChars)
        return std::string(path);
    // 97 characters plus three dots make exactly the limit of 100.
    const std::string truncated = TakeCodePoints(path, kShortPathKeep) + "...";

    // '/' is one byte and never part of a longer UTF-8 sequence, so byte positions serve.
    const size_t last = path.rfind('/');
    const size_t first = path.find('/');
    const size_t second = first == std::string_view::npos ? first : path.find('/', first + 1);
    if (last == std::string_view::npos)
        return truncated;  // no '/' at all
    // When the second slash is also the last, as in "/home/file", there is no middle part to leave
    // out, so the path is cut at the end.
    if (second != std::string_view::npos && second >= last)
        return truncated;

    // With only one '/' the beginning is empty: "..." and the file name.
    const size_t keep = second == std::string_view::npos ? 0 : second + 1;
    // For "/home/a/b/file.sql" the second slash is at 5, so keep is 6 and the result is
    // "/home/.../file.sql".
    std::string shortened =
        std::string(path.substr(0, keep)) + "..." + std::string(path.substr(last));
    // A long file name or first folder can still exceed the limit, so the cut is applied once
    // more.
    if (CountCodePoints(shortened) > kShortPathChars) {
        shortened = TakeCodePoints(shortened, kShortPathKeep) + "...";
    }
    return shortened;
}

int DeleteFolderTree(const std::string& path, int32_t /*endsWithSlash*/) {
    // The flag only told the original whether to append a separator before listing; the
    // folder named by the path is the one deleted either way, never a sibling that merely
    // shares its name as a prefix.
    return RemoveFolderTree(path);
}

int DecodeTextFileBytes(std::string_view bytes, std::string& text) {
    const size_t n = bytes.size();
    const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // This test must precede the UTF-8 check, which the mark itself would pass, leaving it in the
    // text as a character. A file holding only the mark gives "" and 1.
    if (n > 2 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        return static_cast<int>(DecodeUtf8Text(bytes.substr(3), text) + 1);
    }
    if (n > 1 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) {
        std::string units(bytes.substr(2));
        if (at(0) == 0xFE) {
            // Big-endian units are swapped so that one little-endian decoder serves both orders;
            // an odd last byte stays where it is.
            for (size_t i = 0; i + 1 < units.size(); i += 2)
                std::swap(units[i], units[i + 1]);
        }
        DecodeUtf16LEText(units, text);
        // The mark's two bytes stand in for the terminator: 6 bytes are the mark and two units,
        // giving 3.
        return static_cast<int>((n + 1) / 2);
    }
    if (LooksLikeUtf8(bytes))
        return static_cast<int>(DecodeUtf8Text(bytes, text) + 1);

    const size_t zero = bytes.find('\0');
    const std::string_view ansi = zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
    text = Cp1252ToUtf8(ansi);
    // Each Windows-1252 byte is one character, so the byte count before conversion is the
    // character count.
    return static_cast<int>(ansi.size() + 1);
}

int ReadTextFile(int fd, std::string& text) {
    std::string bytes;
    // The text is cleared so that no earlier content survives a failed read. An empty file also
    // returns 1.
    if (ReadWholeFile(fd, bytes) != 0) {
        text.clear();
        return 1;
    }
    return DecodeTextFileBytes(bytes, text);
}
