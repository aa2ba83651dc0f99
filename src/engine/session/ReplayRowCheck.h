#pragma once
// Tells when a replayed row change of a binary-log fragment found no row on the session that
// ran it. The fragment finds each updated or deleted row by its logged values (an assembled
// UPDATE or DELETE, see BinlogRowStatements.cpp): when that matches nothing, the destination
// does not hold the row as the source had it, and the change is lost unless someone is told.
// The session must count matched rows, not changed ones (CLIENT_FOUND_ROWS), or an UPDATE to
// the values a row already holds would look like a miss; on a session without it nothing is
// reported.
// Thread safety: one thread at a time (the session's).
#include <cstdint>
#include <string>
#include <string_view>

// Results of CReplayRowCheck::AfterStatement.
constexpr int kReplayRowsMatched = 0;
constexpr int kReplayNoRowMatched = 1;

// What the server answered to one statement, read before its results were drained (draining
// resets the client library's count).
struct CStatementOutcome {
    bool Succeeded = false;
    bool CountsFoundRows = false;  // the session was opened with CLIENT_FOUND_ROWS
    unsigned int FieldCount = 0;   // columns of its result set; 0 when it returned none
    uint64_t AffectedRows = 0;     // for an UPDATE with CountsFoundRows: the rows it matched
};

class CReplayRowCheck {
  public:
    // Follows every statement the session runs, in order: `statement` has just run with
    // `outcome`. kReplayNoRowMatched when it ran an assembled UPDATE or DELETE that matched no
    // row (one over many rows: other than each of its rows once); `message` then names the
    // statement's kind and table. Otherwise kReplayRowsMatched
    // and `message` is left alone.
    int AfterStatement(std::string_view statement, const CStatementOutcome& outcome,
                       std::string& message);

  private:
    // What the session's @sql holds: the kind and table of an assembled UPDATE or DELETE, or
    // an empty kind.
    std::string kind_;
    std::string table_;
    uint64_t rows_ = 1;
};
