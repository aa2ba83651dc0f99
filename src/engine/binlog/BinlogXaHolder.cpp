/*
 * An XA transaction's statements pass from holding_ through prepared_ to released_, the
 * CHeldStatements object handed on by move; a one-phase commit skips prepared_. Release only picks
 * what goes out: StartRelease then sets the current event's own statements aside as the tail, and
 * Next is called until Releasing() turns false.
 */
#include "engine/binlog/BinlogXaHolder.h"

std::vector<std::string> CBinlogXaHolder::PreparedIds() const {
    std::vector<std::string> ids;
    for (const auto& [id, held] : prepared_)
        ids.push_back(id);
    return ids;
}

void CBinlogXaHolder::Begin(CXaKeptAside kept) {
    holding_.emplace();
    holding_->Kept = std::move(kept);
}

int CBinlogXaHolder::Add(std::vector<std::string>& statements,
                         const std::vector<size_t>& ownDelimiter) {
    const int error = holding_->Held.Append(statements, ownDelimiter);
    if (error != 0)
        holding_.reset();
    return error;
}

std::optional<CXaKeptAside> CBinlogXaHolder::Prepare(const std::string& id, bool onePhase) {
    // Moved out before the reset, which would destroy the statements and the kept session state.
    CHold hold = std::move(*holding_);
    holding_.reset();
    if (onePhase) {
        released_ = std::move(hold.Held);
        return std::nullopt;
    }
    // An id already waiting is replaced: the later transaction's statements win.
    prepared_.insert_or_assign(id, std::move(hold.Held));
    return std::move(hold.Kept);
}

void CBinlogXaHolder::Drop(const std::string& id) {
    prepared_.erase(id);
}

bool CBinlogXaHolder::Release(const std::string& id) {
    const auto found = prepared_.find(id);
    if (found == prepared_.end())
        return false;
    released_ = std::move(found->second);
    prepared_.erase(found);
    return true;
}

void CBinlogXaHolder::CancelRelease() {
    released_.reset();
}

void CBinlogXaHolder::StartRelease(std::vector<std::string>& statements,
                                   std::vector<size_t>& ownDelimiter) {
    releaseTail_ = std::move(statements);
    releaseTailOwn_ = std::move(ownDelimiter);
    statements.clear();
    ownDelimiter.clear();
}

int CBinlogXaHolder::Next(std::vector<std::string>& statements, std::vector<size_t>& ownDelimiter) {
    // About this much text of held statements goes out at a time.
    constexpr size_t kReleaseBytes = 4 << 20;
    if (const int error = released_->Take(kReleaseBytes, statements, ownDelimiter); error != 0) {
        released_.reset();
        return error;
    }
    // The tail stays where it is while parts remain, and Releasing() stays true.
    if (!released_->Empty())
        return 0;
    released_.reset();
    // Tail positions count from the tail's own start, so they shift by what the vector already
    // holds: after 3 statements, position 0 becomes 3. This has to precede the insert, which
    // changes size().
    for (size_t at : releaseTailOwn_)
        ownDelimiter.push_back(statements.size() + at);
    statements.insert(statements.end(), std::make_move_iterator(releaseTail_.begin()),
                      std::make_move_iterator(releaseTail_.end()));
    releaseTail_.clear();
    releaseTailOwn_.clear();
    return 0;
}
