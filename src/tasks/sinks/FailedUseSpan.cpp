/*
 * Keeps one flag that a failed USE sets and the next USE clears, so LeavesOut must see the
 * statements in order.
 */
#include "tasks/sinks/FailedUseSpan.h"

#include "engine/sql/SqlScanner.h"
#include "engine/sql/StatementKinds.h"
#include "platform/AsciiCase.h"

void CFailedUseSpan::Failed(std::string_view statement) {
    if (AsciiEqualsNoCase(StatementKeyword(statement), "USE"))
        outsideDatabase_ = true;
}

bool CFailedUseSpan::LeavesOut(std::string_view statement) {
    if (!outsideDatabase_)
        return false;
    const std::string_view word = StatementKeyword(statement);
    if (AsciiEqualsNoCase(word, "USE")) {
        // Cleared before this USE has run; if it fails too, Failed sets the flag again.
        outsideDatabase_ = false;
        return false;
    }
    return !IsSessionOrTransactionKeyword(word) && !IsDatabaseCreateOrDrop(statement, word);
}
