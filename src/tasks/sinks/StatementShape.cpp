/*
 * Sorts SQL statements by their text alone: what one returns, and which facts learnt about the
 * session still hold after it. ShapeOfStatement and the Keeps functions start from the leading
 * keyword, while ContainsNoCase and the searches for '@' look through the whole text, quoted
 * strings included. The Keeps functions answer no for a keyword they do not list, so an unfamiliar
 * statement makes the caller learn again instead of relying on stale facts. KeepsAssemblyValues
 * alone carries state between calls, in the caller's sqlMode string.
 */
#include "tasks/sinks/StatementShape.h"

#include <algorithm>

#include "engine/session/FragmentReader.h"
#include "engine/session/FragmentStatements.h"
#include "engine/sql/SqlScanner.h"
#include "engine/sql/StatementKinds.h"
#include "platform/AsciiCase.h"

namespace {

// Bytes from 0x80 up count as word characters, so a UTF-8 letter after a name makes it a longer
// name, not the end of it.
bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Kinds of statement that give the client exactly one result, whatever they hold. Not BINLOG:
// the server runs the statements after it in the same packet again (their rows came twice), so
// it always goes alone, as the mariadb client sends it.
bool SingleResultKind(std::string_view word) {
    return KeywordIsOneOf(
        word, {"INSERT", "REPLACE", "UPDATE",   "DELETE",  "SET",        "CREATE", "DROP",
               "ALTER",  "USE",     "LOCK",     "UNLOCK",  "TRUNCATE",   "RENAME", "BEGIN",
               "COMMIT", "START",   "ROLLBACK", "PREPARE", "DEALLOCATE", "SELECT"});
}

}  // namespace

CStatementShape ShapeOfStatement(std::string_view s) {
    CStatementShape shape;
    const std::string_view word = StatementKeyword(s);
    shape.SingleResult = SingleResultKind(word);
    // A text that opens with '/', as a block comment does, is never a plain change, whatever
    // keyword is found behind it.
    shape.PlainChange = !s.empty() && s.front() != '/' &&
                        KeywordIsOneOf(word, {"INSERT", "REPLACE", "UPDATE", "DELETE"});
    const CStatementCode code = ScanStatementCode(s);
    shape.OwnSemicolon = code.OwnSemicolon;
    shape.EndsInLineComment = code.EndsInLineComment;
    return shape;
}

// `word` must be lower case and not empty, since its first character is read unchecked. In "SET
// SQL_MODE" with "sql_mode", the 'S' at 0 fails on the next letter, then the 'S' at 4 matches
// through to the end (4 + 8 = 12, the text's length).
bool ContainsNoCase(std::string_view text, std::string_view word) {
    // Where the first letter stands, in either case (found by memchr: statements are long).
    const char lower = word[0], upper = AsciiToUpperChar(word[0]);
    size_t nextLower = text.find(lower), nextUpper = text.find(upper);
    for (;;) {
        const size_t i = std::min(nextLower, nextUpper);
        // i is the earliest candidate left, so when the word does not fit there, no later one can
        // fit either.
        if (i == std::string_view::npos || i + word.size() > text.size())
            return false;
        size_t k = 1;
        while (k < word.size() && AsciiToLowerChar(text[i + k]) == word[k])
            ++k;
        if (k == word.size())
            return true;
        // Only the position just tried moves on. The other stays valid, so neither search goes
        // over the same text twice.
        if (i == nextLower)
            nextLower = text.find(lower, i + 1);
        if (i == nextUpper)
            nextUpper = text.find(upper, i + 1);
    }
}

bool NamesSqlVariable(std::string_view statement) {
    for (size_t at = statement.find('@'); at != std::string_view::npos;
         at = statement.find('@', at + 1)) {
        // "@sql_mode" is refused because '_' continues the name, and "@@sql_mode" fails at both of
        // its '@' signs. With a back-quote, only the closing one right after "sql" counts.
        std::string_view rest = statement.substr(at + 1);
        const bool quoted = !rest.empty() && rest.front() == '`';
        if (quoted)
            rest.remove_prefix(1);
        if (!AsciiStartsWithNoCase(rest, "sql"))
            continue;
        rest.remove_prefix(3);
        if (quoted ? (!rest.empty() && rest.front() == '`')
                   : (rest.empty() || !IsWordChar(rest[0])))
            return true;
    }
    return false;
}

bool KeepsTables(std::string_view statement) {
    const std::string_view word = StatementKeyword(statement);
    if (KeywordIsOneOf(word, {"INSERT", "REPLACE", "UPDATE", "DELETE", "SELECT", "LOCK", "UNLOCK",
                              "BEGIN", "COMMIT", "START", "ROLLBACK", "SAVEPOINT"}))
        return true;
    // The session's quoting rules decide how the rows read.
    return AsciiEqualsNoCase(word, "SET") && !ContainsNoCase(statement, "sql_mode");
}

// A plain substring test: a column called row_count also gives yes. Such a false yes is the
// careful answer here, a missed reader would not be.
bool ReadsLastStatement(std::string_view statement) {
    return ContainsNoCase(statement, "row_count") || ContainsNoCase(statement, "warning") ||
           ContainsNoCase(statement, "diagnostics");
}

bool KeepsTriggers(std::string_view statement, bool preparedSingle) {
    // The text of an EXECUTE does not show what it runs, so the caller's knowledge of the prepared
    // statement decides.
    if (statement == kFragmentExecute)
        return preparedSingle;
    // SET is accepted here even when it changes sql_mode, which KeepsTables refuses: quoting rules
    // do not touch triggers.
    return KeepsTables(statement) ||
           KeywordIsOneOf(StatementKeyword(statement), {"SET", "USE", "PREPARE"});
}

bool KeepsAssemblyValues(std::string_view statement, std::string& sqlMode) {
    if (IsFragmentAssembly(statement) || statement == kFragmentPrepare)
        return true;
    const std::string_view word = StatementKeyword(statement);
    if (KeywordIsOneOf(word, {"BEGIN", "START", "COMMIT", "ROLLBACK", "SAVEPOINT", "USE"}))
        return true;
    if (!AsciiEqualsNoCase(word, "SET"))
        return false;
    // Steps over "@@" as a pair. In "SET @@sql_mode = ''" the '@' at 4 is followed by another, so
    // the search goes on at 6; in "SET @a = 1" it is followed by 'a', which ends the check.
    for (size_t at = statement.find('@'); at != std::string_view::npos;
         at = statement.find('@', at + 2)) {
        if (at + 1 == statement.size() || statement[at + 1] != '@')
            return false;  // a user variable
    }
    if (!ContainsNoCase(statement, "sql_mode"))
        return true;
    if (statement == sqlMode)
        return true;
    // The whole text is compared, so the first SET of a mode gives false and is remembered, and an
    // identical one after it gives true. Another spelling of the same mode counts as a change.
    sqlMode = statement;
    return false;
}
