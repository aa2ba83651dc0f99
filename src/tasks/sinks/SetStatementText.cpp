#include "tasks/sinks/SetStatementText.h"

#include <cstdint>

namespace {

// The version comments that every server we restore to runs: MySQL from 5.7, any MariaDB.
constexpr uint32_t kOldestServer = 50700;

}  // namespace

std::string_view TrimmedSql(std::string_view s) {
    while (!s.empty() && IsSqlBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSqlBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view WithoutEveryServersComment(std::string_view s) {
    s = TrimmedSql(s);
    if (s.substr(0, 3) != "/*!" || s.size() < 5 || s.substr(s.size() - 2) != "*/")
        return s;
    size_t i = 3;
    uint32_t version = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && version <= kOldestServer)
        version = version * 10 + static_cast<uint32_t>(s[i++] - '0');
    if (version > kOldestServer)
        return s;
    return TrimmedSql(s.substr(i, s.size() - 2 - i));
}
