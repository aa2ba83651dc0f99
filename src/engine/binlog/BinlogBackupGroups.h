#pragma once
// Finds where transactions begin and end in a binary-log stream, so that a backup starts and
// stops only between them. A group is what the server wrote as one unit:
//   - MariaDB: a GTID event and, when it is flagged standalone, the one statement after it;
//     otherwise everything up to the XID event or the COMMIT or ROLLBACK query;
//   - MySQL 5.6 and later: a GTID (or anonymous GTID) event, then either BEGIN ... XID/COMMIT
//     or one statement;
//   - servers without GTID events: BEGIN ... XID/COMMIT/ROLLBACK, or one statement with the
//     variable events (INTVAR, RAND, USER_VAR) in front of it, or rows events up to the one
//     that ends the statement.
// Events outside groups (format description, rotate, GTID lists, checkpoints, heartbeats,
// stop, incident ...) lie between transactions.
// Thread safety: one thread at a time.
#include <cstdint>

class CBinlogGroupTracker {
  public:
    // What one event is for the groups.
    struct Step {
        bool Member = false;  // the event belongs to a group
        bool Starts = false;  // it is the group's first event
        bool Ends = false;    // it is the group's last event
    };

    // Classifies the next event of the stream (header to checksum, `length` bytes) and moves
    // on. `checksummed`: the event ends with a 4-byte checksum (its file uses CRC32). An event
    // shorter than its header is taken as lying outside groups.
    Step Feed(const unsigned char* event, uint32_t length, bool checksummed);

    // Inside a group that has not ended yet.
    bool InGroup() const { return state_ != State::kOutside; }

    // Back to "between groups" (a new stream).
    void Reset() { state_ = State::kOutside; }

  private:
    enum class State {
        kOutside,
        kTransaction,  // up to XID, COMMIT or ROLLBACK
        kStatement,    // up to the next statement (query, or rows with the statement-end flag)
    };
    State state_ = State::kOutside;
};
