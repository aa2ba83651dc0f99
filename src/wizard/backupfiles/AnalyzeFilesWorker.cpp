/*
 * Runs the analysis on the worker's thread. AnalyzeFilesThread builds one CAnalysis, whose Run
 * orders the files and sends each plain one to ParseFile and each archive to AnalyzeArchive, which
 * parses the SQL files inside through ParseFile as well. One parser serves the whole run, so its
 * tree grows from file to file and reaches the state only after the last one. The parser reports
 * to CAnalyzeCallBack, which turns its progress into report calls and carries a stop request back
 * to it as 0. The internal kStoppedHere never leaves Run: it becomes kAnalyzeExitDone with
 * Completed still false.
 */
#include "wizard/backupfiles/AnalyzeFilesWorker.h"

#include <ctime>

#include "engine/sql/BackupFileSet.h"
#include "engine/sql/SqlScriptParser.h"
#include "model/TaskCodes.h"
#include "tasks/drivers/RestoreFileOrder.h"
#include "tasks/drivers/RestoreFromFilesUnpack.h"

namespace {

constexpr std::chrono::milliseconds kReportInterval{40};

// Kinds of CAnalyzeCallBackBase::OnAnalyzeProgress that need an answer.
constexpr int kLastAnsweredKind = kProgressFileSize;

// kSourceNotBackup goes to the parser directly, like an SQL file; any other type is taken for an
// archive and unpacked.
bool IsPlainSql(int32_t type) {
    return type == kSourceSqlFile || type == kSourceNotBackup;
}

// The analysis of one file into the shared tree: kAnalyzeExitDone when it went through, a
// failure code, or kStoppedHere when a stop was requested.
constexpr int kStoppedHere = 1;

class CAnalysis {
  public:
    CAnalysis(CAnalyzeState& state, IAnalyzeReport& report, std::stop_token stop)
        : state_(state), report_(report), stop_(stop), callback_(report, stop) {}

    int Run();

  private:
    bool Stopped() const { return stop_.stop_requested(); }
    int ParseFile(const std::string& path);
    // The exit code of `file`, which could not join its chain with AddFile's result `rc`;
    // `missing` and `broken` as the set left them.
    int AddFailed(const std::string& file, int rc, const std::string& missing,
                  const CBackupFileLink& broken) {
        if (rc == kAddFileChainBroken) {
            // The link is built here from the file and `missing`; `broken` is used only for
            // kAddFileNotContinued.
            state_.BrokenLink = {file, missing, std::string()};
            return kAnalyzeExitChainBroken;
        }
        if (rc != kAddFileNotContinued)
            return kAnalyzeExitFailed;
        state_.BrokenLink = broken;
        return kAnalyzeExitNotContinued;
    }
    int AnalyzeArchive(const CSourceFileItem& item, int position);

    CAnalyzeState& state_;
    IAnalyzeReport& report_;
    std::stop_token stop_;
    CAnalyzeCallBack callback_;
    CSqlScriptParser parser_;
};

int CAnalysis::ParseFile(const std::string& path) {
    const int rc = parser_.AnalyzeFile(path, &callback_, state_.FileBuffSize);
    // Tested before the stop, so a file parsed to its end counts as done even if a stop has just
    // come in; the callers' next check catches that stop.
    if (rc == kAnalyzeDone)
        return kAnalyzeExitDone;
    // A stop wins over whatever the parser made of it.
    if (rc == kAnalyzeCancelled || Stopped())
        return kStoppedHere;
    return kAnalyzeExitFailed;
}

int CAnalysis::AnalyzeArchive(const CSourceFileItem& item, int position) {
    // Removed on every way out of this function.
    CUnpackFolder folder;
    if (folder.Create(state_.TempRoot, static_cast<int64_t>(std::time(nullptr))) != 0)
        return kAnalyzeExitUnpackFailed;
    // Unpack gets the stop token too, so a failure may just be the stop taking effect; Stopped()
    // tells the two apart.
    if (folder.Unpack(item, stop_) != 0)
        return Stopped() ? kStoppedHere : kAnalyzeExitUnpackFailed;

    // The archive's SQL files get a set of their own, apart from the order of the outer files. All
    // of them are added before the first is parsed, so a chain at fault inside the archive is
    // found before any of its text enters the tree.
    CBackupFileSet inner;
    for (const std::string& path : folder.SqlFiles()) {
        if (Stopped())
            return kStoppedHere;
        if (const int rc = inner.AddFile(path, 0, nullptr, ""); rc < 0)
            return AddFailed(path, rc, inner.MissingFile, inner.BrokenLink);
    }
    std::vector<std::string> paths;
    inner.GetFilePaths(paths);
    for (size_t j = 0; j < paths.size(); ++j) {
        const int fragment = static_cast<int>(j) + 1;
        // The archive's path is stored, not that of the unpacked copy, which is gone with its
        // folder by the time the dialog names the file.
        state_.SetCurrent(item.FullPath, position, fragment);
        report_.ShowCurrentFile(fragment, item.FullPath, position);
        if (callback_.BeginFile() == 0)
            return kStoppedHere;
        const int rc = ParseFile(paths[j]);
        if (rc != kAnalyzeExitDone)
            return rc;
    }
    return kAnalyzeExitDone;
}

int CAnalysis::Run() {
    // In the order the restore run takes them, with the files each chain takes in.
    const CRestoreFileOrder order = OrderRestoreFiles(state_.Files);
    // Comes before the look at order.Result, so that a stop requested during the ordering ends as
    // a stop and not as a failure.
    if (Stopped())
        return kAnalyzeExitDone;
    if (order.Result < 0) {
        // No file has a position yet, hence -1; the path is set so that the dialog can name the
        // file at fault.
        state_.SetCurrent(order.Failed->FullPath, -1, -1);
        return AddFailed(order.Failed->FullPath, order.Result, order.MissingFile, order.BrokenLink);
    }
    const std::vector<CSourceFileItem>& chain = order.Files;
    for (size_t k = 0; k < chain.size(); ++k) {
        const CSourceFileItem& item = chain[k];
        const int position = static_cast<int>(k) + 1;
        if (Stopped())
            return kAnalyzeExitDone;
        state_.SetCurrent(item.FullPath, position, 0);
        report_.ShowCurrentFile(0, item.FullPath, position);
        if (callback_.BeginFile() == 0)
            return kAnalyzeExitDone;
        const int rc =
            IsPlainSql(item.Type) ? ParseFile(item.FullPath) : AnalyzeArchive(item, position);
        if (rc == kStoppedHere)
            return kAnalyzeExitDone;
        if (rc != kAnalyzeExitDone)
            return rc;
    }
    // A stop that arrives after the last file still counts: the tree is not handed over and
    // Completed stays false.
    if (Stopped())
        return kAnalyzeExitDone;
    parser_.GetDatabaseItems(state_.Databases);
    parser_.ResetObjectTree();
    state_.SetCurrent(std::string(), 0, 0);
    state_.Completed = true;
    return kAnalyzeExitDone;
}

}  // namespace

void CAnalyzeState::SetCurrent(const std::string& path, int position, int fragment) {
    std::lock_guard lock(mutex_);
    // An empty path keeps the last one, so after Run's closing call CurrentPath still names the
    // last file while the position is 0.
    if (!path.empty())
        currentPath_ = path;
    currentPosition_ = position;
    currentFragment_ = fragment;
}

std::string CAnalyzeState::CurrentPath() const {
    // The path is returned as a copy made under the lock; a reference would be read after the lock
    // is released.
    std::lock_guard lock(mutex_);
    return currentPath_;
}

int CAnalyzeState::CurrentPosition() const {
    std::lock_guard lock(mutex_);
    return currentPosition_;
}

CAnalyzeCallBack::CAnalyzeCallBack(IAnalyzeReport& report, std::stop_token stop)
    : report_(report), stop_(std::move(stop)) {}

// A true answer also restarts the interval, so call this only when a report follows at once. After
// a report at 0 ms, calls at 10 and 39 ms give false and one at 40 ms gives true.
bool CAnalyzeCallBack::Due() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport_ < kReportInterval)
        return false;
    lastReport_ = now;
    return true;
}

// Has to run before a new range or base is reported; otherwise steps held back by Due would be
// counted against the wrong range.
void CAnalyzeCallBack::FlushSteps() {
    if (pendingSteps_ > 0)
        report_.Steps(pendingSteps_);
    pendingSteps_ = 0;
}

int CAnalyzeCallBack::BeginFile() {
    if (stop_.stop_requested())
        return 0;
    FlushSteps();
    report_.MarkBase();
    report_.SetLabelMode(true);
    m_ChunkFlag = 0;
    return 1;
}

int CAnalyzeCallBack::OnAnalyzeProgress(int kind, uint64_t amount) {
    // These kinds return before the stop is looked at, so they never halt the parser.
    if (kind > kLastAnsweredKind)
        return 1;
    if (stop_.stop_requested())
        return 0;
    const int64_t value = static_cast<int64_t>(amount);
    switch (kind) {
        case kProgressStatementsLeft:
            FlushSteps();
            classifying_ = true;
            statements_ = amount;
            classified_ = 0;
            report_.NewRange(value);
            report_.SetLabelMode(true);
            m_ChunkFlag = 0;
            break;
        case kProgressConsumed:
            if (classifying_) {
                ++classified_;
                ++pendingSteps_;
                // The last statement is sent without asking Due, so the bar reaches its end. With
                // 3 statements, the first two may be held back, and the third sends whatever is
                // pending.
                if (classified_ >= statements_ || Due())
                    FlushSteps();
            } else if (amount >= textLength_ || Due()) {
                report_.Position(value);
            }
            break;
        case kProgressTextLength:
            FlushSteps();
            classifying_ = false;
            textLength_ = amount;
            // While a file is read in pieces the range stays that of the whole file, and each
            // piece only moves the base. For a file of 25000000 bytes the bar's factor is 250, so
            // a first piece of 10000000 ends at 40000 and the second counts on from there.
            if (m_ChunkFlag != 0) {
                report_.MarkBase();
            } else {
                report_.NewRange(value);
                report_.SetLabelMode(false);
            }
            break;
        case kProgressFileSize:
            FlushSteps();
            classifying_ = false;
            // Makes the text lengths that follow count as pieces of this file, until BeginFile or
            // a statement count clears the flag.
            m_ChunkFlag = 1;
            report_.NewRange(value);
            report_.SetLabelMode(false);
            break;
        default:
            break;
    }
    return 1;
}

int AnalyzeFilesThread(CAnalyzeState& state, IAnalyzeReport& report, std::stop_token stop) {
    CAnalysis analysis(state, report, std::move(stop));
    return analysis.Run();
}
