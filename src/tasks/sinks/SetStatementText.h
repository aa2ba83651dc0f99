#pragma once
// The pieces of a SET statement's text that the runner's followers of the session read alike
// (KnownSessionState, KnownLookups): blanks, bare names, and the version comment that a
// backup wraps around a whole statement.
// Thread safety: plain functions of their arguments.
#include <string_view>

inline bool IsSqlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A character of a name without back quotes.
inline bool IsBareNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}

// `s` without blanks at either end.
std::string_view TrimmedSql(std::string_view s);

// `s` without a version comment around all of it that every server we restore to runs (MySQL
// from 5.7, any MariaDB: "/*!40101 SET NAMES 'utf8mb4' */"), and without blanks at either end.
std::string_view WithoutEveryServersComment(std::string_view s);
