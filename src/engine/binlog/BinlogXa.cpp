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
//   - One still prepared where the reading stops holds back only itself: the fragment holds
//     every other transaction, and the backup keeps where the held transaction's group begins
//     (CBinlogRange::Held). The next backup reads again from there, takes only the held
//     transactions' events up to where this one stopped (CatchUpEvent: the rest is in this
//     fragment already) and gives them where their XA COMMIT is, or drops them at XA ROLLBACK.
#include <algorithm>
#include <cstring>
#include <optional>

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
    RowVariablesSet_ = false;
    ForceQuerySettings_ = true;
}

CBinlogQuerySettings CBinlogDecoder::QuerySettings() const {
    return {Flags2Known, Flags2,   ForeignKeyChecks, SqlAutoIsNull,   UniqueChecks, Autocommit,
            SqlMode,     TimeZone, LcTimeNames,      CharsetDatabase, CharsetNames, AutoIncrement};
}

void CBinlogDecoder::SetQuerySettings(const CBinlogQuerySettings& settings) {
    Flags2Known = settings.Flags2Known;
    Flags2 = settings.Flags2;
    ForeignKeyChecks = settings.ForeignKeyChecks;
    SqlAutoIsNull = settings.SqlAutoIsNull;
    UniqueChecks = settings.UniqueChecks;
    Autocommit = settings.Autocommit;
    SqlMode = settings.SqlMode;
    TimeZone = settings.TimeZone;
    LcTimeNames = settings.LcTimeNames;
    CharsetDatabase = settings.CharsetDatabase;
    CharsetNames = settings.CharsetNames;
    AutoIncrement = settings.AutoIncrement;
}

void CBinlogDecoder::BeginXaHold() {
    Xa_.Begin({ReplaySession_, Looked_, ForceQuerySettings_, QuerySettings()});
    // The held statements run later, after whatever comes in between.
    ForgetReplaySession();
}

int CBinlogDecoder::HoldXaStatements(std::vector<std::string>& statements) {
    if (const int error = Xa_.Add(statements, OwnDelimiterStatements); error != 0) {
        return Fail("the statements of an XA transaction cannot be kept in a temporary file: " +
                    std::string(std::strerror(error)));
    }
    OwnDelimiterStatements.clear();
    if (EventType != kXaPrepareEvent)
        return kBinlogConverted;
    std::optional<CXaKeptAside> kept = Xa_.Prepare(PreparedXaId_, PreparedOnePhase_);
    if (!kept)
        return kBinlogConverted;  // XA COMMIT ... ONE PHASE: the transaction ends here.
    // The replaying session has not seen the held statements.
    ReplaySession_ = std::move(kept->Session);
    Looked_ = std::move(kept->Looked);
    ForceQuerySettings_ = kept->ForceQuerySettings;
    SetQuerySettings(kept->Settings);
    return kBinlogConverted;
}

int CBinlogDecoder::StartRelease(std::vector<std::string>& statements) {
    if (const int error = Xa_.StartRelease(statements, OwnDelimiterStatements); error != 0)
        return Fail(
            "the statements of an XA transaction cannot be read back from their "
            "temporary file: " +
            std::string(std::strerror(error)));
    return kBinlogConverted;
}

int CBinlogDecoder::FillRelease(std::vector<std::string>& statements) {
    if (const int error = Xa_.Next(statements, OwnDelimiterStatements); error != 0)
        return Fail(
            "the statements of an XA transaction cannot be read back from their "
            "temporary file: " +
            std::string(std::strerror(error)));
    return kBinlogConverted;
}

int CBinlogDecoder::ContinueEvent(std::vector<std::string>& statements,
                                  std::vector<uint32_t>& lengths) {
    statements.clear();
    lengths.clear();
    OwnDelimiterStatements.clear();
    ErrorText.clear();
    if (!Xa_.Releasing())
        return kBinlogConverted;
    const int rc = FillRelease(statements);
    for (const std::string& s : statements)
        lengths.push_back(static_cast<uint32_t>(s.size()));
    return rc;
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
    const std::string id = Xa_.GtidCompletesXa() ? Xa_.GtidXa() : XaIdText(Query, at);
    if (CatchingUp_) {
        // The previous backup gave it at this end already (or, prepared before the events
        // read again, before).
        Xa_.Drop(id);
        return kBinlogConverted;
    }
    // A rolled back transaction changed nothing. What this query event carried is not set in
    // the replaying session, so the next query sets everything again.
    if (!commit) {
        Xa_.Drop(id);
        ForceQuerySettings_ = true;
        return kBinlogConverted;
    }
    // The held statements go out before this query's (EventToSql, StartRelease).
    if (!Xa_.Release(id))
        return CannotHold("XA COMMIT " + id +
                          ": the XA transaction was prepared before the changes read, so they "
                          "do not hold what it changed");
    // The held statements have set what they needed in the replaying session.
    ForgetReplaySession();
    const int rc = QueryToSql(statements);
    if (rc != kBinlogConverted)
        Xa_.CancelRelease();
    return rc;
}

int CBinlogDecoder::FinishStream() {
    if (Xa_.Holding())
        return Fail("the binary log read ends inside an XA transaction");
    return kBinlogConverted;
}

int CBinlogDecoder::CatchUpEvent(MYSQL* connection, const unsigned char* event, uint32_t length) {
    CatchingUp_ = true;
    const int type = event != nullptr && length >= 5 ? event[binlog::kHeaderType] : -1;
    // What may begin or end an XA transaction is read whole, as are the events inside one;
    // the rest only keeps the decoder's tables and format. Nothing of it goes out: the
    // previous backup has it, and the held transactions keep theirs until their end.
    if (Xa_.Holding() || type == kQueryEvent || type == kQueryCompressedEvent ||
        type == kGtidEvent) {
        std::vector<std::string> statements;
        std::vector<uint32_t> lengths;
        int rc = EventToSql(statements, lengths, connection, event, length);
        while (rc == kBinlogConverted && MoreStatements())
            rc = ContinueEvent(statements, lengths);
        return rc < 0 ? rc : kBinlogConverted;
    }
    const int rc = TrackEvent(event, length);
    return rc < 0 ? rc : kBinlogConverted;
}

void CBinlogDecoder::EndCatchUp() {
    CatchingUp_ = false;
    // The statements converted while catching up went nowhere.
    ForgetReplaySession();
    InvalidateLookups();
}
