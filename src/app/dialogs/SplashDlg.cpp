/*
 * Shows a frameless picture with a caption and bar while a worker thread runs the loader handed to
 * the constructor, then closes itself. OnInitDialog starts the thread, whose range, progress and
 * end reports are posted as queued calls, so the widgets, range_ and done_ are touched on the UI
 * thread alone. result_ is written by the worker and may be read once the thread has been joined
 * in OnLoadDone.
 */
#include "app/dialogs/SplashDlg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/UiResources.h"

namespace {

constexpr QSize kSplashSize{480, 300};

}  // namespace

CSplashDlg::CSplashDlg(Loader loader, QWidget* parent)
    : CTavoCustomDialog(kTemplateId, parent), load_(std::move(loader)) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(kSplashSize);
}

CSplashDlg::~CSplashDlg() {
    // Destroying a std::thread that is still joinable ends the program, so this waits until load_
    // has returned.
    if (loader_.joinable())
        loader_.join();
}

void CSplashDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->addStretch();
    caption_ = MakeControl<QLabel>(this, kIdCaption);
    caption_->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(caption_);
    progress_ = MakeControl<QProgressBar>(this, kIdProgress);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(14);
    // A range of 0 to 0 would turn the bar into Qt's busy animation, so it starts at 0 to 1.
    progress_->setRange(0, 1);
    layout->addWidget(progress_);
}

void CSplashDlg::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    SetSplashProgress(QString::fromLatin1(kLoadingCaption), 0);
    CStartupLoadCallbacks callbacks;
    callbacks.setRange = [this](int range) {
        QMetaObject::invokeMethod(
            this, [this, range] { SetRange(range); }, Qt::QueuedConnection);
    };
    callbacks.progress = [this](const std::string& caption, int position) {
        // The text is copied into the queued call, because the caption reference need not outlive
        // the callback.
        QMetaObject::invokeMethod(
            this,
            [this, text = QString::fromStdString(caption), position] {
                SetSplashProgress(text, position);
            },
            Qt::QueuedConnection);
    };
    // callbacks is captured by value, since the local one is gone when OnInitDialog returns.
    // OnLoadDone is posted last, so it runs after the reports this thread posted before it.
    loader_ = std::thread([this, callbacks] {
        result_ = load_(callbacks);
        QMetaObject::invokeMethod(
            this, [this] { OnLoadDone(); }, Qt::QueuedConnection);
    });
}

void CSplashDlg::SetRange(int range) {
    // Captions take their percent from range_, so a range has to arrive before the positions
    // measured against it.
    range_ = range;
    progress_->setRange(0, range);
}

void CSplashDlg::SetSplashProgress(const QString& caption, int position) {
    caption_->setText(caption + QStringLiteral("%1%").arg(SplashPercent(position, range_)));
    progress_->setValue(position);
}

void CSplashDlg::OnLoadDone() {
    if (loader_.joinable())
        loader_.join();
    // Set before accept(), so that closeEvent lets a close through from here on.
    done_ = true;
    QDialog::accept();
}

void CSplashDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    CTavoCustomDialog::keyPressEvent(event);
}

void CSplashDlg::closeEvent(QCloseEvent* event) {
    if (!done_)
        event->ignore();
}

void CSplashDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage picture = LoadUiImage(QString::fromLatin1(kSplashPicture), size());
    if (picture.isNull())
        painter.fillRect(rect(), QColor(0x1f, 0x4e, 0x79));
    else
        painter.drawImage(rect(), picture);
}
