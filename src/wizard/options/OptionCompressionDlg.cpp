/*
 * Edits a working copy of a compression block, with enabled states that follow the chosen format.
 * buildUi creates the controls, OnInitDialog fills and binds them, OnFormatChanged switches the
 * ZIP-only ones, and OnOK validates before it writes to the block. The format goes through
 * formatIndex_, because the list position and the stored CompressFormat are separate values; the
 * slider is read and written by hand, the other values through bindings.
 */
#include "wizard/options/OptionCompressionDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include "uikit/OptionNotes.h"
#include "wizard/sheet/FieldChecks.h"

namespace {

// These positions must match the order of the items that OnInitDialog puts into the format list.
constexpr int kZipIndex = 0;
constexpr int kGzipIndex = 1;

}  // namespace

COptionCompressionDlg::COptionCompressionDlg(QWidget* parent) : COptionDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Compression Options"));
}

void COptionCompressionDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(MakeLabel(this, kIdFormatLabel, QStringLiteral("Compression Format")), 0, 0);
    grid->addWidget(MakeControl<QComboBox>(this, kIdFormat), 0, 1);
    grid->addWidget(MakeLabel(this, kIdLevelCaption, QStringLiteral("Compression Level")), 1, 0);
    auto* level = MakeControl<QSlider>(this, kIdLevel, Qt::Horizontal);
    level->setTickPosition(QSlider::TicksBelow);
    level->setTickInterval(1);
    level->setPageStep(1);
    grid->addWidget(level, 1, 1);
    auto* scale = new QHBoxLayout;
    scale->addWidget(MakeLabel(this, kIdLevelLow, QStringLiteral("0")));
    scale->addStretch(1);
    scale->addWidget(MakeLabel(this, kIdLevelDefault, QStringLiteral("Default")));
    scale->addStretch(1);
    scale->addWidget(MakeLabel(this, kIdLevelHigh, QStringLiteral(" 9")));
    grid->addLayout(scale, 2, 1);
    grid->addWidget(MakeCheck(this, kIdEncryption, QStringLiteral("Encryption")), 3, 0);
    grid->addWidget(MakeControl<QComboBox>(this, kIdMethod), 3, 1);
    grid->addWidget(MakeLabel(this, kIdPasswordLabel, QStringLiteral("Password")), 4, 0);
    grid->addWidget(MakePasswordEdit(this, kIdPassword), 4, 1);
    grid->addWidget(MakeCheck(this, kIdSelfExtracting, QStringLiteral("Self Extracting")), 5, 0, 1,
                    2);
    // Runs write plain .sql files: the format and the encryption are kept, and say so.
    grid->addWidget(MakeNotAppliedNote(this), 0, 2);
    grid->addWidget(MakeNotAppliedNote(this), 3, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, 220);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(false));

    // Connected after all controls exist, because the handler looks up several of them by id. It
    // can run as early as the filling of the list: the first item added moves the index from -1 to
    // 0.
    connect(static_cast<QComboBox*>(Control(kIdFormat)), &QComboBox::currentIndexChanged, this,
            &COptionCompressionDlg::OnFormatChanged);
}

void COptionCompressionDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    FillComboIfEmpty(kIdFormat, {QStringLiteral("ZIP (*.ZIP)"), QStringLiteral("GZIP (*.GZ)")});
    // The item order is part of the stored data: EncryptMethod is bound to the list position, so
    // "WinZip AES 192" is 2.
    FillComboIfEmpty(kIdMethod,
                     {QStringLiteral("ZIP Compatible"), QStringLiteral("WinZip AES 128"),
                      QStringLiteral("WinZip AES 192"), QStringLiteral("WinZip AES 256")});
    // Every format other than ZIP is TAR.GZ.
    formatIndex_ = block_.CompressFormat == kCompressZip ? kZipIndex : kGzipIndex;
    BindValue(kIdFormat, &formatIndex_);
    BindValue(kIdMethod, &block_.EncryptMethod);
    BindValue(kIdEncryption, &block_.UseEncrypt);
    BindValue(kIdSelfExtracting, &block_.SelfExtracting);
    BindText(kIdPassword, &block_.Password);
    auto* level = static_cast<QSlider*>(Control(kIdLevel));
    // The range limits the value: a stored level of 12 shows as 9, and OnOK then writes 9 back.
    level->setRange(0, 9);
    level->setValue(block_.Level);
    // Called directly because a list whose index does not change sends no signal, as when ZIP is
    // already selected at 0.
    OnFormatChanged();
    SetDependents(kIdEncryption, {kIdMethod, kIdPassword});
}

void COptionCompressionDlg::OnFormatChanged() {
    // A list with no selection (-1) counts as ZIP here.
    const bool zip = ComboSelection(kIdFormat) != kGzipIndex;
    for (int id : {kIdLevel, kIdEncryption, kIdSelfExtracting})
        Control(id)->setEnabled(zip);
    if (zip) {
        UpdateDependents(kIdEncryption);
    } else {
        // Encryption may still be checked while GZIP is chosen, so its dependents are disabled
        // outright and not by its check state.
        Control(kIdMethod)->setEnabled(false);
        Control(kIdPassword)->setEnabled(false);
    }
}

void COptionCompressionDlg::OnOK() {
    // An empty password is refused only for ZIP with encryption; under GZIP those controls are
    // disabled and the user could not fill it in. The check runs before anything is written, so a
    // refusal leaves block_ as it was and the dialog open.
    if (ComboSelection(kIdFormat) == kZipIndex && IsChecked(kIdEncryption) &&
        ControlText(kIdPassword).isEmpty()) {
        RefuseField(*this, FormatMessage(kPleaseEnterText, {"Password"}), kIdPassword);
        return;
    }
    block_.Level = static_cast<QSlider*>(Control(kIdLevel))->value();
    StoreBoundValues();
    // Must follow StoreBoundValues, which brings the list's current position into formatIndex_;
    // earlier it would still hold the format from the opening of the dialog.
    block_.CompressFormat = formatIndex_ == kGzipIndex ? kCompressTarGz : kCompressZip;
    COptionDialog::OnOK();
}
