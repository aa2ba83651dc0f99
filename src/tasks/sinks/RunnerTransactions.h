#pragma once
// The transactions of the statement runner: whether the session commits each statement by
// itself (so that a packet of plain row changes may run as one transaction, one commit instead
// of one per statement), the statements that wrap such a packet, and the errors after which the
// server has undone the whole transaction rather than the failed statement.
// Thread safety: one thread at a time (the run's).
#include <string_view>

// A packet of plain changes runs between these. Autocommit off, unlike BEGIN, keeps the table
// locks of a LOCK TABLES that the script holds.
inline constexpr const char* kPacketAutocommitOff = "SET autocommit=0";
inline constexpr const char* kPacketCommit = "COMMIT";
inline constexpr const char* kPacketAutocommitOn = "SET autocommit=1";

// Whether the server has undone the whole transaction after `error`, not only the statement.
bool UndoesTransaction(unsigned int error);

class CTransactionFollower {
  public:
    // Follows `statement`, queued to run after the ones before.
    void Follow(std::string_view statement);
    // Whether the session commits each statement by itself (autocommit on, no transaction of
    // the script's own open) once the statements followed have run.
    bool OwnCommits() const { return ownCommits_; }

  private:
    bool ownCommits_ = true;
    bool autocommit_ = true;  // the session's autocommit as the statements set it
};
