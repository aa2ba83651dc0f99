#pragma once
// Holds back the converted statements of XA transactions until their end (BinlogXa.cpp says
// why): the one being read (from its XA START to its XA PREPARE), those prepared and not yet
// ended, by XA id, and the one that ended in the current event, given back a part at a time.
// While a transaction is held, what the replaying session had been told is kept aside here and
// given back at its XA PREPARE, since the held statements do not run where the log has them.
// Thread safety: one thread at a time.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/binlog/BinlogHeldStatements.h"
#include "engine/binlog/BinlogQuerySettings.h"
#include "engine/binlog/BinlogReplayState.h"

// What the converter had told the replaying session when an XA transaction began.
struct CXaKeptAside {
    CReplaySession Session;
    CLookedUpSlots Looked;
    bool ForceQuerySettings = false;  // the next query's settings go out whether changed or not
    CBinlogQuerySettings Settings;    // the last query event's, which the next is compared with
};

class CBinlogXaHolder {
  public:
    // Whether a transaction's statements are being held (between its start and XA PREPARE).
    bool Holding() const { return holding_.has_value(); }
    // Whether a transaction is being held or waits, prepared, for its end.
    bool HoldsPreparedXa() const { return holding_.has_value() || !prepared_.empty(); }
    // The ids of the transactions prepared and not ended, in increasing order.
    std::vector<std::string> PreparedIds() const;

    // Starts holding a transaction's statements; `kept` comes back at its XA PREPARE.
    // Must not be Holding().
    void Begin(CXaKeptAside kept);
    // While Holding(): moves `statements` (emptied) to the held ones, with the positions
    // among them in `ownDelimiter` that need a delimiter of their own. 0, or the errno value
    // of a failed write to the temporary file, after which nothing is held any more.
    int Add(std::vector<std::string>& statements, const std::vector<size_t>& ownDelimiter);
    // While Holding(), at the transaction's XA prepare event (after Add): with `onePhase`
    // (XA COMMIT ... ONE PHASE) the transaction ends here and its statements are released
    // (nullopt); else they wait under `id` for its end, and what Begin kept aside comes back.
    std::optional<CXaKeptAside> Prepare(const std::string& id, bool onePhase);

    // Forgets the prepared transaction `id`, if held (it was rolled back, or given already).
    void Drop(const std::string& id);
    // Releases the prepared transaction `id`: its statements go out before the current
    // event's. False when no transaction of that id is held.
    bool Release(const std::string& id);
    // Forgets the statements released and not given yet.
    void CancelRelease();
    // Whether released statements are waiting to go out.
    bool Releasing() const { return released_.has_value(); }
    // While Releasing(): makes `statements` (and their positions `ownDelimiter` that need a
    // delimiter of their own) the tail that goes out after the released ones; both are
    // emptied, for Next to give the first part.
    void StartRelease(std::vector<std::string>& statements, std::vector<size_t>& ownDelimiter);
    // While Releasing(): appends the next part of the released statements to `statements`
    // (and their positions that need a delimiter of their own to `ownDelimiter`), and the tail
    // after the last; Releasing() is false after the last part. 0, or the errno value of a
    // failed read of the temporary file, after which nothing is released any more.
    int Next(std::vector<std::string>& statements, std::vector<size_t>& ownDelimiter);

  private:
    struct CHold {
        CHeldStatements Held;
        CXaKeptAside Kept;
    };
    std::optional<CHold> holding_;
    std::map<std::string, CHeldStatements> prepared_;  // by XA id, as XA statements write it
    std::optional<CHeldStatements> released_;
    std::vector<std::string> releaseTail_;
    std::vector<size_t> releaseTailOwn_;
};
