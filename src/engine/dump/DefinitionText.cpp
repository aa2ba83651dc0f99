/*
 * Rewrites the code of a CREATE text and copies its other bytes as they are, with CSqlScanner
 * telling the two apart. WithLineEndsInCode scans the whole text line by line; WithDatabaseRenamed
 * searches for the quoted name first and scans only up to each match, to learn whether it stands
 * in code.
 */
#include "engine/dump/DefinitionText.h"

#include "engine/session/SqlQuoting.h"
#include "engine/sql/SqlScanner.h"

std::string WithLineEndsInCode(std::string_view text, std::string_view lineEnd) {
    if (lineEnd == "\n" || text.find('\n') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    CSqlScanner scanner;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        bool lineFeed = false;
        const char* next = scanner.ScanLine(p, end, lineFeed);
        // The state after the line tells whether its line feed fell inside a token. If not, next -
        // 1 leaves the feed out and lineEnd takes its place.
        if (lineFeed && !SqlScanInsideToken(scanner.State)) {
            out.append(p, next - 1);
            out.append(lineEnd);
        } else {
            out.append(p, next);
        }
        p = next;
    }
    return out;
}

std::string WithDatabaseRenamed(std::string_view text, std::string_view from, std::string_view to) {
    const std::string reference = QuoteIdentifier(from) + ".";
    const std::string renamed = QuoteIdentifier(to) + ".";
    std::string out;
    CSqlScanner scanner;
    const char* scanned = text.data();  // the scanner's state holds for the text before this
    size_t copied = 0;
    for (size_t at = text.find(reference); at != std::string_view::npos;
         at = text.find(reference, at + 1)) {
        const char* const match = text.data() + at;
        if (match < scanned)
            continue;  // inside the reference renamed last
        bool lineFeed = false;
        while (scanned < match)
            scanned = scanner.ScanLine(scanned, match, lineFeed);
        // Code, or code after a '-' or '/' that begins nothing.
        const SqlScanState state = scanner.State;
        if (state != SqlScanState::kCode && state != SqlScanState::kDash &&
            state != SqlScanState::kSlash)
            continue;
        // Renaming a to b in "x `a`.`t`": at is 2, so "x " and "`b`." go out and copied becomes 6.
        out.append(text.substr(copied, at - copied));
        out.append(renamed);
        copied = at + reference.size();
        // The scanner reads the original reference, not the new one, to stay in step with `text`.
        scanner.ScanAll(match, match + reference.size());
        scanned = match + reference.size();
    }
    out.append(text.substr(copied));
    return out;
}
