/*
 * Splits a binary-log event stream into groups, so that a caller knows after each event whether it
 * stands between two transactions. Feed is a small state machine that must see the events in log
 * order: the event type picks the branch, and the helpers look into query and rows events where
 * the type alone can't tell whether a group ends. Only the state is carried from one event to the
 * next, so a new stream needs a Reset first.
 */
#include "engine/binlog/BinlogBackupGroups.h"

#include <string_view>

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogFormat.h"
#include "platform/AsciiCase.h"

using namespace binlog;

namespace {

enum class Statement { kOther, kBegin, kEnd };

// What a query event's statement does to the transaction. Only the statements the server
// writes itself matter here: "BEGIN", "COMMIT" and "ROLLBACK" (never "ROLLBACK TO ...").
Statement ClassifyQuery(const unsigned char* event, uint32_t end) {
    // Header, then the post-header: database-name length at 8, status length at 11.
    constexpr uint32_t kPost = kHeaderLength;
    // The two length fields are read only once the whole post-header is known to be there.
    if (end < kPost + kQueryPostHeaderLength)
        return Statement::kOther;
    const uint32_t databaseLength = event[kPost + 8];
    const uint32_t statusLength = static_cast<uint32_t>(DecodeLE(event + kPost + 11, 2));
    // The 1 is the NUL after the database name, which its length does not count.
    const uint64_t text =
        uint64_t{kPost} + kQueryPostHeaderLength + statusLength + databaseLength + 1;
    if (text > end)
        return Statement::kOther;
    std::string_view statement(reinterpret_cast<const char*>(event + text), end - text);
    while (!statement.empty() && (statement.front() == ' ' || statement.front() == '\n'))
        statement.remove_prefix(1);
    // The comparison below takes the whole text, so "COMMIT ;" has to shrink to "COMMIT", while
    // "ROLLBACK TO a" stays longer and gives kOther.
    while (!statement.empty() && (statement.back() == ' ' || statement.back() == '\n' ||
                                  statement.back() == ';' || statement.back() == '\0'))
        statement.remove_suffix(1);
    if (AsciiEqualsNoCase(statement, "BEGIN"))
        return Statement::kBegin;
    if (AsciiEqualsNoCase(statement, "COMMIT") || AsciiEqualsNoCase(statement, "ROLLBACK"))
        return Statement::kEnd;
    return Statement::kOther;
}

bool IsRowsEvent(int type) {
    switch (type) {
        case kPreGaWriteRowsEvent:
        case kPreGaUpdateRowsEvent:
        case kPreGaDeleteRowsEvent:
        case kWriteRowsEventV1:
        case kUpdateRowsEventV1:
        case kDeleteRowsEventV1:
        case kWriteRowsEventV2:
        case kUpdateRowsEventV2:
        case kDeleteRowsEventV2:
        case kPartialUpdateRowsEvent:
        case kWriteRowsCompressedEventV1:
        case kUpdateRowsCompressedEventV1:
        case kDeleteRowsCompressedEventV1:
        case kWriteRowsCompressedEvent:
        case kUpdateRowsCompressedEvent:
        case kDeleteRowsCompressedEvent:
            return true;
        default:
            return false;
    }
}

// Rows events: 6-byte table id, then 2 bytes of flags.
bool EndsStatement(const unsigned char* event, uint32_t end) {
    constexpr uint32_t kFlags = kHeaderLength + 6;
    if (end < kFlags + 2)
        return true;  // damaged: the decoder will say so; do not wait for an end
    // A statement can write several rows events, and only the last has this flag set.
    return (DecodeLE(event + kFlags, 2) & kRowsFlagStatementEnd) != 0;
}

// Events that open a group of their own when they come between groups, and are part of the
// group when they come inside one.
bool OpensStatement(int type) {
    switch (type) {
        case kIntvarEvent:
        case kRandEvent:
        case kUserVarEvent:
        case kTableMapEvent:
        case kAnnotateRowsEvent:
        case kRowsQueryEvent:
        case kBeginLoadQueryEvent:
        case kAppendBlockEvent:
        case kCreateFileEvent:
            return true;
        default:
            return false;
    }
}

}  // namespace

CBinlogGroupTracker::Step CBinlogGroupTracker::Feed(const unsigned char* event, uint32_t length,
                                                    bool checksummed) {
    Step step;
    // The state stays as it was, even inside a group.
    if (event == nullptr || length < kHeaderLength)
        return step;
    const int type = event[kHeaderType];
    // Checksum bytes left in would count as statement text, and "COMMIT" would no longer match.
    const uint32_t end = checksummed && length >= kHeaderLength + kChecksumLength
                             ? length - kChecksumLength
                             : length;
    const bool query = type == kQueryEvent || type == kQueryCompressedEvent;
    // A compressed query is not looked into: as kOther it can end a one-statement group but cannot
    // open or close a transaction.
    const Statement statement = type == kQueryEvent ? ClassifyQuery(event, end) : Statement::kOther;

    if (state_ == State::kOutside) {
        if (type == kGtidEvent) {
            // The flags byte follows the 8-byte sequence number and 4-byte domain id. An event too
            // short to have it counts as not standalone.
            const bool standalone =
                end > kHeaderLength + 12 && (event[kHeaderLength + 12] & kGtidStandalone) != 0;
            state_ = standalone ? State::kStatement : State::kTransaction;
        } else if (type == kMySqlGtidEvent || type == kAnonymousGtidEvent) {
            // Whether a transaction follows is not known yet; a BEGIN query switches to
            // kTransaction below.
            state_ = State::kStatement;
        } else if (query) {
            if (statement == Statement::kBegin)
                state_ = State::kTransaction;
            else
                step.Ends = true;
        } else if (IsRowsEvent(type)) {
            if (EndsStatement(event, end))
                step.Ends = true;
            else
                state_ = State::kStatement;
        } else if (type == kXidEvent || type == kTransactionPayloadEvent ||
                   type == kExecuteLoadQueryEvent || type == kExecLoadEvent || type == kLoadEvent ||
                   type == kNewLoadEvent || type == kDeleteFileEvent || type == kXaPrepareEvent) {
            // One event is the whole group: Starts and Ends are both set and the state stays
            // kOutside.
            step.Ends = true;
        } else if (OpensStatement(type)) {
            state_ = State::kStatement;
        } else {
            return step;  // between groups
        }
        step.Member = true;
        step.Starts = true;
        return step;
    }

    step.Member = true;
    if (state_ == State::kStatement) {
        if (query) {
            if (statement == Statement::kBegin)
                state_ = State::kTransaction;
            else
                step.Ends = true;
        } else if (IsRowsEvent(type)) {
            // Table map, rows without the flag, rows with it: the third event ends the group.
            step.Ends = EndsStatement(event, end);
        } else if (type == kXidEvent || type == kTransactionPayloadEvent ||
                   type == kExecuteLoadQueryEvent || type == kExecLoadEvent || type == kLoadEvent ||
                   type == kNewLoadEvent || type == kDeleteFileEvent || type == kXaPrepareEvent) {
            step.Ends = true;
        }
    } else {
        // Statement ends don't count here, as a transaction may hold many statements.
        step.Ends = type == kXidEvent || type == kXaPrepareEvent ||
                    (type == kQueryEvent && statement == Statement::kEnd);
    }
    // InGroup() is thus already false once the last event was fed, so a rotate event may follow.
    if (step.Ends)
        state_ = State::kOutside;
    return step;
}
