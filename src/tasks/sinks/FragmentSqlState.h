#pragma once
// What the destination session's @sql and its prepared WEXLARRUN hold (FragmentStatements.h),
// as the statements queued leave them: whether EXECUTE WEXLARRUN gives one result and replays a
// row change, what its PREPARE read the statement from, and whether @sql holds the guard (so
// that another guard changes nothing).
// Thread safety: one thread at a time (the run's).
#include <cstdint>
#include <string>
#include <string_view>

class CFragmentSqlState {
  public:
    // Follows `statement`, queued to run after the ones before.
    void Follow(std::string_view statement);

    // Whether the statement prepared as WEXLARRUN gives one result (a row statement or the
    // guard).
    bool PreparedSingle() const { return preparedSingle_; }
    // Whether @sql holds a row UPDATE or DELETE to check, and of how many rows.
    bool SqlRowChange() const { return sqlRowChange_; }
    uint64_t SqlRows() const { return sqlRows_; }
    // What the last PREPARE WEXLARRUN read its statement from ("@sql", an expression), or "".
    const std::string& PreparedFrom() const { return preparedFrom_; }
    // Whether @sql holds the guard.
    bool GuardHeld() const { return guardHeld_; }

    // What @sql holds on the server is not known (a statement failed or went back unrun).
    void ForgetGuard() { guardHeld_ = false; }
    // Nor what @sql and WEXLARRUN hold.
    void ForgetSql() {
        sqlSingle_ = preparedSingle_ = false;
        sqlRowChange_ = false;
    }
    void ForgetPreparedFrom() { preparedFrom_.clear(); }

    // The last assembly and the PREPARE after it went as one PREPARE from `expression`: @sql
    // keeps what it held before the assembly.
    void PreparedFromExpression(std::string expression);
    // `statement` went in place of the last PREPARE and EXECUTE: WEXLARRUN on the server is not
    // what that EXECUTE ran.
    void RanInPlace(std::string statement);
    // Where the last EXECUTE ran in place, the statement it ran (which the server must prepare
    // before the next EXECUTE); false otherwise. Either way the server holds it from then on.
    bool TakeRanInPlace(std::string& statement);

  private:
    // What @sql holds: a statement that gives one result (an INSERT, REPLACE, UPDATE, DELETE
    // or the guard assembled by a fragment), and whether it is a row change to check.
    bool sqlSingle_ = false;
    bool sqlRowChange_ = false;
    uint64_t sqlRows_ = 1;  // the rows of that row change
    bool preparedSingle_ = false;
    std::string preparedFrom_;
    bool guardHeld_ = false;
    bool guardBeforeAssembly_ = false;  // guardHeld_ before the last assembly into @sql
    bool preparedElsewhere_ = false;    // ranInPlace_ went in place of WEXLARRUN
    std::string ranInPlace_;
};
