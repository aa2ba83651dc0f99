#include "tasks/drivers/CopyDrivers.h"

#include <cstdio>
#include <ctime>
#include <random>
#include <tuple>
#include <type_traits>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFileRead.h"
#include "engine/session/MySQLSession.h"
#include "model/FileHelpers.h"
#include "model/OptionRecords.h"
#include "model/TextHelpers.h"
#include "model/TimeHelpers.h"
#include "platform/TestHold.h"
#include "tasks/drivers/BackupChain.h"
#include "tasks/drivers/CopyApplyJournal.h"
#include "tasks/drivers/CopyMissingObjects.h"
#include "tasks/drivers/CopyTemporaryTables.h"
#include "tasks/drivers/DriverRun.h"
#include "tasks/drivers/RowApplierCheck.h"
#include "tasks/drivers/RunFailure.h"
#include "tasks/drivers/RunSelection.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskLog.h"
#include "tasks/sinks/BackupToFileSink.h"
#include "tasks/sinks/DatabaseSinks.h"

namespace {

constexpr const char* kNoDestinationDatabase = "No destination database was chosen!";
constexpr const char* kCopyOntoItself = "The destination database is the source database: \"%s\"!";
constexpr const char* kHistoryNotWritten = "Failed to write the backup history: %s";
// What a run that ended half-way through its fragment applied, and what the next run makes of
// it.
constexpr const char* kAppliedUpTo =
    "Applied the binary log up to %s at %s; the next run takes up from there.";
constexpr const char* kTakesUp =
    "The last run ended before it was through, having applied the binary log up to %s at %s: "
    "this run takes up where it left off.";
constexpr const char* kCommitInDoubt =
    "The last run ended while the destination committed a transaction of the binary log after "
    "%s at %s, and whether it did cannot be told: the run starts a new chain with a full "
    "backup.";
constexpr const char* kJournalUnreadable =
    "What the last run applied cannot be read (%s): the run starts a new chain with a full "
    "backup.";

bool IsRestoreType(int32_t type) {
    return type == kTaskRestoreFromServer || type == kTaskRestoreFromDatabase;
}

bool RenamesDatabase(int32_t type) {
    return type == kTaskBackupToDatabase || type == kTaskRestoreFromDatabase;
}

// The first database of the selection that is to be copied (the engine copies every database
// not marked "not selected"); null when none is.
const CDatabaseItem* FirstSelectedDatabase(const CBackupObjectsBlock& objects) {
    for (const CDatabaseItem& db : objects.arrDatabase) {
        if (db.SelectState != kSelectNone)
            return &db;
    }
    return nullptr;
}

// Results of SameServer.
constexpr int kSameServer = 1;
constexpr int kOtherServer = 0;
constexpr int kServerUnknown = -1;  // a statement failed

// Whether two open sessions reach the same server: a lock taken by one is seen in use by the
// other only there.
int SameServer(CMySQLSession& source, CMySQLSession& destination) {
    std::random_device random;
    char name[48];
    std::snprintf(name, sizeof name, "brisklyn-copy-%08x%08x", random(), random());
    std::string value;
    if (source.QuerySingleValue(std::string("SELECT GET_LOCK('") + name + "', 0)", value) !=
            kSessionOk ||
        value != "1")
        return kServerUnknown;
    int same = kServerUnknown;
    if (destination.QuerySingleValue(std::string("SELECT IS_USED_LOCK('") + name + "')", value) ==
        kSessionOk)
        same = value.empty() ? kOtherServer : kSameServer;
    source.QuerySingleValue(std::string("SELECT RELEASE_LOCK('") + name + "')", value);
    return same;
}

// Keeps the session that a stop request cuts pointed at the one that may block: the source
// while the engine reads, the destination while the sink executes a statement on it.
template <class Sink>
class CCopySink : public Sink {
  public:
    CCopySink(CTaskListItem* item, CLogRecord* record, std::string* errorText,
              CTaskWorkerParam& run, CMySQLSession& source)
        : Sink(item, record, errorText), run_(run), source_(source) {}

    int OnSqlText(std::string text) override {
        if (TemporaryTables != nullptr)
            TemporaryTables->Take(text);
        run_.SetActiveSession(Cuttable());
        const int rc = Sink::OnSqlText(std::move(text));
        run_.SetActiveSession(&source_);
        return rc;
    }
    // An event may run the statements the sink still holds.
    int OnMessage(int code, std::string text) override {
        run_.SetActiveSession(Cuttable());
        const int rc = Sink::OnMessage(code, std::move(text));
        run_.SetActiveSession(&source_);
        return rc;
    }
    int ExecuteQueued() {
        run_.SetActiveSession(this->Destination);
        const int rc = this->ExecutePending();
        run_.SetActiveSession(&source_);
        return rc;
    }

    // Follows the statements of a fragment's range while set.
    CCopyTemporaryTables* TemporaryTables = nullptr;

    // A fragment keeps its journal (Journal set): what the transaction sent so far runs
    // before its end is noted as committing, and its ending statements run with the stop held
    // off and the destination out of its reach, so that a stop never leaves the commit in
    // doubt. 0 stops the engine.
    int OnTransactionEnding() override {
        if (Journal == nullptr)
            return 1;
        run_.SetActiveSession(this->Destination);
        const int rc = this->ExecuteGiven();
        run_.SetActiveSession(&source_);
        if (rc != kQueueRan)
            return 0;
        if (const int error = Journal->Committing(); error != 0) {
            JournalFailed(error);
            return 0;
        }
        HoldForTest("copy-transaction-committing");
        this->StopsHeld = true;
        return 1;
    }
    int OnTransactionEnded(const CBinlogPosition& after) override {
        if (Journal == nullptr)
            return 1;
        const int rc = this->ExecuteGiven();
        this->StopsHeld = false;
        if (rc != kQueueRan)
            return 0;
        if (const int error = Journal->Committed(after); error != 0) {
            JournalFailed(error);
            return 0;
        }
        HoldForTest("copy-transaction-committed");
        return 1;
    }

    CCopyApplyJournal* Journal = nullptr;
    // Tells why the journal could not be written (the run then ends).
    std::function<void(int error)> JournalFailed;

  private:
    // The session a stop may cut while the sink runs statements.
    CMySQLSession* Cuttable() { return this->StopsHeld ? &source_ : this->Destination; }

    CTaskWorkerParam& run_;
    CMySQLSession& source_;
};

class CCopyRun {
  public:
    CCopyRun(int32_t type, std::string& errorText, CTaskListItem& item, CTaskWorkerParam& run,
             const CCopyEngine& engine)
        : type_(type),
          run_(errorText, item, &run),
          sourceSession_(&run),
          destinationSession_(&run),
          engine_(engine) {}
    CCopyRun(const CCopyRun&) = delete;
    CCopyRun& operator=(const CCopyRun&) = delete;

    int Run();

  private:
    // What to copy and where to, before any server is reached.
    int PrepareTask();
    template <class Sink>
    int Copy(CCopySink<Sink>& sink);
    template <class Sink>
    int ConnectDestination(CCopySink<Sink>& sink);
    // A copy never writes onto the database it reads: when a destination name equals a source
    // name the destination must be another server.
    int CheckNotOntoItself();
    // The engine's copy, with the statements it left in the sink run.
    template <class Sink>
    int RunEngine(CCopySink<Sink>& sink);
    template <class Sink>
    int ReadFragment(CCopySink<Sink>& sink, const CBackupObjectsBlock& options, int& result);
    // Type 1: the chain's record after a copy that went through.
    void RecordChain();
    // Type 1: a fragment needs the source's log to hold the point the chain goes on from;
    // without it the run starts a new chain with a full copy.
    int CheckChainLog();
    // Type 1: a fragment goes on where the destination stands, which is where the last run
    // ended when that run applied part of its range (its journal).
    void TakeUpLastApply();
    // Type 1, a fragment that ended before it was through: says how far it got.
    void TellApplied();
    // Type 1: the journal of the fragment the sink applies; false, with its error record,
    // when it cannot be written.
    template <class Sink>
    bool BeginJournal(CCopySink<Sink>& sink);
    // Type 1: a run that makes a full copy starts the chain's record afresh.
    void StartChainRecord();
    // Type 1: the run makes a full copy that starts a new chain in place of a fragment.
    void StartNewChain();

    // The task's own script before or after the copy, on the source: kGoOn, or the run's end
    // (cancelled, or failed when the connection is gone).
    int RunScript(ScriptMoment moment) {
        return RunOwnScriptStep(run_, source_, moment, FailureText());
    }
    const char* FailureText() const {
        return IsRestoreType(type_) ? "Failed to restore." : "Failed to Back up.";
    }
    bool PrepareHistory();
    // Types 2 and 5: the destination database into target_ (the other types keep the names
    // and leave it ""). false, with its error record, when the task names none.
    bool ChooseTarget();
    // The engine's copy of the selection and options for this run.
    CBackupObjectsBlock EngineOptions() const;

    const int32_t type_;
    CDriverRun run_;
    CRunSession sourceSession_;
    CRunSession destinationSession_;
    CMySQLSession& source_ = sourceSession_.Get();
    CMySQLSession& destination_ = destinationSession_.Get();
    const CCopyEngine& engine_;
    int64_t start_ = 0;
    const CDatabaseItem* database_ = nullptr;  // the first selected, in the run's task
    std::string target_;

    // Type 1.
    std::string historyPath_;
    std::string historyFolder_;
    CBackupHistoryRecord history_;
    ChainRun chain_ = ChainRun::kFull;
    bool full_ = true;
    // Where a fragment starts: the history's position, or where the last run left off.
    CBinlogPosition resume_;
    std::string journalPath_;
    CCopyApplyJournal journal_;
};

bool CCopyRun::PrepareHistory() {
    // Without its history file the task could keep no chain: the run stops rather than copy
    // without one.
    bool newHistory = false;
    if (OpenTaskHistory(run_.Task(), run_.Item(), historyPath_, historyFolder_, newHistory) != 0) {
        run_.Error("Failed to create the backup history folder!");
        return false;
    }
    if (newHistory)
        SaveTaskHistoryPath(run_.Task());
    const CBackupObjectsBlock& objects = run_.Task().BackupOptions;
    const bool read = ReadLastHistory(historyPath_, history_) == 0;
    // A history another user could have written is neither followed nor started anew.
    if (const std::string refused = read ? "" : DataFileReadRefusal(historyPath_);
        !refused.empty()) {
        run_.Error(refused);
        return false;
    }
    chain_ = CopyChainRun(read ? &history_ : nullptr, objects);
    full_ = chain_ != ChainRun::kFragment;
    if (!read || history_.BackupType != objects.BackupType)
        StartChainRecord();
    resume_ = ChainResumePosition(history_, false);
    journalPath_ = historyFolder_ + kCopyApplyJournalName;
    return true;
}

void CCopyRun::TakeUpLastApply() {
    if (type_ != kTaskBackupToServer || full_)
        return;
    CCopyApplyState left;
    const JournalRead read = ReadCopyApplyJournal(journalPath_, left);
    switch (WhatTheLastRunLeft(read, left, history_.Date, resume_)) {
        case LastApply::kTakeUp:
            resume_ = left.Applied;
            run_.General(FormatRunLog(kTakesUp, {resume_.File, std::to_string(resume_.Position)}));
            return;
        case LastApply::kInDoubt:
            run_.General(
                read == JournalRead::kUnreadable
                    ? FormatRunLog(kJournalUnreadable, {ShortenPath(journalPath_)})
                    : FormatRunLog(kCommitInDoubt,
                                   {left.Applied.File, std::to_string(left.Applied.Position)}));
            StartNewChain();
            return;
        case LastApply::kNothing:
            return;
    }
}

template <class Sink>
bool CCopyRun::BeginJournal(CCopySink<Sink>& sink) {
    CCopyApplyState state;
    state.Chain = history_.Date;
    state.From = ChainResumePosition(history_, false);
    state.Applied = resume_;
    if (journal_.Begin(journalPath_, state) != 0) {
        run_.Error(FormatRunLog(kHistoryNotWritten, {ShortenPath(journalPath_)}));
        return false;
    }
    sink.Journal = &journal_;
    sink.JournalFailed = [this](int) {
        run_.Error(FormatRunLog(kHistoryNotWritten, {ShortenPath(journalPath_)}));
    };
    return true;
}

void CCopyRun::TellApplied() {
    if (!journal_.Started())
        return;
    const CCopyApplyState& state = journal_.State();
    // A journal left committing tells the next run itself.
    if (state.Committing || state.Applied == resume_)
        return;
    run_.General(
        FormatRunLog(kAppliedUpTo, {state.Applied.File, std::to_string(state.Applied.Position)}));
}

void CCopyRun::StartNewChain() {
    chain_ = FullRun(run_.Task().BackupOptions);
    full_ = true;
    StartChainRecord();
}

void CCopyRun::StartChainRecord() {
    history_.Date = start_;
    history_.LastDate = start_;
    history_.BackupType = run_.Task().BackupOptions.BackupType;
    history_.BackupTimes = 0;
    history_.FileList.clear();
}

int CCopyRun::CheckChainLog() {
    if (type_ != kTaskBackupToServer || full_)
        return kGoOn;
    switch (
        ::CheckChainLog(run_, source_, resume_, engine_.CheckResume, ChainHeldPosition(history_))) {
        case ChainLog::kGoesOn:
            return kGoOn;
        case ChainLog::kNewChain:
            StartNewChain();
            return kGoOn;
        default:
            return run_.Fail(FailureText());
    }
}

bool CCopyRun::ChooseTarget() {
    if (!RenamesDatabase(type_))
        return true;
    target_ = DestinationDatabaseName(run_.Item(), database_->Name, start_);
    if (target_.empty()) {
        run_.Error(kNoDestinationDatabase);
        return false;
    }
    return true;
}

CBackupObjectsBlock CCopyRun::EngineOptions() const {
    CBackupObjectsBlock options = run_.Task().BackupOptions;
    if (!RenamesDatabase(type_))
        return options;
    // The engine writes one database under the destination name; a second one would land in
    // the same database.
    options.arrDatabase.assign(1, *database_);
    // A whole-database selection makes the engine drop the database it writes: on the
    // destination that is a database holding more than this copy.
    if (options.arrDatabase[0].SelectState == kSelectAll)
        options.arrDatabase[0].SelectState = kSelectPartly;
    // The destination name is the user's text: always quoted, so no text of it runs as SQL.
    options.AdvancedSettings.QuoteWithSimplePoint = 1;
    // A new database must exist before its USE, or the copy would run in no database.
    if (run_.Task().ToDestinationNewDB != 0)
        options.AdvancedSettings.AddCreateDataBase = 1;
    return options;
}

template <class Sink>
int CCopyRun::ConnectDestination(CCopySink<Sink>& sink) {
    const CSystemOptions options = g_SystemOptions.Snapshot();
    sink.BatchSize = options.UseBufferMode != 0 ? options.HowmanyRecordsInBuffer : 0;
    // The destination opens without a default database: a statement whose USE failed must
    // fail too, not run in a database the copy never named.
    CConnectionBlock destination = run_.Task().DestinationServer;
    destination.DatabaseName.clear();
    // Fragments are checked row by row: an UPDATE counts the rows it found.
    destination_.Connector.FoundRows = 1;
    // The LOAD DATA statements of fragments load the files the fragments carry.
    destination_.Connector.LoadData = &destination_.LoadDataFiles;
    // The source stays the session a stop cuts until the sink sends a statement.
    const int rc =
        ConnectRunSession(run_, destinationSession_, destination, ServerRole::kDestination, nullptr,
                          SessionRegistration::kLeaveUnregistered);
    sink.Destination = &destination_;
    sink.Source = &source_;
    return rc;
}

int CCopyRun::CheckNotOntoItself() {
    const bool sameNames = !RenamesDatabase(type_) || EqualsNoCase(database_->Name, target_) != 0;
    if (sameNames && SameServer(source_, destination_) == kSameServer)
        return run_.Fail(FormatRunLog(kCopyOntoItself, {database_->Name}));
    return kGoOn;
}

template <class Sink>
int CCopyRun::ReadFragment(CCopySink<Sink>& sink, const CBackupObjectsBlock& engineOptions,
                           int& result) {
    int64_t end = 0;
    // Without the server's time the fragment would have no end, and the next one would
    // replay what this one copied.
    if (source_.GetServerNow(history_.TimeZone, end) != kSessionOk || end == 0)
        return run_.Fail("Failed to read the current time of the MySQL server!");
    // Every fragment continues where the destination stands, at the log position the last
    // run stopped at (its time when the history has no position). A differential range
    // (from the full copy) would apply again what the fragments before it applied.
    const int64_t from = history_.ServerLastDate;
    CBinlogRange range;
    range.Resume = resume_;
    range.HeldResume = ChainHeldPosition(history_);
    // The sink runs each statement as it comes: a range that cannot be copied whole must
    // change nothing, or the next run, which tries it again, would apply its start twice.
    range.CheckFirst = true;
    // Up to where the log stands now, after every change committed before this run.
    range.ToLogEnd = true;
    // Rows that go to the destination's row applier need its privilege: asked before the
    // destination gets anything of the range.
    range.AcceptsRowApplier = [this](const std::string& table) {
        return CheckRowApplier(run_, destination_, table) == kGoOn;
    };
    if constexpr (std::is_same_v<Sink, CBackupToDatabaseCallBack>)
        sink.Filter = run_.Task().BackupOptions.BackupType;
    run_.General(FormatRunLog(
        "Backing up the datas between %s and %s.",
        {FormatTime("%Y-%m-%d %H:%M:%S", from), FormatTime("%Y-%m-%d %H:%M:%S", end)}));
    // The range is applied as it is read: the journal tells the next run what of it the
    // destination holds should this run end before it is through.
    if (!BeginJournal(sink))
        return run_.Fail(FailureText());
    CCopyTemporaryTables temporaryTables(
        [&sink](const std::string& database, const std::string& table) {
            return sink.KeepsChangesTo(database, table);
        });
    sink.TemporaryTables = &temporaryTables;
    result = engine_.BackupFromBinlog
                 ? engine_.BackupFromBinlog(source_, from, end, history_.TimeZone, &sink,
                                            engineOptions, &range)
                 : kEngineNothingToDo;
    sink.TemporaryTables = nullptr;
    sink.Journal = nullptr;
    sink.StopsHeld = false;  // an engine that ended inside a transaction's end
    if (result == kEngineCannotHold)
        return FragmentCannotHold(run_, range.NotHeld);
    EndChainFragment(history_, end, result == kEngineDone, range);
    if (result == kEngineDone) {
        LogFragmentEnd(run_, range);
        LogOpenTemporaryTables(run_, temporaryTables);
    }
    return kGoOn;
}

template <class Sink>
int CCopyRun::RunEngine(CCopySink<Sink>& sink) {
    CBackupObjectsBlock engineOptions = EngineOptions();
    int result = kEngineNothingToDo;
    // A fragment's filter keeps what the selection gains by itself; a full copy lists it.
    if (type_ != kTaskBackupToServer || full_) {
        const NewDatabases databases =
            RenamesDatabase(type_) ? NewDatabases::kLeftOut : NewDatabases::kTakenIn;
        if (const int rc = TakeInNewContents(run_, source_, engineOptions, databases); rc != kGoOn)
            return rc;
    }
    if (type_ != kTaskBackupToServer) {
        result = engine_.BackupFull
                     ? engine_.BackupFull(source_, nullptr, &sink, target_, engineOptions, nullptr)
                     : kEngineNothingToDo;
    } else if (full_) {
        // A chain's fragments start where the log stood for the full copy's snapshot.
        const bool chain = chain_ == ChainRun::kChainStart;
        int64_t timeCode = 0;
        CBinlogPosition snapshot;
        result = engine_.BackupFull
                     ? engine_.BackupFull(source_, chain ? &timeCode : nullptr, &sink, "",
                                          engineOptions, chain ? &snapshot : nullptr)
                     : kEngineNothingToDo;
        if (result == kEngineDone && chain)
            StartChainHistory(history_, timeCode, snapshot);
    } else if (const int rc = ReadFragment(sink, engineOptions, result); rc == kStartNewChain) {
        // Nothing of the range reached the destination (it was read through first): the
        // same run makes the new chain's full copy.
        StartNewChain();
        if constexpr (std::is_same_v<Sink, CBackupToDatabaseCallBack>)
            sink.Filter = 0;
        return RunEngine(sink);
    } else if (rc != kGoOn) {
        return rc;
    }
    if (result != kEngineDone) {
        TellApplied();
        if (sink.Cancelled != 0 || run_.Stopped())
            return run_.Stop();
        // A lost destination was logged with its statement; a lost source is told here.
        LogConnectionLost(source_, run_.Log(), &run_.ErrorText());
        return run_.Fail(FailureText());
    }
    if (run_.Stopped())
        return run_.Stop();
    if (sink.ExecuteQueued() != kQueueRan) {
        TellApplied();
        if (run_.Stopped())
            return run_.Stop();
        return run_.Fail(FailureText());
    }
    return kGoOn;
}

void CCopyRun::RecordChain() {
    if (full_) {
        history_.Date = start_;
        history_.LastDate = start_;
        history_.BackupTimes = 1;
        history_.IsFinish = chain_ == ChainRun::kFull ? 1 : 0;
    } else {
        history_.BackupTimes += 1;
        history_.LastDate = start_;
        history_.IsFinish = 0;
    }
    // The copy is done whatever happens to the history: a history that cannot be written
    // is an error of its own, and the next run starts a new chain.
    journal_.Close();
    if (ReplaceLastHistory(history_, historyFolder_, historyPath_) != 0) {
        // The journal stays: the next run takes the chain up where this one ended.
        run_.Error(FormatRunLog(kHistoryNotWritten, {ShortenPath(historyPath_)}));
        return;
    }
    RemoveCopyApplyJournal(journalPath_);
}

template <class Sink>
int CCopyRun::Copy(CCopySink<Sink>& sink) {
    int rc = ConnectDestination(sink);
    if (rc == kGoOn)
        rc = CheckNotOntoItself();
    if (rc == kGoOn) {
        TakeUpLastApply();
        rc = CheckChainLog();
    }
    if (rc != kGoOn)
        return rc;
    run_.General(IsRestoreType(type_) ? "Restoring the selected databases and tables..."
                                      : "Backing up the selected databases and tables...");
    if ((rc = RunEngine(sink)) != kGoOn)
        return rc;
    // A full copy that could read none of its databases copied nothing; the databases
    // skipped have each logged why.
    if ((type_ != kTaskBackupToServer || full_) && sink.DatabasesRead == 0)
        return run_.Fail(FailureText());
    // What the chain's full copy could not make stays missing unless a run makes it.
    if (type_ == kTaskBackupToServer && !full_ &&
        (rc = MakeMissingObjects(run_, source_, destination_, run_.Task().BackupOptions)) != kGoOn)
        return rc;
    if (type_ == kTaskBackupToServer)
        RecordChain();
    if (run_.Stopped())
        return run_.Stop();
    if ((rc = RunScript(ScriptMoment::kAfter)) != kGoOn)
        return rc;
    destinationSession_.Close();
    sourceSession_.Close();
    return kTaskRunSucceeded;
}

int CCopyRun::PrepareTask() {
    if (type_ != kTaskBackupToServer && type_ != kTaskBackupToDatabase &&
        type_ != kTaskRestoreFromServer && type_ != kTaskRestoreFromDatabase)
        return run_.Fail(MissingDriverText(type_));
    database_ = FirstSelectedDatabase(run_.Task().BackupOptions);
    if (database_ == nullptr)
        return run_.Fail(
            SinkEventText(IsRestoreType(type_) ? kSinkRestoreToDatabase : kSinkBackupToDatabase,
                          kEventFailDatabaseFrame, "", "", ""));
    if (!ChooseTarget())
        return kTaskRunFailed;
    if (type_ == kTaskBackupToServer && !PrepareHistory())
        return kTaskRunFailed;
    return kGoOn;
}

int CCopyRun::Run() {
    start_ = engine_.Now ? engine_.Now() : static_cast<int64_t>(std::time(nullptr));
    int rc = PrepareTask();
    if (rc == kGoOn && run_.Stopped())
        rc = run_.Stop();
    if (rc == kGoOn)
        rc = ConnectRunSession(run_, sourceSession_, run_.Task().SourceServer, ServerRole::kSource);
    if (rc == kGoOn)
        rc = RunScript(ScriptMoment::kBefore);
    if (rc == kGoOn && run_.Stopped())
        rc = run_.Stop();
    if (rc != kGoOn)
        return rc;
    if (IsRestoreType(type_)) {
        CCopySink<CRestoreToDatabaseCallBack> sink(&run_.Item(), &run_.Log(), &run_.ErrorText(),
                                                   *run_.Worker(), source_);
        return Copy(sink);
    }
    CCopySink<CBackupToDatabaseCallBack> sink(&run_.Item(), &run_.Log(), &run_.ErrorText(),
                                              *run_.Worker(), source_);
    return Copy(sink);
}

}  // namespace

CCopyEngine DefaultCopyEngine() {
    CCopyEngine engine;
    engine.BackupFull = [](CMySQLSession& source, int64_t* serverTime, CMySQLCallBackBase* sink,
                           const std::string& newDatabase, const CBackupObjectsBlock& options,
                           CBinlogPosition* logPosition) {
        return source.BackupFull(serverTime, 0, sink, newDatabase, 0, options, logPosition);
    };
    engine.BackupFromBinlog = [](CMySQLSession& source, int64_t start, int64_t end,
                                 int32_t timeZone, CMySQLCallBackBase* sink,
                                 const CBackupObjectsBlock& options, CBinlogRange* range) {
        return source.BackupFromBinlog(start, end, timeZone, sink, 0, options, range);
    };
    engine.CheckResume = [](CMySQLSession& source, const CBinlogPosition& resume,
                            std::string& why) { return source.CheckBinlogResume(resume, why); };
    engine.Now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    return engine;
}

std::string DestinationDatabaseName(CTaskListItem& item, const std::string& sourceDatabase,
                                    int64_t time) {
    const auto [toNew, current, pattern] = item.WithTask([](const CTaskRecord& t) {
        return std::tuple(t.ToDestinationNewDB, t.DestCurDBName, t.DestNewDBName);
    });
    if (toNew == 0)
        return current;
    std::string scratch;
    CLogRecord record;
    CBackupToFileCallBack names(&item, &record, &scratch);
    std::string name;
    ExpandFileNameTemplate(names, name, ReplaceAll(pattern, "%DATABASE%", sourceDatabase), time,
                           false);
    return name;
}

int CopyTask(int32_t taskType, std::string& errorText, CTaskListItem& item, CTaskWorkerParam& run,
             const CCopyEngine& engine) {
    CCopyRun copy(taskType, errorText, item, run, engine);
    return copy.Run();
}

int BackupToServerTask(std::string& errorText, CTaskHost&, CTaskListItem& item,
                       CTaskWorkerParam& run, const CCopyEngine& engine) {
    return CopyTask(kTaskBackupToServer, errorText, item, run, engine);
}

int BackupToDatabaseTask(std::string& errorText, CTaskHost&, CTaskListItem& item,
                         CTaskWorkerParam& run, const CCopyEngine& engine) {
    return CopyTask(kTaskBackupToDatabase, errorText, item, run, engine);
}

int RestoreFromServerTask(std::string& errorText, CTaskHost&, CTaskListItem& item,
                          CTaskWorkerParam& run, const CCopyEngine& engine) {
    return CopyTask(kTaskRestoreFromServer, errorText, item, run, engine);
}

int RestoreFromDatabaseTask(std::string& errorText, CTaskHost&, CTaskListItem& item,
                            CTaskWorkerParam& run, const CCopyEngine& engine) {
    return CopyTask(kTaskRestoreFromDatabase, errorText, item, run, engine);
}

TaskDriver MakeCopyDriver(int32_t taskType, CCopyEngine engine) {
    return [taskType, engine = std::move(engine)](CTaskListItem& item, CTaskHost&,
                                                  CTaskWorkerParam& run, std::string& errorText) {
        return CopyTask(taskType, errorText, item, run, engine);
    };
}
