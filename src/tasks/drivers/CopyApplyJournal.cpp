/*
 * Keeps a small text journal of how far a copy has applied a binary-log range, so that a later run
 * can tell what an interrupted one left. A run writes its state with Begin, then marks each commit
 * before and after through Committing and Committed. ReadCopyApplyJournal parses the same text
 * back, and WhatTheLastRunLeft weighs it against the chain and start position the caller gives.
 * The writer and the reader must agree on line order and on the tabs within a position.
 */
#include "tasks/drivers/CopyApplyJournal.h"

#include <filesystem>
#include <sstream>
#include <system_error>

#include "datafiles/DataFileRead.h"

namespace {

std::string PositionText(const CBinlogPosition& p) {
    return p.File + "\t" + std::to_string(p.Position) + "\t" + std::to_string(p.FileCreated) +
           "\t" + std::to_string(p.FileServerId);
}

// Reads a decimal number that fills `text`.
template <class T>
bool ReadNumber(const std::string& text, T& value) {
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    // The cast back finds values too large for a narrower T: 4294967296 would become 0 in 32 bits
    // and is refused.
    value = static_cast<T>(n);
    return static_cast<uint64_t>(value) == n;
}

bool ReadPosition(const std::string& text, CBinlogPosition& p) {
    std::istringstream in(text);
    std::string position, created, serverId;
    // An empty file name still reads, since its tab is there. The last field takes the rest of the
    // line, so a fifth field makes its number fail.
    if (!std::getline(in, p.File, '\t') || !std::getline(in, position, '\t') ||
        !std::getline(in, created, '\t') || !std::getline(in, serverId))
        return false;
    return ReadNumber(position, p.Position) && ReadNumber(created, p.FileCreated) &&
           ReadNumber(serverId, p.FileServerId);
}

// The value of the line `key` + " " at the start of `line`.
bool TakeValue(const std::string& line, const char* key, std::string& value) {
    const std::string prefix = std::string(key) + " ";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return false;
    value = line.substr(prefix.size());
    return true;
}

}  // namespace

// The closing "end" line lets the reader tell a whole journal from one cut short.
std::string JournalText(const CCopyApplyState& state) {
    return "chain " + std::to_string(state.Chain) + "\nfrom " + PositionText(state.From) +
           "\napplied " + PositionText(state.Applied) + "\ncommitting " +
           (state.Committing ? "1" : "0") + "\nend\n";
}

JournalRead ReadCopyApplyJournal(const std::string& path, CCopyApplyState& state) {
    std::error_code ec;
    // A failed check must not pass for a missing journal, which would mean that nothing was left.
    if (!std::filesystem::exists(path, ec))
        return ec ? JournalRead::kUnreadable : JournalRead::kNone;
    std::string bytes;
    if (ReadDataFile(path, bytes) != 0)
        return JournalRead::kUnreadable;
    std::istringstream in(bytes);
    std::string line, value, end;
    CCopyApplyState read;
    bool whole =
        std::getline(in, line) && TakeValue(line, "chain", value) && ReadNumber(value, read.Chain);
    whole = whole && std::getline(in, line) && TakeValue(line, "from", value) &&
            ReadPosition(value, read.From);
    whole = whole && std::getline(in, line) && TakeValue(line, "applied", value) &&
            ReadPosition(value, read.Applied);
    whole = whole && std::getline(in, line) && TakeValue(line, "committing", value) &&
            (value == "0" || value == "1");
    read.Committing = value == "1";
    whole = whole && std::getline(in, end) && end == "end";
    if (!whole)
        return JournalRead::kUnreadable;
    // The caller's state changes only after every line has parsed.
    state = read;
    return JournalRead::kRead;
}

void RemoveCopyApplyJournal(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

LastApply WhatTheLastRunLeft(JournalRead read, const CCopyApplyState& left, int64_t chain,
                             const CBinlogPosition& from) {
    if (read == JournalRead::kNone)
        return LastApply::kNothing;
    if (read == JournalRead::kUnreadable)
        return LastApply::kInDoubt;
    // The history moved on since (its run went through), or another chain began.
    if (left.Chain != chain || left.From != from)
        return LastApply::kNothing;
    // The mark was set but not cleared, so whether that commit took effect is unknown.
    if (left.Committing)
        return LastApply::kInDoubt;
    // With From at 100, Applied at 100 leaves nothing to take up, while Applied at 250 does.
    return left.Applied == left.From ? LastApply::kNothing : LastApply::kTakeUp;
}

int CCopyApplyJournal::Begin(const std::string& path, const CCopyApplyState& state) {
    state_ = state;
    state_.Committing = false;
    return file_.Create(path, JournalText(state_));
}

int CCopyApplyJournal::Committing() {
    state_.Committing = true;
    return file_.Write(JournalText(state_));
}

int CCopyApplyJournal::Committed(const CBinlogPosition& after) {
    // Without a position nothing is written, so a mark set by Committing stays and the next run
    // finds the journal in doubt.
    if (after.Empty())
        return 0;
    state_.Applied = after;
    state_.Committing = false;
    return file_.Write(JournalText(state_));
}
