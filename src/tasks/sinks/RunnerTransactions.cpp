#include "tasks/sinks/RunnerTransactions.h"

#include <mysqld_error.h>

#include <string>

#include "engine/sql/SqlScanner.h"
#include "engine/sql/StatementKinds.h"
#include "platform/AsciiCase.h"
#include "tasks/sinks/StatementShape.h"

bool UndoesTransaction(unsigned int error) {
    return error == ER_LOCK_DEADLOCK || error == ER_LOCK_WAIT_TIMEOUT ||
           error == ER_ERROR_DURING_COMMIT || error == ER_TRANS_CACHE_FULL;
}

void CTransactionFollower::Follow(std::string_view statement) {
    const std::string_view word = StatementKeyword(statement);
    if (KeywordIsOneOf(word, {"BEGIN", "START", "XA", "SAVEPOINT"})) {
        ownCommits_ = false;
    } else if (KeywordIsOneOf(word, {"COMMIT", "ROLLBACK"})) {
        ownCommits_ = autocommit_;
    }
    // SET autocommit in any spelling: only "= 1" or "= ON" keeps each statement committing by
    // itself (an assignment from a variable counts as off).
    if (AsciiEqualsNoCase(word, "SET") && ContainsNoCase(statement, "autocommit")) {
        std::string squeezed;
        for (char c : statement) {
            if (c != ' ' && c != '\t' && c != '`')
                squeezed += AsciiToLowerChar(c);
        }
        bool on = true;
        for (size_t at = squeezed.find("autocommit"); at != std::string::npos;
             at = squeezed.find("autocommit", at + 1)) {
            std::string_view rest = std::string_view(squeezed).substr(at + 10);
            if (!rest.empty() && rest.front() == ':')
                rest.remove_prefix(1);
            if (rest.empty() || rest.front() != '=')
                continue;  // read, not set
            rest.remove_prefix(1);
            on = on && (rest.substr(0, 1) == "1" || rest.substr(0, 2) == "on");
        }
        autocommit_ = on;
        ownCommits_ = on;
    }
}
