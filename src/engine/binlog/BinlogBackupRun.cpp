// The reading side of a binary-log backup: where the log stands, the first file for a start
// time, and the one stream that is read from there and converted transaction by transaction.
#include "engine/binlog/BinlogBackupRun.h"

#include <algorithm>
#include <climits>
#include <ctime>

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/binlog/BinlogResume.h"
#include "engine/session/ServerResult.h"

using namespace binlog;

namespace {

// "YYYY-MM-DD" of a UTC time in this computer's zone, the year unpadded.
std::string LocalDate(int64_t time) {
    const time_t t = static_cast<time_t>(time);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return text;
}

int ClampToInt(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, 0, INT_MAX));
}

// "file at offset" of an event whose header gives `next` (the position after it), or the file
// alone when the header gives none.
std::string EventPlace(const std::string& file, uint64_t next, uint32_t length) {
    if (next < length)
        return file;
    return file + " at " + std::to_string(next - length);
}

}  // namespace

CBinlogBackupRun::CBinlogBackupRun(CBackupConnection& connection, CBinlogStreamCutter& cutter,
                                   int64_t start, int64_t end, Output output)
    : connection_(connection),
      cutter_(cutter),
      start_(start),
      end_(end),
      output_(output),
      source_(connection.Connection),
      progressTime_(start) {
    decoder_.SetOptions(connection.Options);
    // The stream has a connection of its own.
    decoder_.SetSource(&source_);
    // The changes to tables the output leaves out are not converted at all (the check run
    // leaves out the same, so that it converts what the output will get).
    if (CMySQLCallBackBase* sink = connection.Sink; sink != nullptr) {
        decoder_.SetKeepsTable([sink](const std::string& database, const std::string& table) {
            return sink->KeepsChangesTo(database, table);
        });
        if (output_ != Output::kCheckOnly) {
            decoder_.SetLeftOutChange(
                [sink](const std::string& database, const std::string& table, uint8_t changes) {
                    sink->OnLeftOutRowsChange(database, table, changes);
                });
        }
    }
}

int CBinlogBackupRun::Poll() {
    if (connection_.Sink == nullptr)
        return 1;
    return connection_.Sink->OnProgress(1, 0);
}

int CBinlogBackupRun::Fail(const std::string& file, const std::string& reason) {
    connection_.Report(kEventFailBinlogFile, reason.empty() ? file : file + ": " + reason);
    return kFailed;
}

int CBinlogBackupRun::StreamFailed(const std::string& file) {
    if (transport_.ConnectionLost()) {
        connection_.KeepLostConnection(transport_.ErrorNumber(), transport_.ClientErrorText());
        return kFailed;
    }
    return Fail(file, transport_.ErrorText());
}

int CBinlogBackupRun::ReadLogEnd(CBinlogPosition& end) {
    // Binary logging off gives no row: that is a failure, never an empty backup.
    end = CBinlogPosition();
    if (connection_.ExecuteSql("SHOW MASTER STATUS") != 0) {
        connection_.ReportFailure(kEventFailGetBinlog);
        return kFailed;
    }
    {
        CServerResult status(connection_.Connection);
        if (status.Next()) {
            end.File = status.Text(status.ColumnIndex("File"));
            end.Position = std::strtoull(status.Text(status.ColumnIndex("Position"), "0").c_str(),
                                         nullptr, 10);
        }
    }
    if (end.File.empty()) {
        connection_.ReportFailure(kEventFailGetBinlog);
        return kFailed;
    }
    return kEngineDone;
}

int CBinlogBackupRun::ReadLogState() {
    if (ReadLogEnd(logEnd_) != kEngineDone)
        return kFailed;
    // Ids beyond the built-in collation table, read from this connection (the stream's own
    // cannot run queries) when an event first names one. Without them an event that uses such
    // an id fails with its number.
    CServerCollations collations;
    collations.LoadOnFirstMiss(connection_.Connection);
    decoder_.SetServerCollations(std::move(collations));
    return kEngineDone;
}

int CBinlogBackupRun::ProbeFileTime(const std::string& file, int64_t& time) {
    if (connection_.StreamConnector == nullptr)
        return Fail(file, "no connection settings for the binary-log stream");
    CBinlogPosition position;
    position.File = file;
    std::string error;
    const int rc = ReadBinlogFileIdentity(*connection_.StreamConnector, &cutter_, position, error,
                                          &connection_);
    if (rc == kIdentityConnectionLost)
        return kFailed;
    if (rc != 0)
        return Fail(file, error);
    time = position.FileCreated;
    return kEngineDone;
}

int CBinlogBackupRun::NoteFileIdentity(const unsigned char* event, uint32_t length,
                                       CBinlogPosition& at, const CBinlogPosition& from) {
    // The server sends the format description of each file it goes on to, after the rotate
    // event that names the file (and of the first file when the stream starts inside it).
    if (length < kHeaderLength || at.FileCreated != 0)
        return kEngineDone;
    at.FileCreated = static_cast<uint32_t>(DecodeLE(event + kHeaderTimestamp, 4));
    at.FileServerId = static_cast<uint32_t>(DecodeLE(event + kHeaderServerId, 4));
    if (at.File == from.File && from.FileCreated != 0 &&
        (at.FileCreated != from.FileCreated || at.FileServerId != from.FileServerId))
        return Fail(at.File, "the binary log is no longer the one the backup chain read (" +
                                 at.File + " is another file of that name now)");
    return kEngineDone;
}

int CBinlogBackupRun::FindFirstFile(CBinlogPosition& from) {
    std::vector<std::string> files;
    if (connection_.ExecuteSql("SHOW BINARY LOGS") != 0) {
        connection_.ReportFailure(kEventFailGetBinlog);
        return kFailed;
    }
    {
        CServerResult list(connection_.Connection);
        const int name = list.ColumnIndex("Log_name");
        while (list.Next())
            files.push_back(list.Text(name));
    }
    files.erase(std::remove(files.begin(), files.end(), std::string()), files.end());
    if (files.empty()) {
        connection_.ReportFailure(kEventFailGetBinlog);
        return kFailed;
    }
    // Files are created one after the other, so their creation times rise: the transactions
    // of the files before the newest one created before the start all lie before the start.
    size_t low = 0;
    size_t high = files.size() - 1;
    int64_t time = 0;
    if (Poll() == 0)
        return kEngineStopped;
    if (ProbeFileTime(files[0], time) != kEngineDone)
        return kFailed;
    if (time >= start_) {
        // Nothing older is left. When older files were purged, the changes between the start
        // and this file are gone: a backup without them would look complete.
        std::string base;
        uint64_t number = 0;
        if (SplitBinlogFileName(files[0], base, number) && number > 1)
            return Fail(files[0],
                        "the binary log no longer reaches back to the start time "
                        "(older files were purged)");
        high = 0;
    }
    while (low < high) {
        const size_t middle = low + (high - low + 1) / 2;
        if (Poll() == 0)
            return kEngineStopped;
        if (ProbeFileTime(files[middle], time) != kEngineDone)
            return kFailed;
        if (time < start_)
            low = middle;
        else
            high = middle - 1;
    }
    from.File = files[low];
    from.Position = kFirstEventOffset;
    return kEngineDone;
}

bool CBinlogBackupRun::AtEnd(const CBinlogPosition& position) const {
    return CompareBinlogPositions(position, logEnd_) >= 0;
}

bool CBinlogBackupRun::CatchingUp(const CBinlogPosition& at, const CBinlogPosition& resume) {
    if (catchingUp_ && CompareBinlogPositions(at, resume) >= 0) {
        catchingUp_ = false;
        decoder_.EndCatchUp();
    }
    return catchingUp_;
}

int CBinlogBackupRun::NoteHeld(const std::string& file) {
    heldXa_ = decoder_.HeldXaIds();
    held_ = CBinlogPosition();
    for (const std::string& id : heldXa_) {
        const auto start = heldStarts_.find(id);
        if (start == heldStarts_.end())
            return Fail(file, "where the XA transaction " + id + " begins is not known");
        if (held_.Empty() || CompareBinlogPositions(start->second, held_) < 0)
            held_ = start->second;
    }
    return kEngineDone;
}

int CBinlogBackupRun::Progress(int64_t time) {
    const int64_t t = std::clamp(time, start_, std::max(start_, end_));
    if (t <= progressTime_)
        return 1;
    const int amount = ClampToInt(t - progressTime_);
    progressTime_ = t;
    return connection_.Sink != nullptr ? connection_.Sink->OnProgress(1, amount) : 1;
}

int CBinlogBackupRun::FinishProgress() {
    const int64_t rest = std::max<int64_t>(0, end_ - progressTime_);
    progressTime_ = std::max(progressTime_, end_);
    return connection_.Sink != nullptr ? connection_.Sink->OnProgress(1, ClampToInt(rest)) : 1;
}

// Tracks an event before the range or converts one inside it. kEngineDone, kEngineStopped,
// kEngineCannotHold (an event in the range the conversion refuses), or kFailed (event -36
// reported, naming the event's place in the log).
int CBinlogBackupRun::HandleEvent(const unsigned char* event, uint32_t length, bool convert,
                                  const std::string& place) {
    const int type = event[kHeaderType];
    if (!convert) {
        // Only the file's format matters for what follows; other events before the range are
        // not part of the backup, whatever they hold.
        if (decoder_.TrackEvent(event, length) != 0 && type == kFormatDescriptionEvent)
            return Fail(place, decoder_.ErrorText());
        return kEngineDone;
    }
    const int rc =
        decoder_.EventToSql(statements_, lengths_, connection_.Connection, event, length);
    // A change the fragment cannot hold ends it, whatever ContinueEvenIfError says: a fragment
    // without it would look complete, and the chain would go on after it. A change no fragment
    // can hold would end every later try too: the caller decides how the chain goes on.
    if (rc == kBinlogCannotHold) {
        notHeld_ = place + ": " + decoder_.ErrorText();
        return kEngineCannotHold;
    }
    if (rc < 0)
        return Fail(place, decoder_.ErrorText());
    if (rc != kBinlogConverted)
        return kEngineDone;
    // An XA transaction that ends here gives what it held a part at a time.
    for (;;) {
        if (output_ == Output::kSink &&
            connection_.EmitConverted(statements_, decoder_.OwnDelimiterStatements()) <
                statements_.size())
            return kEngineStopped;
        if (!decoder_.MoreStatements())
            return kEngineDone;
        if (decoder_.ContinueEvent(statements_, lengths_) != kBinlogConverted)
            return Fail(place, decoder_.ErrorText());
    }
}

bool CBinlogBackupRun::CatchesUp(const CBinlogPosition& from, bool resumed) const {
    // XA transactions held back by the previous backup are read again from where the first
    // of them begins.
    return resumed && !heldResume_.Empty() && CompareBinlogPositions(heldResume_, from) < 0;
}

int CBinlogBackupRun::OpenStream(const CBinlogPosition& open, CBinlogPosition& at) {
    // Which file `at` names is told by the format description the stream sends first.
    at = CBinlogPosition();
    at.File = open.File;
    at.Position = open.Position;
    if (connection_.StreamConnector == nullptr)
        return Fail(open.File, "no connection settings for the binary-log stream");
    if (open.Position > UINT32_MAX)
        return Fail(open.File, "position beyond 4 GB");
    if (transport_.Open(*connection_.StreamConnector, open.File,
                        static_cast<uint32_t>(open.Position), &cutter_) != 0)
        return StreamFailed(open.File);
    return kEngineDone;
}

CBinlogBackupRun::StreamRead CBinlogBackupRun::NextStreamEvent(CBinlogPosition& at,
                                                               const CBinlogPosition& open,
                                                               bool inGroup, CStreamEvent& e,
                                                               int& rc) {
    for (;;) {
        if (Poll() == 0) {
            rc = kEngineStopped;
            return StreamRead::kFailed;
        }
        const int read = transport_.Next(e.Bytes, e.Length);
        if (read == CBinlogTransport::kEnd)
            return StreamRead::kEnd;
        if (read != CBinlogTransport::kEvent) {
            rc = StreamFailed(at.File);
            return StreamRead::kFailed;
        }
        if (e.Length < kHeaderLength) {
            rc = Fail(at.File, "event shorter than its header");
            return StreamRead::kFailed;
        }
        e.Type = e.Bytes[kHeaderType];
        e.Next = DecodeLE(e.Bytes + kHeaderNextPosition, 4);
        e.Artificial = (DecodeLE(e.Bytes + kHeaderFlags, 2) & kFlagArtificial) != 0;
        if (e.Type == kRotateEvent) {
            // The server names the file that follows (and, at the start of the stream and of
            // each file, the one being sent).
            CBinlogPosition named;
            if (!ReadRotateEvent(e.Bytes, e.Length, named)) {
                rc = Fail(at.File, "damaged rotate event");
                return StreamRead::kFailed;
            }
            if (inGroup) {
                rc = Fail(at.File, "the binary log changes file inside a transaction");
                return StreamRead::kFailed;
            }
            at = named;
            continue;
        }
        if (e.Type == kFormatDescriptionEvent &&
            (rc = NoteFileIdentity(e.Bytes, e.Length, at, open)) != kEngineDone)
            return StreamRead::kFailed;
        if (e.Type == kHeartbeatEvent || e.Type == kHeartbeatEventV2)
            continue;
        return StreamRead::kEvent;
    }
}

int CBinlogBackupRun::Scan(const CBinlogPosition& open, const CBinlogPosition& until,
                           CBinlogChangeScanner& scanner, CBinlogPosition& reached) {
    CBinlogPosition at;
    int rc = OpenStream(open, at);
    if (rc != kEngineDone)
        return rc;
    CBinlogGroupTracker groups;
    CStreamEvent e;
    while (NextStreamEvent(at, open, groups.InGroup(), e, rc) == StreamRead::kEvent) {
        const CBinlogGroupTracker::Step step =
            groups.Feed(e.Bytes, e.Length, scanner.Checksummed());
        if ((!step.Member || step.Starts) && CompareBinlogPositions(at, until) >= 0)
            break;
        if (scanner.Feed(e.Bytes, e.Length,
                         BinlogPlace(at.File, e.Next != 0 ? e.Next : at.Position)) !=
            kBinlogParsed) {
            rc = Fail(EventPlace(at.File, e.Next, e.Length), scanner.ErrorText());
            break;
        }
        if (e.Next != 0 && !e.Artificial && (!step.Member || step.Ends))
            at.Position = e.Next;
    }
    transport_.Close();
    reached = at;
    return rc;
}

int CBinlogBackupRun::ReadTables(const CBinlogPosition& from, bool resumed,
                                 CBinlogRangeTables& tables) {
    CBinlogChangeScanner scanner(tables.Changes, &tables.Code);
    scanner.SetTextSeen(textSeen_);
    if (CMySQLCallBackBase* sink = connection_.Sink; sink != nullptr) {
        scanner.SetKeepsTable([sink](const std::string& database, const std::string& table) {
            return sink->KeepsChangesTo(database, table);
        });
    }
    CServerCollations collations;
    collations.LoadOnFirstMiss(connection_.Connection);
    scanner.SetServerCollations(std::move(collations));
    CBinlogPosition reached;
    int rc = Scan(CatchesUp(from, resumed) ? heldResume_ : from, logEnd_, scanner, reached);
    if (rc != kEngineDone)
        return rc;
    // The source's answers, all before one look at where its log stands: each holds at least
    // up to there.
    for (const CBinlogTableName& name : scanner.RowTables()) {
        if (Poll() == 0)
            return kEngineStopped;
        tables.Definitions[name] = source_.Definition(name.first, name.second);
    }
    for (const CBinlogTableName& name : scanner.ChangedRowTables()) {
        if (Poll() == 0)
            return kEngineStopped;
        tables.Keys[name] = source_.TableKeys(name.first, name.second);
    }
    CBinlogPosition answered;
    if (ReadLogEnd(answered) != kEngineDone)
        return kFailed;
    const CBinlogPlace held = BinlogPlace(answered.File, answered.Position);
    for (auto& [name, definition] : tables.Definitions) {
        if (definition.Error.empty())
            definition.HeldAt = held;
    }
    for (auto& [name, keys] : tables.Keys)
        keys.HeldAt = held;
    // What was logged meanwhile, for its changes alone.
    if (CompareBinlogPositions(answered, reached) > 0) {
        scanner.SetNotingRows(false);
        scanner.SetTextSeen(nullptr);
        const CBinlogPosition rangeEnd = reached;
        if ((rc = Scan(rangeEnd, answered, scanner, reached)) != kEngineDone)
            return rc;
    }
    tables.Changes.SetReadTo(BinlogPlace(reached.File, reached.Position));
    return kEngineDone;
}

void CBinlogBackupRun::UseTables(const CBinlogRangeTables& tables) {
    decoder_.SeedSource(tables.Definitions, tables.Keys);
    decoder_.SetTableChanges(&tables.Changes);
}

int CBinlogBackupRun::Convert(const CBinlogPosition& from, bool resumed,
                              CBinlogPosition& endPosition) {
    catchingUp_ = CatchesUp(from, resumed);
    const CBinlogPosition& open = catchingUp_ ? heldResume_ : from;
    // `at` is the last position known to lie between two transactions.
    CBinlogPosition at;
    int rc = OpenStream(open, at);
    if (rc != kEngineDone)
        return rc;
    CBinlogPosition groupStart = at;
    heldStarts_.clear();
    bool converting = resumed;  // a transaction at or after the start has been seen
    bool groupConverted = false;
    bool groupCaughtUp = false;  // the current group is read again for held transactions only
    groups_.Reset();
    CMySQLCallBackBase* const sink = connection_.Sink;
    CStreamEvent e;
    for (;;) {
        const StreamRead read = NextStreamEvent(at, open, groups_.InGroup(), e, rc);
        if (read == StreamRead::kEnd) {
            // The newest file ends here; a transaction is never written in part.
            if (groups_.InGroup())
                rc = Fail(at.File, "the binary log ends inside a transaction");
            break;
        }
        if (read != StreamRead::kEvent)
            break;
        const unsigned char* const event = e.Bytes;
        const uint32_t length = e.Length;
        const int type = e.Type;
        const uint64_t next = e.Next;
        const bool artificial = e.Artificial;
        const CBinlogGroupTracker::Step step =
            groups_.Feed(event, length, decoder_.Parser().ChecksumAlgorithm() == kChecksumCrc32);
        if (!step.Member || step.Starts) {
            // Between transactions: the previous backup's end ends the catching up, and the
            // end of the log as it stood at the start ends the run. An XA transaction still
            // prepared there is held back (CBinlogDecoder::HeldXaIds).
            groupCaughtUp = CatchingUp(at, from);
            if (AtEnd(at) && !groupCaughtUp)
                break;
            groupStart = at;
        }
        const bool caughtUp = step.Member ? groupCaughtUp : catchingUp_;
        logPlace_ = BinlogPlace(at.File, next != 0 ? next : at.Position);
        decoder_.SetLogPlace(logPlace_);
        bool endsOutput = false;
        if (caughtUp) {
            if (decoder_.CatchUpEvent(connection_.Connection, event, length) != kBinlogConverted) {
                rc = Fail(EventPlace(at.File, next, length), decoder_.ErrorText());
                break;
            }
        } else {
            if (step.Starts) {
                int64_t time = 0;
                ReadEventTime(event, length, time);
                if (!converting && time >= start_)
                    converting = true;
                if (converting && endsByTime_ && time >= end_) {
                    groups_.Reset();
                    break;
                }
                groupConverted = converting;
                if (converting && output_ == Output::kSink) {
                    if (Progress(time) == 0) {
                        rc = kEngineStopped;
                        break;
                    }
                    if ((time - lastDay_) / 86400 > 0) {
                        lastDay_ = time;
                        connection_.Report(kEventBinlogDay, LocalDate(time));
                    }
                }
            }
            const bool convert = step.Member ? groupConverted : converting;
            // The sink is told where each transaction it gets ends, so that it can tell what
            // of the range it has applied.
            endsOutput =
                convert && step.Member && step.Ends && output_ == Output::kSink && sink != nullptr;
            if (endsOutput && sink->OnTransactionEnding() == 0) {
                rc = kEngineStopped;
                break;
            }
            rc = HandleEvent(event, length, convert, EventPlace(at.File, next, length));
            if (rc != kEngineDone)
                break;
        }
        if (type == kXaPrepareEvent && !decoder_.PreparedOnePhase())
            heldStarts_[decoder_.PreparedXaId()] = groupStart;
        // Positions move on only between transactions, so `at` is always a place to resume.
        const bool movesOn = next != 0 && !artificial && (!step.Member || step.Ends);
        if (movesOn)
            at.Position = next;
        if (endsOutput) {
            CBinlogPosition after;
            if (movesOn && !decoder_.HoldsPreparedXa())
                after = at;
            if (sink->OnTransactionEnded(after) == 0) {
                rc = kEngineStopped;
                break;
            }
        }
    }
    transport_.Close();
    if (rc == kEngineDone && catchingUp_)
        rc = Fail(at.File, "the binary log ends before " + from.File + " at " +
                               std::to_string(from.Position) +
                               ", where the previous backup of the chain stopped");
    if (rc == kEngineDone && decoder_.FinishStream() != kBinlogConverted)
        rc = Fail(at.File, decoder_.ErrorText());
    if (rc == kEngineDone)
        rc = NoteHeld(at.File);
    if (rc == kEngineDone)
        endPosition = at;
    return rc;
}
