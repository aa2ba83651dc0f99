#pragma once
// The analysis of a restore task's backup files, as the analysis dialog's worker runs it: the
// files put in restore order from their headers (each full backup followed by its fragments),
// ".zip" and ".gz" files unpacked each into a folder of its own below the data folder's Temp/,
// and every SQL file parsed into one tree of the databases and objects it creates or drops.
// Thread safety: AnalyzeFilesThread runs on the worker's thread; the report is called there.
// CAnalyzeState: see its groups.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/EngineCallbacks.h"
#include "engine/sql/BackupFileSet.h"
#include "model/SelectionRecords.h"
#include "model/TaskRecord.h"

// Exit codes of AnalyzeFilesThread.
constexpr int kAnalyzeExitDone = 0;           // finished, or stopped on request
constexpr int kAnalyzeExitFailed = -1;        // a file unreadable, out of its chain, or
                                              // holding a statement without a database
constexpr int kAnalyzeExitUnpackFailed = -2;  // no unpack folder, or an archive would not
                                              // unpack
constexpr int kAnalyzeExitNotContinued = -3;  // a file of a chain does not continue the one it
                                              // follows (CAnalyzeState::BrokenLink)
constexpr int kAnalyzeExitChainBroken = -4;   // a file of a chain follows one that is not in
                                              // its folder (CAnalyzeState::BrokenLink: the file
                                              // and the one missing, no reason)

// What the analysis tells as it goes, called on the worker's thread. The dialog's
// implementation queues each call to itself; each kind of news is a call of its own.
class IAnalyzeReport {
  public:
    virtual ~IAnalyzeReport() = default;
    // A new total of the work that follows (bytes of a text or file, or statements).
    virtual void NewRange(int64_t total) = 0;
    // What follows counts from where the bar stands.
    virtual void MarkBase() = 0;
    // `count` statements classified.
    virtual void Steps(int64_t count) = 0;
    // `done` of the current text since the base.
    virtual void Position(int64_t done) = 0;
    // The file being analysed: `position` in the restore order from 1; `fragment` the number
    // of the SQL file inside that archive from 1, 0 for a plain file.
    virtual void ShowCurrentFile(int fragment, const std::string& path, int position) = 0;
    // True while statements are classified, false while a text is split.
    virtual void SetLabelMode(bool reverse) = 0;
};

// What the analysis dialog and its worker share.
struct CAnalyzeState {
    // Fixed before the worker starts:
    std::vector<CSourceFileItem> Files;  // in the order the user gave them
    int64_t FileBuffSize = 10000000;     // larger files are read in pieces of this size
    std::string TempRoot;                // the data folder's Temp/; "" when there is none

    // Written by the worker; read by the dialog only after the worker has ended:
    std::vector<CDatabaseItem> Databases;  // the tree found, when Completed
    bool Completed = false;                // every file analysed
    CBackupFileLink BrokenLink;  // after kAnalyzeExitNotContinued and kAnalyzeExitChainBroken

    // Where the worker is; the path names a failing archive in the caller's message.
    void SetCurrent(const std::string& path, int position, int fragment);
    std::string CurrentPath() const;
    int CurrentPosition() const;

  private:
    mutable std::mutex mutex_;
    std::string currentPath_;   // guarded by mutex_
    int currentPosition_ = -1;  // guarded by mutex_
    int currentFragment_ = -1;  // guarded by mutex_
};

// The parser's progress sink during an analysis: turns the parser's kinds into the report's
// calls and answers 0 (stop) once a stop is requested. Progress is passed on at most every
// 40 ms (and always at the end of a text or of the statements), so a file of millions of lines
// does not flood the dialog.
class CAnalyzeCallBack : public CAnalyzeCallBackBase {
  public:
    CAnalyzeCallBack(IAnalyzeReport& report, std::stop_token stop);

    int OnAnalyzeProgress(int kind, uint64_t amount) override;

    // A file or archived SQL file begins: 0 when a stop is requested, else the base is marked,
    // the label turns to classifying and the chunk flag is cleared; 1.
    int BeginFile();

    // 1 while a file larger than the piece size is read in pieces.
    int m_ChunkFlag = 0;

  private:
    bool Due();
    void FlushSteps();

    IAnalyzeReport& report_;
    std::stop_token stop_;
    bool classifying_ = false;  // after kind 0: kind 1 counts statements, not bytes
    uint64_t textLength_ = 0;
    uint64_t statements_ = 0;
    uint64_t classified_ = 0;
    int64_t pendingSteps_ = 0;
    std::chrono::steady_clock::time_point lastReport_{};
};

// Analyses `state.Files` into `state.Databases`. kAnalyzeExitDone with Completed set when
// every file was analysed; kAnalyzeExitDone without it when `stop` was requested (checked
// before each file, inside the parser at each line and statement, and between archive
// entries); kAnalyzeExitFailed, kAnalyzeExitUnpackFailed, kAnalyzeExitNotContinued or
// kAnalyzeExitChainBroken as named above (a chain at fault ends the analysis before any of its
// files is parsed; the files given are ordered as the restore run orders them,
// OrderRestoreFiles). Every unpack folder is removed before the next file and on every way out.
int AnalyzeFilesThread(CAnalyzeState& state, IAnalyzeReport& report, std::stop_token stop);
