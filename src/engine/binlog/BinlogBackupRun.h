#pragma once
// A binary-log backup on the connection it runs on (BackupBinlogRange), and one run of it
// after the session steps (CBinlogBackupRun): where the log stands, where to start, and the
// reading of one stream from there to the end of the range.
// Thread safety: one thread at a time (the session's thread).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/EngineResults.h"
#include "engine/binlog/BinlogBackup.h"
#include "engine/binlog/BinlogBackupGroups.h"
#include "engine/binlog/BinlogDecoder.h"
#include "engine/binlog/BinlogSourceConnection.h"
#include "engine/binlog/BinlogSourceMemo.h"
#include "engine/binlog/BinlogTableChanges.h"
#include "engine/binlog/BinlogTransport.h"
#include "engine/session/BackupConnection.h"

// The changes in the binary log between `start` and `end` (UTC seconds) become SQL through
// `sink`, as CMySQLDumper::BackupFromBinlog describes: the session steps and the restore run
// on `connection`, the log is read on a stream connection of its own (the connection's
// StreamConnector) that `cutter` can cut. kEngineDone, kEngineStopped, or 1 (failed).
int BackupBinlogRange(CBackupConnection& connection, CBinlogStreamCutter& cutter, int64_t start,
                      int64_t end, CMySQLCallBackBase* sink, int32_t appendDelimiter,
                      const CBackupObjectsBlock& options, CBinlogRange* range);

// What a conversion knows of its range's tables before it starts: where the log changed them
// (read from the range's start to where the log stood when the source answered), and the
// source's answers for the tables whose rows the range holds, stamped with that place.
struct CBinlogRangeTables {
    CBinlogTableChanges Changes;
    // Where it changed triggers, routines and the tables they are on, read as far.
    CBinlogCodeChanges Code;
    std::map<CBinlogSourceMemo::CTableName, CBinlogTableDefinition> Definitions;
    std::map<CBinlogSourceMemo::CTableName, CBinlogTableKeys> Keys;
};

class CBinlogBackupRun {
  public:
    // Results: kEngineDone, kEngineStopped, kEngineCannotHold (a change no fragment can hold:
    // NotHeld() names the event; nothing reported), or kFailed (reported through the
    // connection, or, for a connection lost while reading, kept as the connection's error:
    // ConnectionLost() of the session).
    static constexpr int kFailed = 1;

    // What a run does with the statements it converts.
    enum class Output {
        kSink,       // passes them to the sink, with the progress
        kCheckOnly,  // drops them: the run only shows that the range converts
    };

    // `start` and `end` are UTC seconds. The connection (its handle, stream connector, sink
    // and options) and the cutter must outlive the run.
    CBinlogBackupRun(CBackupConnection& connection, CBinlogStreamCutter& cutter, int64_t start,
                     int64_t end, Output output = Output::kSink);

    // Reads where the log stands now (SHOW MASTER STATUS) and the server's collations.
    // kFailed with event -12 when the log cannot be read or binary logging is off.
    int ReadLogState();
    // Reading ends at `position` at the latest (where an earlier run over the range ended)
    // instead of where the log stood; call after ReadLogState.
    void StopAt(const CBinlogPosition& position) { logEnd_ = position; }
    // Events stamped at or after the end time do not end the reading: only where the log stood
    // does (CBinlogRange::ToLogEnd).
    void ReadToLogEnd() { endsByTime_ = false; }
    // Reading starts at `held` (CBinlogRange::HeldResume) when it lies before where Convert
    // resumes: up to there only the XA transactions the previous backup held back are taken.
    void CatchUpFrom(const CBinlogPosition& held) { heldResume_ = held; }

    // The first file to read for the start time: the newest file created before it (each
    // file's first event tells when it was created), found by bisection over SHOW BINARY LOGS.
    int FindFirstFile(CBinlogPosition& from);

    // Reads the range as Convert would read it from `from` (`resumed` likewise) up to where the
    // log stood, for the changes of tables and the tables of rows, asks the source of those
    // tables, then reads on to where the log stood when it answered (BinlogTableChanges.h).
    // kEngineDone, kEngineStopped or kFailed. Call after ReadLogState (and StopAt).
    int ReadTables(const CBinlogPosition& from, bool resumed, CBinlogRangeTables& tables);
    // ReadTables shows `seen` each statement logged as text that it reads, with its default
    // database, as it reads it (CBinlogChangeScanner::SetTextSeen).
    void ShowTextStatements(CBinlogChangeScanner::CTextSeen seen) { textSeen_ = std::move(seen); }
    // The conversion takes what `tables` knows (they must outlive it). Without: no answer of
    // the source describes the rows.
    void UseTables(const CBinlogRangeTables& tables);

    // Reads one stream from `from` and converts the range (see BinlogBackup.h). `resumed`:
    // `from` is where the previous backup ended, so every transaction after it belongs to this
    // one. On kEngineDone `endPosition` holds where reading stopped.
    int Convert(const CBinlogPosition& from, bool resumed, CBinlogPosition& endPosition);

    // The place in the log of the event being converted (BinlogTableChanges.h): valid, and
    // following each event, while Convert runs.
    const CBinlogPlace& LogPlace() const { return logPlace_; }

    // The progress still owed at the end (end - last reported time): the sink's answer.
    int FinishProgress();

    // After kEngineDone: the XA transactions prepared but not ended where reading stopped,
    // whose changes the output does not hold, and where the first of them begins (empty when
    // none is held): CBinlogRange::HeldXa and Held.
    const std::vector<std::string>& HeldXa() const { return heldXa_; }
    const CBinlogPosition& Held() const { return held_; }

    // After kEngineCannotHold: the event's place in the log and why it cannot be held.
    const std::string& NotHeld() const { return notHeld_; }
    // The first table whose rows the converted events hand to the replaying server's row
    // applier; empty when none.
    const std::string& FirstApplierTable() const { return decoder_.FirstApplierTable(); }

  private:
    // Where the log stands now (SHOW MASTER STATUS): kEngineDone, or kFailed (event -12).
    int ReadLogEnd(CBinlogPosition& end);
    // Opens the stream at `open`, with `at` set to that place: kEngineDone, or kFailed
    // (reported).
    int OpenStream(const CBinlogPosition& open, CBinlogPosition& at);
    // An event of the open stream, with the header fields the readers act on.
    struct CStreamEvent {
        const unsigned char* Bytes = nullptr;
        uint32_t Length = 0;
        int Type = 0;
        uint64_t Next = 0;  // the position after it (0: the server gives none)
        bool Artificial = false;
    };
    enum class StreamRead { kEvent, kEnd, kFailed };
    // The next event of the open stream for a reader to act on: rotate events move `at` to the
    // file they name (a failure while `inGroup`, inside a transaction), a format description is
    // checked against the file `open` named (NoteFileIdentity), heartbeats are passed over.
    // kEvent (in `e`, valid until the next read), kEnd (the stream ended), or kFailed with `rc`
    // (kEngineStopped, or kFailed reported).
    StreamRead NextStreamEvent(CBinlogPosition& at, const CBinlogPosition& open, bool inGroup,
                               CStreamEvent& e, int& rc);
    // Reads one stream from `open` for `scanner` until, between transactions, `until` is
    // reached or the log ends; `reached` gets where it stopped. kEngineDone, kEngineStopped or
    // kFailed.
    int Scan(const CBinlogPosition& open, const CBinlogPosition& until,
             CBinlogChangeScanner& scanner, CBinlogPosition& reached);
    // Whether reading for `from` starts before it, where the first XA transaction the previous
    // backup held back begins (heldResume_), to catch up with those.
    bool CatchesUp(const CBinlogPosition& from, bool resumed) const;
    int Poll();
    int Fail(const std::string& file, const std::string& reason);
    // The stream failed: a lost connection becomes the connection's error, told by the caller
    // alone; any other failure is reported naming `file`.
    int StreamFailed(const std::string& file);
    int ProbeFileTime(const std::string& file, int64_t& time);
    // Notes which file a format description opens (the one `at` names) and checks it against
    // the resume position's: kEngineDone or kFailed.
    int NoteFileIdentity(const unsigned char* event, uint32_t length, CBinlogPosition& at,
                         const CBinlogPosition& from);
    int HandleEvent(const unsigned char* event, uint32_t length, bool convert,
                    const std::string& place);
    int Progress(int64_t time);
    bool AtEnd(const CBinlogPosition& position) const;
    // Before a group that starts at `at`: ends the catching up once `at` reaches `resume`.
    // Whether it still goes on.
    bool CatchingUp(const CBinlogPosition& at, const CBinlogPosition& resume);
    // After the stream: HeldXa and Held from the decoder's held transactions. kEngineDone or
    // kFailed.
    int NoteHeld(const std::string& file);

    CBackupConnection& connection_;
    CBinlogStreamCutter& cutter_;
    const int64_t start_;
    const int64_t end_;
    const Output output_;
    CBinlogPosition logEnd_;  // where the log stood when the run began
    bool endsByTime_ = true;  // the first transaction at or after end_ ends the reading
    std::string notHeld_;
    CBinlogPosition heldResume_;
    bool catchingUp_ = false;
    // Where the group of each XA transaction prepared in the events read begins, by its id.
    std::map<std::string, CBinlogPosition> heldStarts_;
    std::vector<std::string> heldXa_;
    CBinlogPosition held_;
    CBinlogPlace logPlace_ = 0;
    CBinlogSourceConnection source_;  // the decoder's
    CBinlogDecoder decoder_;
    CBinlogTransport transport_;
    CBinlogGroupTracker groups_;
    int64_t progressTime_;  // P: the last time reported as progress
    int64_t lastDay_ = 0;   // D: the time of the last day event
    std::vector<std::string> statements_;
    std::vector<uint32_t> lengths_;
    CBinlogChangeScanner::CTextSeen textSeen_;  // shown the text statements ReadTables reads
};
