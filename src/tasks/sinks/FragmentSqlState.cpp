/*
 * Models @sql and the prepared WEXLARRUN from the text of queued statements, without asking the
 * server. Follow moves the state along; PreparedFromExpression and RanInPlace then correct it
 * where something else was sent than the statements followed.
 */
#include "tasks/sinks/FragmentSqlState.h"

#include <utility>

#include "engine/session/FragmentReader.h"
#include "engine/session/FragmentStatements.h"
#include "engine/sql/SqlScanner.h"
#include "platform/AsciiCase.h"
#include "tasks/sinks/StatementShape.h"

void CFragmentSqlState::Follow(std::string_view statement) {
    const bool assembly = IsFragmentAssembly(statement);
    // Saved before the checks below, which may clear guardHeld_ because of this very assembly;
    // PreparedFromExpression puts it back.
    if (assembly)
        guardBeforeAssembly_ = guardHeld_;
    if (IsFragmentGuard(statement))
        guardHeld_ = true;
    else if (statement != kFragmentPrepare && NamesSqlVariable(statement))
        guardHeld_ = false;
    // An EXECUTE of anything but a row statement may have read or set @sql.
    if (statement == kFragmentExecute && !preparedSingle_)
        guardHeld_ = false;
    if (assembly) {
        sqlSingle_ = AssemblesSingleResult(statement);
        std::string kind, table;
        sqlRowChange_ = ReadFragmentRowChange(statement, kind, table, sqlRows_);
    } else if (statement == kFragmentPrepare) {
        // A snapshot: a later assembly changes sqlSingle_, but the statement already prepared
        // stays as it was.
        preparedSingle_ = sqlSingle_;
        preparedFrom_ = "@sql";
        preparedElsewhere_ = false;
    } else if (AsciiStartsWithNoCase(StatementKeyword(statement), "PREPARE") &&
               statement.find(kFragmentStatementName) != std::string_view::npos) {
        // Prepared from some other source, so nothing is known of its results.
        preparedSingle_ = false;
        preparedFrom_.clear();
        preparedElsewhere_ = false;
    } else if (statement != kFragmentExecute && NamesSqlVariable(statement)) {
        sqlSingle_ = false;
        sqlRowChange_ = false;
    }
}

void CFragmentSqlState::PreparedFromExpression(std::string expression) {
    preparedFrom_ = std::move(expression);
    guardHeld_ = guardBeforeAssembly_;
}

void CFragmentSqlState::RanInPlace(std::string statement) {
    ranInPlace_ = std::move(statement);
    preparedElsewhere_ = true;
}

bool CFragmentSqlState::TakeRanInPlace(std::string& statement) {
    if (!preparedElsewhere_)
        return false;
    // Cleared so that the statement is handed out once for each RanInPlace.
    preparedElsewhere_ = false;
    statement = ranInPlace_;
    return true;
}
