// Incremental and differential backups: the binary log between two times (or from where the
// previous backup of the chain ended) becomes SQL through the sink. The session steps and
// the opening and closing statements run here; the reading is CBinlogBackupRun's.
#include "engine/binlog/BinlogBackup.h"

#include <zlib.h>

#include <ctime>
#include <memory>

#include "engine/binlog/BinlogBackupRun.h"
#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogFileConverter.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/binlog/BinlogStoredCode.h"
#include "engine/binlog/BinlogStoredCodePrefetch.h"
#include "engine/binlog/BinlogTriggerReach.h"
#include "engine/session/SessionRestoreGuard.h"

using namespace binlog;

namespace {

constexpr int kFailed = CBinlogBackupRun::kFailed;

// The session steps of a binary-log backup, in order; each runs when its option asks for it.
// The first failure code (the step has reported its event); with ContinueEvenIfError the
// later steps still run and the result is 0.
int RunSessionSteps(CBackupConnection& d) {
    const CDumpAdvancedSettings& o = d.Options;
    const bool continueOnError = d.ContinueEvenIfError != 0;
    int rc = 0;
    auto step = [&](int result) {
        if (result != 0 && rc == 0)
            rc = result;
        return result == 0 || continueOnError;
    };
    d.BatchSessionSteps(o.SetConnectionCharacterSet != 0, o.SetTimeZoneAsUTC != 0);
    if (o.SetConnectionCharacterSet != 0 && !step(d.SetCharsetVariables(d.ConnectionCharset)))
        return rc;
    if (o.SetTimeZoneAsUTC != 0 && !step(d.SetTimeZoneUtc()))
        return rc;
    if (!step(d.DisableUniqueChecks()) || !step(d.DisableForeignKeyChecks()) ||
        !step(d.SetSqlMode()) || !step(d.DisableSqlNotes()))
        return rc;
    if (o.SetNetBuffer != 0 && !step(d.SetGlobalNetBufferLength(o.NetBufferLength)))
        return rc;
    if (o.SetMaxPacket != 0 && !step(d.SetGlobalMaxAllowedPacket(o.MaxPacketSize)))
        return rc;
    if (o.MakeNewSSFromOriginalSS != 0 && !step(d.ControlSlaveSqlThread(0)))
        return rc;
    const bool transactionFlush = o.SingleTransaction != 0 && o.FlushLog != 0;
    if ((o.MakeSSFromMS != 0 || transactionFlush) && !step(d.FlushTablesWithReadLock()))
        return rc;
    if ((o.MakeSSFromMS != 0 || o.DelMasterLogs != 0 || transactionFlush) &&
        (o.FlushLog != 0 || o.DelMasterLogs != 0) && !step(d.FlushLogs()))
        return rc;
    return continueOnError ? 0 : rc;
}

int ProgressTotal(CBackupConnection& d, int64_t start, int64_t end) {
    if (d.Sink == nullptr)
        return 1;
    const int64_t total = end > start ? end - start : 0;
    return d.Sink->OnProgress(0, static_cast<int>(total > INT32_MAX ? INT32_MAX : total));
}

// The reading of `run` from `from` ended with `rc`: an event it cannot hold is named in the
// range, or reported when there is none to take it.
int EndOfReading(CBackupConnection& d, const CBinlogBackupRun& run, int rc, CBinlogRange* range) {
    if (rc == kEngineCannotHold) {
        if (range != nullptr)
            range->NotHeld = run.NotHeld();
        else
            d.Report(kEventFailBinlogFile, run.NotHeld());
    }
    return rc;
}

// The sink may follow what a statement reaches through the source's triggers and routines
// while the events convert, and only then; what the source defines (`code`) is asked once for
// the run, and what stood at each statement's place is told by the range's own changes
// (`changes`, up to where `run` converts).
class CTriggerQuestionGiven {
  public:
    CTriggerQuestionGiven(CBackupConnection& d, CStoredCode& code,
                          const CBinlogCodeChanges& changes, const CBinlogBackupRun& run)
        : sink_(d.Sink), reach_(code) {
        reach_.FollowLog(&changes, &run.LogPlace());
        if (sink_ != nullptr)
            sink_->OnTriggerReach(&reach_);
    }
    ~CTriggerQuestionGiven() {
        if (sink_ != nullptr)
            sink_->OnTriggerReach(nullptr);
    }
    CTriggerQuestionGiven(const CTriggerQuestionGiven&) = delete;
    CTriggerQuestionGiven& operator=(const CTriggerQuestionGiven&) = delete;

  private:
    CMySQLCallBackBase* const sink_;
    CTriggerReach reach_;
};

// Workers that ask the source's stored code ahead, each on its own connection; the connections
// the run may hold itself at once with the same login (the session, the log's stream, and a
// copy's destination, which may be the same server).
constexpr size_t kPrefetchWorkers = 4;
constexpr size_t kRunConnections = 3;

// For a sink that follows the reach: the databases the range's statements logged as text name
// are asked ahead on connections of their own while the range is read (`run`'s ReadTables);
// what was not is asked on `direct`, the session's. Null for any other sink: nothing is asked.
std::unique_ptr<CStoredCodePrefetch> PrefetchStoredCode(CBackupConnection& d, CStoredCode& direct,
                                                        CBinlogBackupRun& run) {
    if (d.Sink == nullptr || d.StreamConnector == nullptr || !d.Sink->TakesTriggerReach())
        return nullptr;
    const size_t workers = PrefetchWorkersAllowed(d.Connection, kPrefetchWorkers, kRunConnections);
    if (workers == 0)
        return nullptr;
    auto prefetch = std::make_unique<CStoredCodePrefetch>(
        direct, CStoredCodePrefetch::OnConnections(*d.StreamConnector, d.ConnectionCharset),
        workers);
    run.ShowTextStatements(
        [code = prefetch.get()](const std::string& query, const std::string& database) {
            code->PrefetchFor(query, database);
        });
    return prefetch;
}

// Everything after the session steps; the caller restores the session.
int ReadRange(CBackupConnection& d, CBinlogStreamCutter& cutter, int64_t start, int64_t end,
              CBinlogRange* range) {
    if (ProgressTotal(d, start, end) == 0)
        return kEngineStopped;
    const bool toLogEnd = range != nullptr && range->ToLogEnd;
    CBinlogBackupRun run(d, cutter, start, end);
    if (toLogEnd)
        run.ReadToLogEnd();
    if (range != nullptr)
        run.CatchUpFrom(range->HeldResume);
    int rc = run.ReadLogState();
    if (rc != kEngineDone)
        return rc;
    CBinlogPosition from;
    const bool resumed = range != nullptr && !range->Resume.Empty();
    if (resumed)
        from = range->Resume;
    else if ((rc = run.FindFirstFile(from)) != kEngineDone)
        return rc;
    CBinlogPosition stopped;
    // Where the log changed the range's tables, and the source's word on them: read once, by
    // the first reading of the range, for both.
    CBinlogRangeTables tables;
    // The session's own connection is idle while the stream reads on its own.
    CStoredCodeConnection sessionCode(d.Connection);
    std::unique_ptr<CStoredCodePrefetch> prefetch;
    if (range != nullptr && range->CheckFirst) {
        // The sink gets the range only once it is known to convert whole, and the same range:
        // the reading for it ends where this one did.
        CBinlogBackupRun check(d, cutter, start, end, CBinlogBackupRun::Output::kCheckOnly);
        prefetch = PrefetchStoredCode(d, sessionCode, check);
        if (toLogEnd)
            check.ReadToLogEnd();
        check.CatchUpFrom(range->HeldResume);
        if ((rc = check.ReadLogState()) != kEngineDone ||
            (rc = check.ReadTables(from, resumed, tables)) != kEngineDone)
            return rc;
        check.UseTables(tables);
        if ((rc = check.Convert(from, resumed, stopped)) != kEngineDone)
            return EndOfReading(d, check, rc, range);
        if (!check.FirstApplierTable().empty() && range->AcceptsRowApplier &&
            !range->AcceptsRowApplier(check.FirstApplierTable()))
            return CBinlogBackupRun::kFailed;
        run.StopAt(stopped);
    } else {
        prefetch = PrefetchStoredCode(d, sessionCode, run);
        if ((rc = run.ReadTables(from, resumed, tables)) != kEngineDone)
            return rc;
    }
    run.UseTables(tables);
    // The statements around the converted events are those of a fragment converted from files.
    CBinlogFileConverter frame(d);
    if (frame.EmitOpening() != kEngineDone)
        return kEngineStopped;
    {
        const CTriggerQuestionGiven question(
            d, prefetch != nullptr ? static_cast<CStoredCode&>(*prefetch) : sessionCode,
            tables.Code, run);
        if ((rc = run.Convert(from, resumed, stopped)) != kEngineDone)
            return EndOfReading(d, run, rc, range);
    }
    if (d.Sink != nullptr) {
        if (!run.FirstApplierTable().empty())
            d.Sink->OnRowApplierTable(run.FirstApplierTable());
        d.Sink->OnLogPosition(stopped);
    }
    if (frame.EmitClosing() != kEngineDone)
        return kEngineStopped;
    if (run.FinishProgress() == 0)
        return kEngineStopped;
    if (d.Options.MakeNewSSFromOriginalSS != 0) {
        const int restart = d.ControlSlaveSqlThread(1);
        if (restart != 0 && restart != kEngineNothingToDo && d.ContinueEvenIfError == 0)
            return kFailed;
    }
    if (range != nullptr) {
        range->End = stopped;
        range->HeldXa = run.HeldXa();
        range->Held = run.Held();
    } else {
        // Nothing keeps where the held transactions begin: a later backup cannot give them.
        for (const std::string& id : run.HeldXa())
            d.Report(kEventFailBinlogFile,
                     "the XA transaction " + id +
                         " was prepared but had not ended (XA COMMIT or XA ROLLBACK) where the "
                         "backup stopped reading the binary log: its changes are not in it");
    }
    return kEngineDone;
}

}  // namespace

bool SplitBinlogFileName(std::string_view name, std::string& base, uint64_t& number) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 >= name.size())
        return false;
    uint64_t value = 0;
    for (size_t i = dot + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10)
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    base.assign(name.substr(0, dot));
    number = value;
    return true;
}

int CompareBinlogPositions(const CBinlogPosition& a, const CBinlogPosition& b) {
    std::string baseA, baseB;
    uint64_t numberA = 0, numberB = 0;
    int files = 0;
    if (SplitBinlogFileName(a.File, baseA, numberA) &&
        SplitBinlogFileName(b.File, baseB, numberB) && baseA == baseB) {
        files = numberA < numberB ? -1 : (numberA > numberB ? 1 : 0);
    } else {
        files = a.File.compare(b.File);
    }
    if (files != 0)
        return files < 0 ? -1 : 1;
    return a.Position < b.Position ? -1 : (a.Position > b.Position ? 1 : 0);
}

bool ReadRotateEvent(const unsigned char* event, uint32_t length, CBinlogPosition& next) {
    constexpr uint32_t kName = kHeaderLength + 8;
    if (event == nullptr || length <= kName || event[kHeaderType] != kRotateEvent)
        return false;
    uint32_t end = length;
    // The rotate notice that opens a stream comes before the file's format description, so
    // whether it carries a checksum is told by the checksum itself.
    if (length > kName + kChecksumLength) {
        const uint32_t body = length - kChecksumLength;
        const auto stored = static_cast<uint32_t>(DecodeLE(event + body, 4));
        if (static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), event, body)) == stored)
            end = body;
    }
    next.Position = DecodeLE(event + kHeaderLength, 8);
    next.File.assign(reinterpret_cast<const char*>(event + kName), end - kName);
    return !next.File.empty();
}

int64_t ServerTimeToUtc(int64_t time, int32_t localOffsetHours) {
    // The time is mktime(wall clock at the offset): take the wall clock back with localtime
    // and read it at the offset.
    const time_t t = static_cast<time_t>(time);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr)
        return time;
    return static_cast<int64_t>(timegm(&local)) - int64_t{localOffsetHours} * 3600;
}

int BackupBinlogRange(CBackupConnection& connection, CBinlogStreamCutter& cutter, int64_t start,
                      int64_t end, CMySQLCallBackBase* sink, int32_t appendDelimiter,
                      const CBackupObjectsBlock& options, CBinlogRange* range) {
    connection.UseBackupSettings(sink, appendDelimiter, options.AdvancedSettings);
    int rc = kEngineDone;
    {
        const CSessionRestoreGuard restore(connection);
        rc = RunSessionSteps(connection);
        if (rc == 0)
            rc = ReadRange(connection, cutter, start, end, range);
    }
    return rc == kEngineDone || rc == kEngineStopped || rc == kEngineCannotHold ? rc : kFailed;
}
