/*
 * Runs the folder search on a worker and shows its progress. OnInitDialog copies the settings into
 * a shared CSearchState and starts the timer, then the worker, which posts each folder to the UI
 * thread. The files found are taken from the state only in OnWorkerEnd, and both OnWorkerEnd and
 * OnWorkerLetGo stop the timer before ending the dialog.
 */
#include "wizard/backupfiles/SearchFileDlg.h"

#include <QLabel>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/UiServices.h"
#include "wizard/backupfiles/DisplayPath.h"

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 110;
constexpr int kDotCycle = 12;

// The title's dot counter, shared by every search of the program (UI thread only).
int g_SearchDotsCounter = 0;

}  // namespace

CSearchFile::CSearchFile(QWidget* parent) : CWorkerDialog(kTemplateId, parent) {
    // CustomizeWindowHint drops the default title bar buttons, which leaves the Cancel button as
    // the visible way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    timer_.setInterval(kTimerPeriodMs);
    connect(&timer_, &QTimer::timeout, this, &CSearchFile::OnTimer);
}

void CSearchFile::buildUi() {
    QVBoxLayout* layout = MakeWaitLayout(kWidth, kHeight);
    title_ = MakeControl<QLabel>(this, kIdTitle);
    folder_ = MakeControl<QLabel>(this, kIdFolder);
    folder_->setTextFormat(Qt::PlainText);
    layout->addWidget(title_);
    layout->addWidget(folder_);
    layout->addStretch(1);
    AddCancelRow(layout);
}

void CSearchFile::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    folder_->setText(QString::fromUtf8(kSearchLoadingText));
    title_->setText(QString::fromUtf8(kSearchStartText));

    state_ = std::make_shared<CSearchState>();
    state_->Folder = m_Folder;
    state_->Rules = m_Rules;
    state_->IncludeSubfolders = m_IncludeSubfolders;
    timer_.start();
    // The lambda holds its own shared_ptr to the state, so the state lives as long as the worker's
    // function does, even if the dialog goes first.
    StartWorker([state = state_, dialog = this](CWorkerLink& link) {
        // The dialog pointer is used only inside the posted call (UI thread).
        const ShowFolderFn show = [&link, dialog](const std::string& folder) {
            link.Post([dialog, folder] { dialog->ShowCurrentFolder(folder); });
        };
        return SearchFilesThread(*state, show, link.StopToken());
    });
}

QString CSearchFile::TitleText() const {
    return title_ ? title_->text() : QString();
}

QString CSearchFile::FolderText() const {
    return folder_ ? folder_->text() : QString();
}

void CSearchFile::OnTimer() {
    g_SearchDotsCounter = (g_SearchDotsCounter + 1) % kDotCycle;
    // The counter runs from 0 to 11, hence the + 1: after 11 it wraps to 0 and the title shows one
    // dot again.
    const QString dots(g_SearchDotsCounter + 1, QLatin1Char('.'));
    title_->setText(QString::fromUtf8(kSearchTitlePrefix) + dots);
}

void CSearchFile::ShowCurrentFolder(const std::string& path) {
    // A call posted before the end may run after it; it is then dropped.
    if (HasEnded())
        return;
    const QString shown = QString::fromStdString(ShortenPathForDisplay(path));
    // The folder indented by four blanks and in double quotes.
    folder_->setText(QStringLiteral("    \"") + shown + QLatin1Char('"'));
}

void CSearchFile::OnWorkerEnd(int /*exitCode*/, bool cancelled) {
    timer_.stop();
    // The exit code says nothing here, since SearchFilesThread returns 0 for a stopped search too;
    // Completed is what tells a full run.
    if (!cancelled && state_->Completed) {
        found_ = std::move(state_->Found);
        StoreBoundValues();
        EndDialog(kIdOk);
        return;
    }
    EndDialog(kIdCancel);
}

void CSearchFile::OnWorkerLetGo() {
    timer_.stop();
    EndDialog(kIdCancel);
}
