#pragma once
// CAnalyzeFilesDlg: the small wait dialog that analyses a restore task's backup files on a
// worker (AnalyzeFilesThread) while it shows which file is read and how far. The add-backup-files
// page runs it when the user goes on with selected items, the recovery page on Refresh. It ends
// with OK once every file was analysed (Databases() holds the tree found), or with Cancel: after
// a failure (ExitCode() kAnalyzeExitFailed or kAnalyzeExitUnpackFailed, CurrentPath() naming
// the file or archive; kAnalyzeExitNotContinued and kAnalyzeExitChainBroken, BrokenLink()
// naming the two files) or when the user cancelled (ExitCode() 0).
// Thread safety: UI thread only; the worker shares only the analysis state with it.
#include <memory>
#include <string>
#include <vector>

#include "wizard/backupfiles/AnalyzeFilesWorker.h"
#include "wizard/backupfiles/AnalyzeProgress.h"
#include "wizard/workers/WorkerDialog.h"

class QLabel;
class QProgressBar;

inline constexpr char kAnalyzeStartText[] = "Start Analyze...";
inline constexpr char kCollectingPrefix[] = "Collecting information from the file: ";
inline constexpr char kReverseParsingPrefix[] = "Reverse parsing the file: ";

class CAnalyzeFilesDlg : public CWorkerDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 240;
    enum ControlIds : int {
        kIdLabel = 2048,
        kIdProgress = 2049,
    };

    explicit CAnalyzeFilesDlg(QWidget* parent = nullptr);

    // Set before DoModal: the files in the order the user gave them, and their number as the
    // label shows it.
    std::vector<CSourceFileItem> m_Files;
    int m_TotalFiles = 0;

    // After DoModal: the tree found (OK only), the worker's exit code, and the file or archive
    // that was being analysed when it ended.
    const std::vector<CDatabaseItem>& Databases() const { return databases_; }
    int ExitCode() const { return exitCode_; }
    std::string CurrentPath() const;
    // After kAnalyzeExitNotContinued: the file that does not continue the one it follows;
    // after kAnalyzeExitChainBroken: the file and the one it follows that is not there.
    const CBackupFileLink& BrokenLink() const { return brokenLink_; }

    // For tests: the progress as the bar shows it, and the label.
    const CAnalyzeProgress& Progress() const { return progress_; }
    QString LabelText() const;

    // The label's text for a file: the prefix, the shortened path, a line break and
    // "(position/total)", or "(position[fragment]/total)" for the fragment-th SQL file of an
    // archive.
    static QString FormatFileLabel(const QString& prefix, const std::string& path, int position,
                                   int fragment, int total);

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnWorkerEnd(int exitCode, bool cancelled) override;

  private:
    class CPostedReport;

    // The worker's news, on the UI thread.
    void OnNewRange(int64_t total);
    void OnMarkBase();
    void OnSteps(int64_t count);
    void OnPosition(int64_t done);
    void ShowCurrentFile(int fragment, const std::string& path, int position);
    void SetLabelMode(bool reverse);
    void ShowProgress();

    std::shared_ptr<CAnalyzeState> state_;
    CAnalyzeProgress progress_;
    QString prefix_;
    int shownPosition_ = -1;
    int shownFragment_ = -1;
    std::string shownPath_;

    std::vector<CDatabaseItem> databases_;
    int exitCode_ = 0;
    CBackupFileLink brokenLink_;

    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

// Replaces `target` by copies of the dialog's databases, in order.
void CopyAnalyzedDatabases(std::vector<CDatabaseItem>& target, const CAnalyzeFilesDlg& dialog);
