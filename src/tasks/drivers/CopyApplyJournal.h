#pragma once
// How far a copy's fragment has got on the destination, kept beside the copy chain's history
// file while the fragment is applied.
//
// A fragment runs each transaction of the source's binary log on the destination as it
// comes, and the chain's history moves on only when the whole range went through. A run that
// stops, fails or is killed half-way has therefore committed part of the range on the
// destination, which the history does not show: the next run would apply that part again.
// The journal says what the destination has: every transaction up to Applied committed; and
// while the statements that end the next one run, that it may have committed too
// (Committing), since a kill in that moment leaves no way to know whether the destination got
// its COMMIT. Tables without transactions keep what a killed transaction changed before its
// end; the journal cannot undo that.
//
// The next run of the chain takes the range up at Applied, or, when the journal was left
// Committing (or cannot be read), starts a new chain with a full copy: the destination may
// then hold one transaction more than any position says.
//
// File: History/<task folder>/copy-apply.journal, text, rewritten in place (CInPlaceFile)
// before and after each transaction commits:
//   "chain <Date of the chain's history record>"
//   "from <file>\t<offset>\t<file created>\t<file server id>"  the chain's position at the run's
//                                                              start (empty file: none)
//   "applied <file>\t<offset>\t<file created>\t<file server id>"
//   "committing 0|1"
//   "end"  (what follows it is left from a longer earlier write)
// Thread safety: one thread at a time per object (the run's worker thread).
#include <cstdint>
#include <string>

#include "engine/binlog/BinlogBackup.h"
#include "platform/InPlaceFile.h"

inline constexpr const char* kCopyApplyJournalName = "copy-apply.journal";

struct CCopyApplyState {
    int64_t Chain = 0;        // the chain's history record's Date
    CBinlogPosition From;     // where the chain's history stood when the run began
    CBinlogPosition Applied;  // the destination committed everything up to here
    bool Committing = false;  // the transaction after Applied may have committed too

    bool operator==(const CCopyApplyState&) const = default;
};

// Results of ReadCopyApplyJournal.
enum class JournalRead {
    kNone,        // no journal
    kRead,        // `state` holds it
    kUnreadable,  // there is one, but not whole
};

// The journal's text for `state` (the layout above).
std::string JournalText(const CCopyApplyState& state);

// Reads the journal at `path`: kRead with `state` set, else `state` unchanged.
JournalRead ReadCopyApplyJournal(const std::string& path, CCopyApplyState& state);

// Removes the journal at `path`; one that is not there is no matter.
void RemoveCopyApplyJournal(const std::string& path);

// What a run of a chain makes of the journal the last run left.
enum class LastApply {
    kNothing,  // none, one of an earlier chain or position, or nothing applied: go on as the
               // history says
    kTakeUp,   // the range goes on at the journal's Applied
    kInDoubt,  // whether the destination holds one more transaction cannot be told
};

// `read` and `left` as ReadCopyApplyJournal gave them; `chain` and `from` the chain's history
// record's Date and the position its next fragment would start from.
LastApply WhatTheLastRunLeft(JournalRead read, const CCopyApplyState& left, int64_t chain,
                             const CBinlogPosition& from);

// The journal of one run's fragment.
class CCopyApplyJournal {
  public:
    // Starts the journal at `path` with `state` (Committing off). 0, or the errno value.
    int Begin(const std::string& path, const CCopyApplyState& state);
    // The statements that end the transaction after Applied run next. 0, or the errno value:
    // they must then not run.
    int Committing();
    // They ran: the destination holds everything up to `after`; with `after` empty (no place
    // the log can be taken up at) the journal stays Committing. 0, or the errno value.
    int Committed(const CBinlogPosition& after);
    // Closes the file; the journal stays.
    void Close() { file_.Close(); }

    bool Started() const { return file_.IsOpen(); }
    const CCopyApplyState& State() const { return state_; }

  private:
    CInPlaceFile file_;
    CCopyApplyState state_;
};
