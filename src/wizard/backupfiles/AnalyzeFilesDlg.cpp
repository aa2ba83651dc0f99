/*
 * Runs the analysis of backup files on a worker and shows its progress in a small popup.
 * OnInitDialog fills a shared state object and starts the worker, whose report object posts each
 * piece of news to the UI thread, where the On... methods update the label and bar. OnWorkerEnd
 * then turns the exit code into OK or Cancel and takes the results out of the state. Widgets are
 * touched only on the UI thread.
 */
#include "wizard/backupfiles/AnalyzeFilesDlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "datafiles/DataFolder.h"
#include "model/OptionRecords.h"
#include "uikit/ControlIds.h"
#include "uikit/UiServices.h"
#include "wizard/backupfiles/DisplayPath.h"

namespace {

// The dialog's size in pixels: wide enough for a shortened path (72 characters) on a line of
// its own below the action, which the label wraps to.
constexpr int kWidth = 560;
constexpr int kHeight = 130;

}  // namespace

// Queues each piece of news to the dialog. The dialog pointer is used only inside the posted
// calls, which run on the UI thread and only while the dialog exists.
class CAnalyzeFilesDlg::CPostedReport final : public IAnalyzeReport {
  public:
    CPostedReport(CWorkerLink& link, CAnalyzeFilesDlg* dialog) : link_(link), dialog_(dialog) {}

    void NewRange(int64_t total) override {
        // The values are captured by copy, because the call runs after this method may have
        // returned.
        link_.Post([d = dialog_, total] { d->OnNewRange(total); });
    }
    void MarkBase() override {
        link_.Post([d = dialog_] { d->OnMarkBase(); });
    }
    void Steps(int64_t count) override {
        link_.Post([d = dialog_, count] { d->OnSteps(count); });
    }
    void Position(int64_t done) override {
        link_.Post([d = dialog_, done] { d->OnPosition(done); });
    }
    void ShowCurrentFile(int fragment, const std::string& path, int position) override {
        link_.Post([d = dialog_, fragment, path, position] {
            d->ShowCurrentFile(fragment, path, position);
        });
    }
    void SetLabelMode(bool reverse) override {
        link_.Post([d = dialog_, reverse] { d->SetLabelMode(reverse); });
    }

  private:
    // A reference is enough: the report is a local of the worker function and does not outlive the
    // link passed to it.
    CWorkerLink& link_;
    CAnalyzeFilesDlg* dialog_;
};

CAnalyzeFilesDlg::CAnalyzeFilesDlg(QWidget* parent) : CWorkerDialog(kTemplateId, parent) {
    // A small popup without a caption bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
}

void CAnalyzeFilesDlg::buildUi() {
    QVBoxLayout* layout = MakeWaitLayout(kWidth, kHeight);
    label_ = MakeControl<QLabel>(this, kIdLabel);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(label_, 1);
    bar_ = MakeControl<QProgressBar>(this, kIdProgress);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(14);
    layout->addWidget(bar_);
    AddCancelRow(layout);
}

// Label, prefix and progress are reset before StartWorker, since news posted by the worker builds
// on them.
void CAnalyzeFilesDlg::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    label_->setText(QString::fromUtf8(kAnalyzeStartText));
    prefix_ = QString::fromUtf8(kCollectingPrefix);
    progress_ = CAnalyzeProgress();
    ShowProgress();

    // Dialog and worker function each hold a shared pointer, so the state stays alive until both
    // have let go of it.
    state_ = std::make_shared<CAnalyzeState>();
    state_->Files = m_Files;
    state_->FileBuffSize = g_SystemOptions.Snapshot().FileBuffSize;
    const std::string dataFolder = g_DataFolder.Get();
    // Without a data folder the root stays empty, rather than becoming a bare folder name that
    // would resolve against the current directory.
    state_->TempRoot = dataFolder.empty() ? std::string() : dataFolder + kTempFolderName;

    StartWorker([state = state_, dialog = this](CWorkerLink& link) {
        CPostedReport report(link, dialog);
        return AnalyzeFilesThread(*state, report, link.StopToken());
    });
}

// Can be called before OnInitDialog has created the state; the path is then empty.
std::string CAnalyzeFilesDlg::CurrentPath() const {
    return state_ ? state_->CurrentPath() : std::string();
}

QString CAnalyzeFilesDlg::LabelText() const {
    return label_ ? label_->text() : QString();
}

QString CAnalyzeFilesDlg::FormatFileLabel(const QString& prefix, const std::string& path,
                                          int position, int fragment, int total) {
    const QString name = QString::fromStdString(ShortenPathForDisplay(path));
    // Position 3 of 10 gives "(3/10)", and with fragment 2 it gives "(3[2]/10)". A fragment of 0
    // or less is left out.
    const QString numbers =
        fragment > 0 ? QStringLiteral("(%1[%2]/%3)").arg(position).arg(fragment).arg(total)
                     : QStringLiteral("(%1/%2)").arg(position).arg(total);
    return prefix + name + QLatin1Char('\n') + numbers;
}

void CAnalyzeFilesDlg::ShowCurrentFile(int fragment, const std::string& path, int position) {
    if (HasEnded())
        return;
    // The last file is remembered so that SetLabelMode can redraw it under a new prefix.
    shownPosition_ = position;
    shownFragment_ = fragment;
    shownPath_ = path;
    label_->setText(FormatFileLabel(prefix_, path, position, fragment, m_TotalFiles));
}

void CAnalyzeFilesDlg::SetLabelMode(bool reverse) {
    if (HasEnded())
        return;
    prefix_ = QString::fromUtf8(reverse ? kReverseParsingPrefix : kCollectingPrefix);
    // A negative position means that no file has been shown, so the start text stays until the
    // first one arrives.
    if (shownPosition_ >= 0)
        ShowCurrentFile(shownFragment_, shownPath_, shownPosition_);
}

void CAnalyzeFilesDlg::OnNewRange(int64_t total) {
    progress_.NewRange(total);
    ShowProgress();
}

// Changes the bookkeeping without redrawing; the bar follows with the next report that calls
// ShowProgress.
void CAnalyzeFilesDlg::OnMarkBase() {
    progress_.MarkBase();
}

void CAnalyzeFilesDlg::OnSteps(int64_t count) {
    // A batch is applied step by step, but the bar is redrawn once, after the loop.
    for (int64_t i = 0; i < count; ++i)
        progress_.OneStep();
    ShowProgress();
}

void CAnalyzeFilesDlg::OnPosition(int64_t done) {
    progress_.Position(done);
    ShowProgress();
}

void CAnalyzeFilesDlg::ShowProgress() {
    if (HasEnded())
        return;
    // The range must be set before the value, because QProgressBar ignores a value outside its
    // current range.
    bar_->setRange(0, progress_.Maximum());
    bar_->setValue(progress_.Value());
}

// The dialog result and exitCode_ must be read together. A cancelled run ends with kIdCancel but
// stores kAnalyzeExitDone, so the exit code alone does not show that the user stopped it.
void CAnalyzeFilesDlg::OnWorkerEnd(int exitCode, bool cancelled) {
    if (cancelled) {
        exitCode_ = kAnalyzeExitDone;
        EndDialog(kIdCancel);
        return;
    }
    exitCode_ = exitCode;
    if (exitCode == kAnalyzeExitNotContinued || exitCode == kAnalyzeExitChainBroken)
        brokenLink_ = state_->BrokenLink;
    // OK needs both the done code and the Completed flag; a run with just one of them ends as
    // Cancel and hands over no databases.
    if (exitCode == kAnalyzeExitDone && state_->Completed) {
        databases_ = std::move(state_->Databases);
        // Results and bound values are stored before EndDialog, so they are in place when the
        // caller gets kIdOk.
        StoreBoundValues();
        EndDialog(kIdOk);
        return;
    }
    EndDialog(kIdCancel);
}

// Replaces what `target` held instead of adding to it, so call it after kIdOk; the other endings
// do not fill the list.
void CopyAnalyzedDatabases(std::vector<CDatabaseItem>& target, const CAnalyzeFilesDlg& dialog) {
    target = dialog.Databases();
}
