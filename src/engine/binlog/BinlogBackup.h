#pragma once
// Positions in a server's binary log, the range of one incremental or differential backup,
// and the small rules the binary-log backup (BackupBinlogRange, the work of
// CMySQLDumper::BackupFromBinlog) is built on.
//
// How a range is cut. The log is written in commit order, one transaction after the other,
// but an event's time is the start time of the statement that wrote it: times are not in log
// order, and a transaction's events carry different times. A backup therefore never decides
// event by event. It reads the log as transactions (groups, CBinlogGroupTracker) and
//   - starts at the resume position when one is given (every transaction after it belongs to
//     the backup, whatever its time), else at the first transaction whose first event's time
//     is at or after the start time;
//   - converts every transaction from there on, in log order;
//   - stops before the first transaction whose first event's time is at or after the end
//     time, or at the position where the log stood when the backup began, or at the end of
//     the log, whichever comes first;
//   - reports where it stopped (a position between two transactions), and the XA
//     transactions prepared but not ended there, which it holds back (CBinlogRange::Held).
// A following backup that resumes at that position continues exactly where this one ended:
// nothing is lost or repeated and no transaction is cut, even one that was still running
// when this backup ended. Without a resume position, two backups [T0,T1) and [T1,T2) read
// from a finished log still meet at the same transaction, because both look for the first
// transaction at or after T1 in log order.
// Thread safety: plain values and pure functions.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A position in the binary log: the file name and the byte offset of an event in it, and which
// file of that name it was. A server's log can start again under the same names (RESET
// MASTER, a server given the data folder of another): the time and the server id in the
// header of the format description that opens each file tell the files apart.
struct CBinlogPosition {
    std::string File;
    uint64_t Position = 0;
    // Of the file's format description: its time (seconds since 1970 UTC) and server id. 0:
    // not known (the position was kept before files were told apart).
    uint32_t FileCreated = 0;
    uint32_t FileServerId = 0;

    bool Empty() const { return File.empty(); }
    bool operator==(const CBinlogPosition&) const = default;
};

// Extra input and output of one binary-log backup.
struct CBinlogRange {
    // In: where the previous backup of the chain ended (its End); empty: the start time finds
    // the first transaction. When it names its file's format description, a log whose file
    // of that name has another one fails the backup.
    CBinlogPosition Resume;
    // In: read the range once without output before converting it for the sink, so that a
    // range that cannot be converted whole reaches the sink with nothing (a copy runs each
    // statement as it comes).
    bool CheckFirst = false;
    // In: the range ends where the log stood when the backup began (SHOW MASTER STATUS), after
    // every transaction committed before it, whatever times their events carry (the time of a
    // statement's start, a session's own TIMESTAMP); the end time then only measures the
    // progress. Off: the first transaction at or after the end time ends the range too.
    bool ToLogEnd = false;
    // Out: where this backup stopped reading, a position between two transactions, with its
    // file's format description; set only when the backup succeeded. The next backup of the
    // chain passes it as Resume.
    CBinlogPosition End;
    // In: where the first XA transaction that the previous backup held back begins (its Held),
    // before Resume; empty: none. The backup reads from there, takes only the events of the
    // XA transactions that were still prepared at Resume (the previous backup holds the rest)
    // and goes on as usual from Resume.
    CBinlogPosition HeldResume;
    // Out, with End: the XA transactions prepared but not ended (XA COMMIT or XA ROLLBACK)
    // where this backup stopped, by their ids as XA statements write them; their changes are
    // not in the backup. Held is where the first of them begins, the next backup's
    // HeldResume; empty when none is held.
    std::vector<std::string> HeldXa;
    CBinlogPosition Held;
    // In, with CheckFirst: asked, when the range hands the rows of tables with triggers to the
    // replaying server's row applier (BINLOG statements), with the first such table (`db`.`t`),
    // before the sink gets anything; false fails the backup (the callee logs why).
    std::function<bool(const std::string& table)> AcceptsRowApplier;
    // Out, after kEngineCannotHold: the event the backup cannot hold, where it lies in the
    // log and why ("mysql-bin.000003 at 1137: the server recorded an incident ...").
    std::string NotHeld;
};

// Results of CheckBinlogResume.
constexpr int kResumeInLog = 0;
constexpr int kResumeFailed = 1;      // the log could not be read
constexpr int kResumeLogChanged = 2;  // the position is no longer in the log the chain read

// Splits a binary-log file name at its last "." into the base and the number after it
// (host.example-bin.000012 gives host.example-bin and 12). false when there is no "." or the
// part after it is not a decimal number.
bool SplitBinlogFileName(std::string_view name, std::string& base, uint64_t& number);

// Orders two positions of one server's log: files by their number (names that do not split
// by their text), then offsets. <0, 0 or >0.
int CompareBinlogPositions(const CBinlogPosition& a, const CBinlogPosition& b);

// Reads a rotate event (the next file and the offset to go on from). The event may end with
// a 4-byte checksum, which is recognised by its value. false for an event too short to be a
// rotate event or whose name is empty.
bool ReadRotateEvent(const unsigned char* event, uint32_t length, CBinlogPosition& next);

// The true time (seconds since 1970 UTC) of a time in the task's time model: the server's
// wall clock read at the UTC offset `localOffsetHours` and turned into seconds by this
// computer's local-time conversion (what CMySQLDumper::GetServerNow gives). The server's own
// time zone plays no part: event times in the log are UTC already.
int64_t ServerTimeToUtc(int64_t time, int32_t localOffsetHours);
