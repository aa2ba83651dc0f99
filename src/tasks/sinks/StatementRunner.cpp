#include "tasks/sinks/StatementRunner.h"

#include <mysqld_error.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "engine/session/FragmentReader.h"
#include "engine/session/FragmentStatements.h"
#include "engine/session/MySQLSession.h"
#include "engine/session/SqlQuoting.h"
#include "engine/sql/SqlScanner.h"
#include "platform/AsciiCase.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/sinks/FragmentAssembly.h"

namespace {

// Sent after a replayed row change of `rows` rows in place of ending the round trip there: it
// fails when the change did not match each of its rows once (EXP of 1000 is out of the range
// of a DOUBLE, an error in every mode on both families), so that the server runs nothing after
// it. An assignment, not a SELECT: the server answers it with an OK, not a result set, and
// prepares no subquery; each one costs it about a third of the SELECT of a two-row subquery,
// and a fragment of small transactions has one for each of its UPDATEs and DELETEs. DO would
// be cheaper still, but MariaDB's DO only lists the error among the warnings and goes on.
std::string ProbeText(uint64_t rows) {
    return "SET @WEXLARPROBE = EXP(IF(ROW_COUNT() = " + std::to_string(rows) + ", 0, 1000))";
}

}  // namespace

CStatementRunner::CStatementRunner(CMySQLSession& session, CLogRecord* record,
                                   std::string* errorText, bool continueOnError, int32_t delayMs,
                                   std::function<bool()> stopRequested)
    : session_(session),
      delayMs_(delayMs),
      reporter_(session, record, errorText, continueOnError, std::move(stopRequested)),
      tables_(session),
      values_(session) {}

CStatementRunner::~CStatementRunner() {
    DrainPending();
}

int CStatementRunner::Add(std::string statement) {
    if (Ended != kScriptDone)
        return Ended;
    // A fragment's check that a row change found its rows is for the mariadb client: this
    // session counts them itself and says which rows it missed (Checked).
    if (!ClientScript && IsFragmentRowCountCheck(statement))
        return kScriptDone;
    // The bytes of a file that a fragment's LOAD DATA loads stay on the client; once the
    // statement has run, they are let go.
    if (CLoadDataFiles* files = session_.Connector.LoadData; files != nullptr) {
        switch (files->Take(statement)) {
            case CLoadDataFiles::Taken::kKept:
                return kScriptDone;
            case CLoadDataFiles::Taken::kRelease:
                if (const int rc = Flush(); rc != kScriptDone)
                    return rc;
                files->Release(statement);
                return kScriptDone;
            case CLoadDataFiles::Taken::kNone:
                break;
        }
    }
    input_.push_back({std::move(statement), false});
    return Pump(false);
}

int CStatementRunner::Flush() {
    if (Ended != kScriptDone)
        return Ended;
    return Pump(true);
}

int CStatementRunner::Finish() {
    const int rc = Flush();
    if (multiOn_ && !session_.ConnectionLost())
        session_.SetMultiStatements(false);
    multiOn_ = false;
    return rc;
}

// ---- Taking statements in order

int CStatementRunner::Pump(bool force) {
    for (;;) {
        if (input_.empty()) {
            if (!force || (queue_.empty() && !pending_))
                return kScriptDone;
            if (const int rc = SendQueue(); rc != kScriptDone)
                return rc;
            continue;
        }
        CTaken next;
        next.Text = std::move(input_.front().Text);
        next.Unjoined = input_.front().Unjoined;
        input_.pop_front();
        if (const int rc = Take(next); rc != kScriptDone)
            return rc;
    }
}

int CStatementRunner::Take(CTaken& s) {
    if (SkippedOutsideDatabase(s.Text))
        return kScriptDone;
    if (std::string ranInPlace; s.Text == kFragmentExecute && sql_.TakeRanInPlace(ranInPlace)) {
        // The server never prepared what the EXECUTE before ran in its place: it does now.
        input_.push_front({std::move(s.Text), s.Unjoined});
        input_.push_front({std::string(kFragmentPrepareFrom) + HexLiteral(ranInPlace), false});
        return kScriptDone;
    }
    if (!limitRead_ && delayMs_ == 0 && !ReadPacketLimit())
        noMultiStatements_ = true;
    switch (Weigh(s)) {
        case Weighed::kReady:
            break;
        case Weighed::kSendFirst:
            return SendFirst(s);
        case Weighed::kStopped:
            return End(kScriptCancelled);
    }
    if (JoinLastUnit(s))
        return kScriptDone;  // sent once the statement after it is known
    if (!s.Joinable && !queue_.empty() && queue_.back().Parts.size() > 1 && !queue_.back().Fused &&
        ReadsLastStatement(s.Text))
        SplitLastUnit();
    // What is queued or on its way goes first; its failure may put statements back before
    // this one. The PREPARE that makes one unit with the assembly before it, and the EXECUTE
    // that the assembled statement runs in place of, complete that unit: sent without them, the
    // server would assemble and prepare it itself.
    if ((!queue_.empty() && (!s.Batch || (queuedBytes_ + s.Text.size() + 1 > PacketLimit &&
                                          !FusesWithLast(s) && !RunsInPlace(s)))) ||
        (queue_.empty() && pending_ && !s.Batch))
        return SendFirst(s);
    if (reporter_.StopRequested())
        return End(kScriptCancelled);
    return Queue(s);
}

CStatementRunner::Weighed CStatementRunner::Weigh(CTaken& s) {
    bool joinable = delayMs_ == 0 && !noMultiStatements_ && s.Text.size() <= PacketLimit &&
                    !s.Unjoined && SplitInsertRows(s.Text, s.Rows);
    // A table is looked up once a second INSERT into it comes: the rows of a table of one
    // INSERT have nothing to join, and a lookup waits for the round trips before it.
    const bool second = joinable && s.Rows.Head == previousHead_;
    previousHead_ = joinable ? s.Rows.Head : std::string_view();
    const bool known = joinable && tables_.InsertTableKnown(s.Rows.Database, s.Rows.Table);
    if (joinable && !known && !second) {
        joinable = false;
    } else if (joinable && !known) {
        if (const Weighed looked = LookUpInsertTable(s.Rows); looked != Weighed::kReady)
            return looked;
    }
    s.Joinable = joinable && tables_.InsertTableJoinable() &&
                 RowsOfLiterals(s.Rows.Rows, tables_.ExplicitField());
    // Rows of literals hold no ';' or comment outside their quotes: no need to read them
    // again for the shape.
    if (s.Joinable) {
        s.Shape.SingleResult = true;
        s.Shape.PlainChange = true;
    } else {
        s.Shape = ShapeOfStatement(s.Text);
    }
    s.Batch = s.Joinable || Batchable(s.Text, s.Shape);
    if (IsFragmentAssembly(s.Text)) {
        assembled_.clear();
        FuseAnswer answer = s.Batch && !s.Unjoined ? FusesWithPrepare(s.Text) : kKeepApart;
        if (answer == kFuse && !AssembleHere(s.Text))
            answer = kSettleFirst;
        if (answer == kSettleFirst)
            return Weighed::kSendFirst;
        assemblyFuses_ = answer == kFuse;
        return WeighAssembledInsert(s.Text);
    }
    // Between the row statements of one rows event stand only their guards, PREPAREs and
    // EXECUTEs, and the USE of each event's table.
    if (s.Text != kFragmentPrepare && s.Text != kFragmentExecute &&
        !AsciiEqualsNoCase(StatementKeyword(s.Text), "USE"))
        previousAssembledHead_.clear();
    return Weighed::kReady;
}

CStatementRunner::Weighed CStatementRunner::WeighAssembledInsert(std::string_view assembly) {
    CInsertRows rows;
    if (assembled_.empty() || !SplitInsertRows(assembled_, rows)) {
        if (!IsFragmentGuard(assembly))
            previousAssembledHead_.clear();
        return Weighed::kReady;
    }
    // As for a backup's INSERTs, the table is looked up once a second row statement into it
    // comes, as the statements before it leave it.
    const bool second = rows.Head == previousAssembledHead_;
    previousAssembledHead_ = rows.Head;
    if (!second || tables_.InsertTableKnown(rows.Database, rows.Table))
        return Weighed::kReady;
    return LookUpInsertTable(rows);
}

CStatementRunner::Weighed CStatementRunner::LookUpInsertTable(const CInsertRows& rows) {
    // The table is looked up as the statements before this one leave it.
    if (!queue_.empty() || pending_)
        return Weighed::kSendFirst;
    if (reporter_.StopRequested())
        return Weighed::kStopped;
    tables_.LookUpInsertTable(rows.Database, rows.Table);
    return Weighed::kReady;
}

bool CStatementRunner::JoinLastUnit(CTaken& s) {
    if (!s.Joinable || queue_.empty() || queue_.back().Fused || queue_.back().Head != s.Rows.Head ||
        queue_.back().Text.size() + s.Rows.Rows.size() + 1 > PacketLimit ||
        queuedBytes_ + s.Rows.Rows.size() + 1 > PacketLimit)
        return false;
    Follow(s.Text, false, false);  // rows of literals: one statement
    CQueued& last = queue_.back();
    if (last.Parts.empty())
        last.Parts.push_back(last.Text);
    last.Text += ',';
    last.Text.append(s.Rows.Rows);
    queuedBytes_ += s.Rows.Rows.size() + 1;
    last.Parts.push_back(std::move(s.Text));
    return true;
}

int CStatementRunner::SendFirst(CTaken& s) {
    input_.push_front({std::move(s.Text), s.Unjoined});
    return SendQueue();
}

int CStatementRunner::Queue(CTaken& s) {
    const bool rowChange = s.Text == kFragmentExecute && sql_.SqlRowChange();
    const bool elide = s.Batch && Elidable(s.Text);
    const bool fuse = FusesWithLast(s);
    const bool inPlace = RunsInPlace(s);
    Follow(s.Text, inPlace, s.Shape.OwnSemicolon, elide);
    if (fuse) {
        FuseWithAssembly(std::move(s.Text));
        return kScriptDone;
    }
    if (!s.Batch) {
        const bool several = s.Shape.OwnSemicolon && ClientScript;
        if (several && !multiOn_ && session_.SetMultiStatements(true) == kSessionOk)
            multiOn_ = true;
        return End(RunAlone(s.Text, s.Shape.OwnSemicolon && !several));
    }
    if (inPlace) {
        // The assembled statement runs in place of the PREPARE and this EXECUTE.
        CQueued& last = queue_.back();
        sql_.RanInPlace(last.Text);
        last.Parts.push_back(std::move(s.Text));
        JoinAssembledInsert();
    } else {
        QueueUnit(s, elide);
    }
    // A row change that found no row stops the run before anything after it has run: the
    // round trip ends with it, or, where the session counts the rows a change finds, the
    // probe after it stops the server.
    if (rowChange && !reporter_.ContinueOnError() && session_.Connector.FoundRows != 0) {
        probeDue_ = true;
        probeRows_ = sql_.SqlRows();
    } else if ((rowChange && !reporter_.ContinueOnError()) || queuedBytes_ >= PacketLimit) {
        return SendQueue();
    }
    return kScriptDone;
}

bool CStatementRunner::FusesWithLast(const CTaken& s) const {
    return s.Batch && !s.Unjoined && assemblyFuses_ && s.Text == kFragmentPrepare &&
           !queue_.empty() && !queue_.back().Elided && queue_.back().Parts.empty() &&
           IsFragmentAssembly(queue_.back().Text);
}

bool CStatementRunner::RunsInPlace(const CTaken& s) const {
    return s.Batch && s.Text == kFragmentExecute && !queue_.empty() && queue_.back().Direct &&
           queue_.back().Parts.size() == 2;
}

void CStatementRunner::JoinAssembledInsert() {
    CQueued& last = queue_.back();
    CInsertRows rows;
    if (!SplitInsertRows(last.Text, rows) || !tables_.InsertTableKnown(rows.Database, rows.Table) ||
        !tables_.InsertTableJoinable() || !RowsOfLiterals(rows.Rows, tables_.ExplicitField()))
        return;
    // Its rows may join, and later rows may join it. (The first row statement of a table not
    // yet looked up has gone to the server by the time the lookup is made.)
    last.Head = std::string(rows.Head);
    // The row statement before it, behind the guards left out between them.
    size_t before = queue_.size() - 1;
    while (before > 0 && queue_[before - 1].Elided && !queue_[before - 1].Internal)
        --before;
    if (before == 0)
        return;
    CQueued& joined = queue_[before - 1];
    if (!joined.Fused || joined.Head != rows.Head ||
        joined.Text.size() + rows.Rows.size() + 1 > PacketLimit)
        return;
    // Its rows join that statement's; its parts (and the guards) go again one by one where
    // the joined statement fails.
    joined.Text += ',';
    joined.Text.append(rows.Rows);
    queuedBytes_ -= last.Text.size() - rows.Rows.size();
    for (size_t i = before; i < queue_.size(); ++i) {
        if (queue_[i].Parts.empty()) {
            joined.Parts.push_back(std::move(queue_[i].Text));
            continue;
        }
        for (std::string& part : queue_[i].Parts)
            joined.Parts.push_back(std::move(part));
    }
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(before), queue_.end());
}

void CStatementRunner::FuseWithAssembly(std::string statement) {
    // @sql keeps what it held before the assembly.
    CQueued& last = queue_.back();
    last.Direct = !last.Assembled.empty();
    std::string text = last.Direct ? std::move(last.Assembled) : PrepareFromAssembly(last.Text);
    queuedBytes_ += text.size() - last.Text.size();
    // A statement in place keeps its assembly beside it: counted, so that a packet's units
    // hold no more than the packet's limit.
    if (last.Direct)
        queuedBytes_ += last.Text.size();
    last.Parts.push_back(std::move(last.Text));
    last.Parts.push_back(std::move(statement));
    last.Text = std::move(text);
    last.Fused = true;
    // The expression the assembly gives @sql: CONCAT(...).
    sql_.PreparedFromExpression("CONCAT(" +
                                std::string(FragmentAssemblyArguments(last.Parts.front())));
    assemblyFuses_ = false;
}

void CStatementRunner::QueueUnit(CTaken& s, bool elide) {
    if (probeDue_)
        QueueProbe();
    queuedBytes_ += s.Text.size() + 1;
    CQueued unit;
    unit.Head = s.Joinable ? s.Rows.Head : std::string_view();
    unit.LineComment = s.Shape.EndsInLineComment;
    unit.Plain = s.Shape.PlainChange;
    unit.Elided = elide;
    if (s.Text == kFragmentExecute)
        unit.PreparedFrom = sql_.PreparedFrom();
    if (assemblyFuses_ && IsFragmentAssembly(s.Text))
        unit.Assembled = std::move(assembled_);
    unit.Text = std::move(s.Text);
    queue_.push_back(std::move(unit));
}

bool CStatementRunner::SkippedOutsideDatabase(const std::string& statement) {
    if (!failedUse_.LeavesOut(statement))
        return false;
    reporter_.LeftOutAfterFailedUse(statement);
    return true;
}

void CStatementRunner::Follow(std::string_view statement, bool ranInPlace, bool several,
                              bool elided) {
    // A statement left out changes no value; what it would set, the session holds.
    if (!elided) {
        values_.Follow(statement, ranInPlace);
        // An assembly that goes with its PREPARE only reads, of a table without triggers.
        lookups_.Follow(statement, sql_.PreparedSingle(),
                        assemblyFuses_ && IsFragmentAssembly(statement));
    }
    transactions_.Follow(statement);
    const bool rowStatement = statement == kFragmentExecute && sql_.PreparedSingle();
    sessionState_.Follow(statement, rowStatement, several);
    tables_.Follow(statement, sql_.PreparedSingle());
    sql_.Follow(statement);
}

bool CStatementRunner::Batchable(std::string_view statement, const CStatementShape& shape) const {
    if (delayMs_ > 0 || noMultiStatements_ || shape.OwnSemicolon || statement.size() > PacketLimit)
        return false;
    if (statement.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return false;  // the server answers an empty statement with an error of its own
    if (statement == kFragmentExecute)
        return sql_.PreparedSingle();
    return shape.SingleResult;
}

bool CStatementRunner::Elidable(std::string_view statement) const {
    return (sql_.GuardHeld() && IsFragmentGuard(statement)) ||
           sessionState_.ChangesNothing(statement) || lookups_.Repeats(statement);
}

CStatementRunner::FuseAnswer CStatementRunner::FusesWithPrepare(std::string_view statement) {
    std::string database, table;
    if (!session_.PreparesFromExpressions() || !AssemblyOnlyReads(statement) ||
        !ReadFragmentRowTable(statement, database, table))
        return kKeepApart;
    const CDestinationTables::TableKind* known = tables_.KnownTriggers(database, table);
    if (known == nullptr) {
        // The table is looked up as the statements before this one leave it.
        if (!queue_.empty() || pending_)
            return kSettleFirst;
    }
    const CDestinationTables::TableKind kind =
        known != nullptr ? *known : tables_.LookUpTriggers(database, table);
    inPlaceTable_ = kind == CDestinationTables::kTriggerFreeTransactional;
    return kind != CDestinationTables::kHasTriggers ? kFuse : kKeepApart;
}

bool CStatementRunner::AssembleHere(std::string_view statement) {
    if (!inPlaceTable_) {
        assembled_.clear();
        return true;
    }
    return values_.Assemble(statement, queue_.empty() && !pending_, assembled_);
}

bool CStatementRunner::ReadPacketLimit() {
    if (limitRead_)
        return true;
    limitRead_ = true;
    // The server closes the connection on a packet above its max_allowed_packet: a packet of
    // several statements stays well below it.
    std::string value;
    if (session_.QuerySingleValue("SELECT @@max_allowed_packet", value) != kSessionOk)
        return false;
    const uint64_t serverLimit = std::strtoull(value.c_str(), nullptr, 10);
    PacketLimit = std::min<uint64_t>(PacketLimit, serverLimit / 2);
    return PacketLimit > 0;
}

// ---- Round trips

int CStatementRunner::SendQueue() {
    // The packet before goes first: its failure puts what is queued back behind its rest.
    if (const int rc = Settle(); rc != kScriptDone || queue_.empty())
        return rc;
    CInFlight o;
    o.Units = std::move(queue_);
    queue_.clear();
    probeDue_ = false;
    queuedBytes_ = 0;
    for (CQueued& unit : o.Units) {
        if (unit.Direct && unit.Parts.size() == 2) {
            // Its EXECUTE has not come yet: the unit prepares.
            unit.Text = PrepareFromAssembly(unit.Parts.front());
            unit.Direct = false;
        }
    }
    for (size_t i = 0; i < o.Units.size(); ++i) {
        if (!o.Units[i].Elided)
            o.Sent.push_back(i);
    }
    if (o.Sent.empty())
        return kScriptDone;
    if (o.Units.size() == 1 && o.Units[0].Parts.empty())
        return End(RunAlone(o.Units[0].Text, false));
    if (!multiOn_) {
        if (session_.SetMultiStatements(true) != kSessionOk) {
            // No multi-statement mode: each runs alone.
            PutBack(o.Units, 0);
            noMultiStatements_ = true;
            return kScriptDone;
        }
        multiOn_ = true;
    }
    o.Wrap = transactions_.OwnCommits() && !noWrap_ &&
             std::all_of(o.Sent.begin(), o.Sent.end(), [&](size_t i) { return o.Units[i].Plain; });
    o.First = o.Wrap ? 1 : 0;
    o.Total = o.Sent.size() + (o.Wrap ? 3 : 0);
    packet_.clear();
    if (o.Wrap) {
        packet_ += kPacketAutocommitOff;
        packet_ += ';';
    }
    for (size_t k = 0; k < o.Sent.size(); ++k) {
        if (k > 0)
            packet_ += ';';
        const CQueued& unit = o.Units[o.Sent[k]];
        packet_ += unit.Text;
        if (unit.LineComment)
            packet_ += '\n';
    }
    if (o.Wrap) {
        packet_ += ';';
        packet_ += kPacketCommit;
        packet_ += ';';
        packet_ += kPacketAutocommitOn;
    }
    // The results are read when the next packet is ready, or before anything else runs.
    session_.SendBatch(packet_);
    inFlight_ = std::move(o);
    pending_ = true;
    return kScriptDone;
}

int CStatementRunner::Settle() {
    if (!pending_)
        return kScriptDone;
    pending_ = false;
    CInFlight o = std::move(inFlight_);
    inFlight_ = CInFlight{};
    int checkedRc = kScriptDone;
    bool failed = false;
    const size_t ran = session_.ReadBatch(o.Total, failed, [&](size_t i) {
        if (i >= o.First && i - o.First < o.Sent.size() && checkedRc == kScriptDone)
            checkedRc = CheckedUnit(o.Units[o.Sent[i - o.First]]);
    });
    if (checkedRc != kScriptDone)
        return End(checkedRc);
    if (ran == o.Total)
        return kScriptDone;
    // What was queued meanwhile runs after what goes again of this packet.
    ReturnQueued();
    if (o.Wrap && ran == 0) {
        // The transaction did not open: the statements go again, each committing itself.
        noWrap_ = true;
        PutBack(o.Units, 0);
        return kScriptDone;
    }
    if (o.Wrap && ran >= o.Total - 2) {
        // The packet's changes are undone (COMMIT failed), or the session would go on without
        // committing each statement.
        const int rc = Failed(ran == o.Total - 2 ? kPacketCommit : kPacketAutocommitOn);
        return End(rc == kScriptDone ? kScriptStatementFailed : rc);
    }
    const size_t at = o.Sent[ran - o.First];  // the statement that failed or gave no result
    const std::string& text = o.Units[at].Text;
    if (o.Units[at].Internal) {
        // The probe failed with no row change found missing: nothing is wrong with the
        // script's statements; what follows goes again.
        if (reporter_.StopRequested())
            return End(kScriptCancelled);
        if (session_.ConnectionLost())
            return End(Failed(std::string(kFragmentExecute)));
        PutBack(o.Units, at + 1);
        return kScriptDone;
    }
    const bool undone = failed && o.Wrap && UndoesTransaction(session_.GetErrorNumber());
    if (!o.Units[at].Parts.empty() && !undone)
        return JoinedUnitFailed(o.Units, at, o.Wrap);
    if (undone) {
        const int rc = Failed(text, o.Units[at].PreparedFrom);
        if (rc == kScriptDone || rc == kScriptStatementFailed)
            session_.Execute(kPacketAutocommitOn);
        return End(rc == kScriptDone ? kScriptStatementFailed : rc);
    }
    // A parse error's text quotes what follows it, which in a packet would be the next
    // statements: the statement alone gives the server's own text (it ran nothing). So does
    // a statement that gave no result.
    const bool again = !failed || (session_.GetErrorNumber() == ER_PARSE_ERROR &&
                                   ran - o.First + 1 < o.Sent.size() && !session_.ConnectionLost());
    int rc = kScriptDone;
    if (!again) {
        rc = reporter_.Checked(text);
        if (rc == kScriptDone)
            rc = Failed(text, o.Units[at].PreparedFrom);
    }
    // What ran before it is committed, as each statement would have been.
    if (o.Wrap && (rc == kScriptDone || rc == kScriptStatementFailed)) {
        if (const int committed = CommitAfterFailure(); committed != kScriptDone)
            return End(committed);
    }
    if (rc == kScriptDone && again)
        rc = RunAlone(text, false);
    if (End(rc) != kScriptDone)
        return rc;
    // The rest goes again, in order, ahead of what came after it; what @sql holds after a
    // failure is not known.
    sql_.ForgetSql();
    PutBack(o.Units, at + 1);
    return kScriptDone;
}

int CStatementRunner::JoinedUnitFailed(std::vector<CQueued>& units, size_t at, bool wrap) {
    if (reporter_.StopRequested())
        return End(kScriptCancelled);
    // Nothing of the unit is done: its first statement is the one that did not complete.
    if (session_.ConnectionLost())
        return End(Failed(units[at].Parts.front()));
    // The server undid the joined statement as a whole (a fused PREPARE ran nothing but its
    // reads): its statements run again one by one, so that the one that fails is reported as
    // it would have been.
    ForgetWhatStatementsLeft();
    if (wrap) {
        if (const int committed = CommitAfterFailure(); committed != kScriptDone)
            return End(committed);
    }
    sql_.ForgetSql();
    std::vector<std::string> parts = std::move(units[at].Parts);
    PutBack(units, at + 1);
    for (size_t k = parts.size(); k-- > 0;)
        input_.push_front({std::move(parts[k]), true});
    return kScriptDone;
}

void CStatementRunner::ReturnQueued() {
    std::vector<CQueued> units = std::move(queue_);
    queue_.clear();
    queuedBytes_ = 0;
    PutBack(units, 0);
}

void CStatementRunner::PutBack(std::vector<CQueued>& units, size_t from) {
    // What the queue's statements were to leave is not what the server holds.
    ForgetWhatStatementsLeft();
    sql_.ForgetPreparedFrom();
    probeDue_ = false;
    for (size_t i = units.size(); i-- > from;) {
        CQueued& unit = units[i];
        if (unit.Internal)
            continue;  // made again if needed
        if (unit.Parts.empty()) {
            input_.push_front({std::move(unit.Text), false});
            continue;
        }
        for (size_t k = unit.Parts.size(); k-- > 0;)
            input_.push_front({std::move(unit.Parts[k]), false});
    }
}

void CStatementRunner::QueueProbe() {
    probeDue_ = false;
    CQueued probe;
    probe.Text = ProbeText(probeRows_);
    queuedBytes_ += probe.Text.size() + 1;
    probe.Internal = true;
    queue_.push_back(std::move(probe));
}

void CStatementRunner::SplitLastUnit() {
    std::vector<std::string> parts = std::move(queue_.back().Parts);
    queuedBytes_ -= queue_.back().Text.size() + 1;
    queue_.pop_back();
    for (std::string& part : parts) {
        queuedBytes_ += part.size() + 1;
        CQueued unit;
        unit.Text = std::move(part);
        unit.Plain = true;
        queue_.push_back(std::move(unit));
    }
}

int CStatementRunner::CommitAfterFailure() {
    for (const char* statement : {kPacketCommit, kPacketAutocommitOn}) {
        if (session_.Execute(statement) != kSessionOk) {
            // What ran before the failed statement may be gone with the transaction.
            const int rc = Failed(statement);
            return rc == kScriptDone ? kScriptStatementFailed : rc;
        }
    }
    return kScriptDone;
}

int CStatementRunner::RunAlone(const std::string& statement, bool multiStatementsOff) {
    if (multiStatementsOff && multiOn_) {
        session_.SetMultiStatements(false);
        multiOn_ = false;
    }
    const bool failed = session_.Execute(statement) != kSessionOk;
    int rc = reporter_.Checked(statement);
    if (rc == kScriptDone && failed)
        rc = Failed(statement, sql_.PreparedFrom());
    SleepStatementDelay(delayMs_);
    return rc;
}

void CStatementRunner::DrainPending() {
    if (!pending_)
        return;
    // The session must not be left with results to read.
    bool failed = false;
    session_.ReadBatch(inFlight_.Total, failed, [](size_t) {});
    pending_ = false;
    inFlight_ = CInFlight{};
}

int CStatementRunner::End(int rc) {
    if (rc != kScriptDone) {
        DrainPending();
        Ended = rc;
        queue_.clear();
        probeDue_ = false;
        queuedBytes_ = 0;
        input_.clear();
    }
    return rc;
}

// ---- Checks and failures

int CStatementRunner::Failed(const std::string& statement, const std::string& preparedFrom) {
    // What a failed statement left is not known: nothing after it is left out on its account.
    ForgetWhatStatementsLeft();
    if (reporter_.StopRequested())
        return kScriptCancelled;  // the stop cut the statement
    // The session stays in the database it was in: what follows, up to the next USE, is not
    // for that one (SkippedOutsideDatabase).
    failedUse_.Failed(statement);
    return reporter_.Failed(statement, preparedFrom);
}

void CStatementRunner::ForgetWhatStatementsLeft() {
    sql_.ForgetGuard();
    sessionState_.Forget();
    lookups_.Forget();
}

int CStatementRunner::CheckedUnit(const CQueued& unit) {
    if (!unit.Fused)
        return reporter_.Checked(unit.Text);
    for (const std::string& part : unit.Parts) {
        if (const int rc = reporter_.Checked(part); rc != kScriptDone)
            return rc;
    }
    return kScriptDone;
}
