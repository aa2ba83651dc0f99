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

void CBinlogDecoder::ForgetReplaySession() {
    Session_.Forget();
    Lookups_.Forget();
    Bulk_.ForgetRowVariables();
}

void CBinlogDecoder::BeginXaHold() {
    Xa_.Begin({Session_.Told(), Lookups_.Looked(), Session_.ForcesNextQuery(), Parser_.Settings()});
    // The held statements run later, after whatever comes in between.
    ForgetReplaySession();
}

int CBinlogDecoder::HoldXaStatements(std::vector<std::string>& statements) {
    if (const int error = Xa_.Add(statements, OwnDelimiter_); error != 0) {
        return Fail("the statements of an XA transaction cannot be kept in a temporary file: " +
                    std::string(std::strerror(error)));
    }
    OwnDelimiter_.clear();
    if (Parser_.Type() != kXaPrepareEvent)
        return kBinlogConverted;
    std::optional<CXaKeptAside> kept =
        Xa_.Prepare(Parser_.PreparedXaId(), Parser_.PreparedOnePhase());
    if (!kept)
        return kBinlogConverted;  // XA COMMIT ... ONE PHASE: the transaction ends here.
    // The replaying session has not seen the held statements.
    Session_.Restore(std::move(kept->Session), kept->ForceQuerySettings);
    Lookups_.Restore(std::move(kept->Looked));
    Parser_.RestoreSettings(kept->Settings);
    return kBinlogConverted;
}

int CBinlogDecoder::StartRelease(std::vector<std::string>& statements) {
    Xa_.StartRelease(statements, OwnDelimiter_);
    return FillRelease(statements);
}

int CBinlogDecoder::FillRelease(std::vector<std::string>& statements) {
    if (const int error = Xa_.Next(statements, OwnDelimiter_); error != 0)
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
    OwnDelimiter_.clear();
    ErrorText_.clear();
    if (!Xa_.Releasing())
        return kBinlogConverted;
    const int rc = FillRelease(statements);
    for (const std::string& s : statements)
        lengths.push_back(static_cast<uint32_t>(s.size()));
    return rc;
}

bool CBinlogDecoder::EndsPreparedXa() const {
    size_t at = 0;
    if (!TakeWord(Parser_.Query(), at, "XA"))
        return false;
    if (!TakeWord(Parser_.Query(), at, "COMMIT") && !TakeWord(Parser_.Query(), at, "ROLLBACK"))
        return false;
    // XA COMMIT ... ONE PHASE commits a transaction that was never prepared.
    const std::string rest = XaIdText(Parser_.Query(), at);
    return rest.size() < 8 || rest.compare(rest.size() - 8, 8, "ONEPHASE") != 0;
}

bool CBinlogDecoder::StartsXa() const {
    size_t at = 0;
    if (!TakeWord(Parser_.Query(), at, "XA"))
        return false;
    return TakeWord(Parser_.Query(), at, "START") || TakeWord(Parser_.Query(), at, "BEGIN");
}

int CBinlogDecoder::XaEndToSql(std::vector<std::string>& statements) {
    size_t at = 0;
    TakeWord(Parser_.Query(), at, "XA");
    const bool commit = TakeWord(Parser_.Query(), at, "COMMIT");
    if (!commit)
        TakeWord(Parser_.Query(), at, "ROLLBACK");
    // MariaDB names the transaction in the GTID event before the query.
    const std::string id =
        Parser_.GtidCompletesXa() ? Parser_.GtidXa() : XaIdText(Parser_.Query(), at);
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
        Session_.ForceNextQuery();
        return kBinlogConverted;
    }
    // The held statements go out before this query's (EventToSql, StartRelease).
    if (!Xa_.Release(id))
        return CannotHold("XA COMMIT " + id +
                          ": the XA transaction was prepared before the changes read, so they "
                          "do not hold what it changed");
    // The held statements have set what they needed in the replaying session.
    ForgetReplaySession();
    const int rc = QueryToSql(statements, Parser_.Query());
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
