// XA transactions. The log holds a prepared XA transaction as its own group (MariaDB: a GTID
// event naming the XA id, the changes, the "XA END" query and the XA prepare event; MySQL: an
// "XA START" query instead of the GTID event) and, later, its end as an "XA COMMIT" or
// "XA ROLLBACK" query. Other sessions may commit in between. Replayed where the log has them,
// the XA statements would leave the one replaying session in the prepared state, where the
// server refuses every other transaction until the XA COMMIT. So the fragment holds the
// transaction's statements back and gives them, as XA START ... XA END, XA PREPARE and the
// XA COMMIT, where the transaction committed: what it changed became visible to other sessions
// only then, and its rows were locked until then.
//   - A transaction rolled back leaves nothing to replay.
//   - One that ended before the events read (prepared before the range) cannot be replayed:
//     its changes are not in the events (kBinlogCannotHold at its XA COMMIT).
//   - One still prepared where the reading stops cannot wait for a later fragment: the backup
//     reads on while the log has more, and fails (FinishStream) when it ends first, to read the
//     same events again next time.
#include <algorithm>

#include "engine/binlog/BinlogDecoder.h"
#include "engine/binlog/BinlogFormat.h"
#include "platform/AsciiCase.h"

using namespace binlog;

namespace {

std::string Hex(const unsigned char* bytes, size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

// Takes `word`, in any letter case and after blanks, from `text` at `at`; `at` moves past it
// only when it is there.
bool TakeWord(std::string_view text, size_t& at, std::string_view word) {
    size_t i = at;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
        ++i;
    if (text.size() - i < word.size() || !AsciiEqualsNoCase(text.substr(i, word.size()), word))
        return false;
    i += word.size();
    if (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n')
        return false;
    at = i;
    return true;
}

// The XA id of an XA statement's text from `at` on, as the server writes it (X'..',X'..',n),
// in upper case and without the blanks around it.
std::string XaIdText(std::string_view text, size_t at) {
    std::string id;
    for (size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != ';' && c != '\0')
            id += AsciiToUpperChar(c);
    }
    return id;
}

}  // namespace

int CBinlogDecoder::ParseXaId(uint32_t gtridLength, uint32_t bqualLength, uint64_t formatId,
                              std::string& id) {
    if (gtridLength > kXaIdMaximumPart || bqualLength > kXaIdMaximumPart ||
        !Need(uint64_t{gtridLength} + bqualLength))
        return Fail("XA id runs past the event");
    id = "X'" + Hex(Event_ + Cursor, gtridLength) + "',X'" +
         Hex(Event_ + Cursor + gtridLength, bqualLength) + "'," + std::to_string(formatId);
    Cursor += gtridLength + bqualLength;
    return kBinlogParsed;
}

int CBinlogDecoder::ParseXaPrepare() {
    uint64_t onePhase = 0, formatId = 0, gtrid = 0, bqual = 0;
    if (!ReadLE(1, onePhase) || !ReadLE(4, formatId) || !ReadLE(4, gtrid) || !ReadLE(4, bqual))
        return Fail("XA prepare event too short");
    PreparedOnePhase_ = onePhase != 0;
    return ParseXaId(static_cast<uint32_t>(gtrid), static_cast<uint32_t>(bqual), formatId,
                     PreparedXaId_);
}

void CBinlogDecoder::ForgetReplaySession() {
    ReplaySession_ = CReplaySession();
    Looked_.clear();
    ForceQuerySettings_ = true;
}

void CBinlogDecoder::BeginXaHold() {
    CXaHold hold;
    hold.Session = ReplaySession_;
    hold.Looked = Looked_;
    hold.ForceQuerySettings = ForceQuerySettings_;
    hold.Settings = QuerySettings();
    Holding_ = std::move(hold);
    // The held statements run later, after whatever comes in between.
    ForgetReplaySession();
}

void CBinlogDecoder::HoldXaStatements(std::vector<std::string>& statements) {
    CHeld& held = Holding_->Held;
    for (size_t at : OwnDelimiterStatements)
        held.OwnDelimiter.push_back(held.Statements.size() + at);
    held.Statements.insert(held.Statements.end(), std::make_move_iterator(statements.begin()),
                           std::make_move_iterator(statements.end()));
    statements.clear();
    OwnDelimiterStatements.clear();
    if (EventType != kXaPrepareEvent)
        return;
    if (PreparedOnePhase_) {
        // XA COMMIT ... ONE PHASE: the transaction ends here.
        statements = std::move(held.Statements);
        OwnDelimiterStatements = std::move(held.OwnDelimiter);
        Holding_.reset();
        return;
    }
    CXaHold hold = std::move(*Holding_);
    Holding_.reset();
    PreparedXa_[PreparedXaId_] = std::move(hold.Held);
    // The replaying session has not seen the held statements.
    ReplaySession_ = std::move(hold.Session);
    Looked_ = std::move(hold.Looked);
    ForceQuerySettings_ = hold.ForceQuerySettings;
    QuerySettings() = hold.Settings;
}

bool CBinlogDecoder::EndsPreparedXa() const {
    size_t at = 0;
    if (!TakeWord(Query, at, "XA"))
        return false;
    if (!TakeWord(Query, at, "COMMIT") && !TakeWord(Query, at, "ROLLBACK"))
        return false;
    // XA COMMIT ... ONE PHASE commits a transaction that was never prepared.
    const std::string rest = XaIdText(Query, at);
    return rest.size() < 8 || rest.compare(rest.size() - 8, 8, "ONEPHASE") != 0;
}

bool CBinlogDecoder::StartsXa() const {
    size_t at = 0;
    if (!TakeWord(Query, at, "XA"))
        return false;
    return TakeWord(Query, at, "START") || TakeWord(Query, at, "BEGIN");
}

int CBinlogDecoder::XaEndToSql(std::vector<std::string>& statements) {
    size_t at = 0;
    TakeWord(Query, at, "XA");
    const bool commit = TakeWord(Query, at, "COMMIT");
    if (!commit)
        TakeWord(Query, at, "ROLLBACK");
    // MariaDB names the transaction in the GTID event before the query.
    const std::string id = GtidCompletesXa_ ? GtidXa_ : XaIdText(Query, at);
    const auto found = PreparedXa_.find(id);
    if (found == PreparedXa_.end() && commit)
        return CannotHold("XA COMMIT " + id +
                          ": the XA transaction was prepared before the changes read, so they "
                          "do not hold what it changed");
    // A rolled back transaction changed nothing. What this query event carried is not set in
    // the replaying session, so the next query sets everything again.
    if (!commit) {
        if (found != PreparedXa_.end())
            PreparedXa_.erase(found);
        ForceQuerySettings_ = true;
        return kBinlogConverted;
    }
    CHeld held = std::move(found->second);
    PreparedXa_.erase(found);
    statements = std::move(held.Statements);
    OwnDelimiterStatements = std::move(held.OwnDelimiter);
    // The held statements have set what they needed in the replaying session.
    ForgetReplaySession();
    return QueryToSql(statements);
}

int CBinlogDecoder::FinishStream() {
    if (Holding_)
        return Fail("the binary log read ends inside an XA transaction");
    if (PreparedXa_.empty())
        return kBinlogConverted;
    // Not for good: once the transaction has ended, the same events convert.
    return Fail("the XA transaction " + PreparedXa_.begin()->first +
                " was prepared but had not ended (XA COMMIT or XA ROLLBACK) where the backup "
                "stopped reading the binary log: its changes are held back until it ends");
}
