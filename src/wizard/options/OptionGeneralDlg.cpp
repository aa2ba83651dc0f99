/*
 * Edits a part of the global options on the working copy options_. Most fields are bound to their
 * controls, but the two format lists and the hot key are loaded and stored by hand. LoadControls
 * carries options_ into the controls and serves both opening and reset, so a reset writes the
 * defaults into options_ and loads again. OnOK takes the fields handled by hand, checks the
 * numbers and leaves the rest to the base class.
 */
#include "wizard/options/OptionGeneralDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "wizard/options/HotKeyEdit.h"
#include "wizard/sheet/FieldChecks.h"

COptionGeneralDlg::COptionGeneralDlg(QWidget* parent) : COptionDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("General Options"));
}

void COptionGeneralDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);

    auto* login = MakeGroup(this, 0, QStringLiteral("Login"));
    auto* loginGrid = new QGridLayout(login);
    loginGrid->addWidget(MakeLabel(login, 0, QStringLiteral("Username:")), 0, 0);
    loginGrid->addWidget(MakeControl<QLineEdit>(login, kIdUsername), 0, 1);
    loginGrid->addWidget(MakeLabel(login, 0, QStringLiteral("Password:")), 1, 0);
    loginGrid->addWidget(MakePasswordEdit(login, kIdPassword), 1, 1);
    layout->addWidget(login);

    auto* view = MakeGroup(this, 0, QStringLiteral("Display and Hot Key"));
    auto* viewGrid = new QGridLayout(view);
    viewGrid->addWidget(MakeLabel(view, 0, QStringLiteral("Date format:")), 0, 0);
    viewGrid->addWidget(MakeControl<QComboBox>(view, kIdDateFormat), 0, 1);
    viewGrid->addWidget(MakeLabel(view, 0, QStringLiteral("Time format:")), 1, 0);
    viewGrid->addWidget(MakeControl<QComboBox>(view, kIdTimeFormat), 1, 1);
    viewGrid->addWidget(MakeLabel(view, 0, QStringLiteral("Hot key:")), 2, 0);
    // Kept as a typed pointer because one control stands for two options, the key and its
    // modifiers, which LoadControls and OnOK move through the control's own methods.
    hotKey_ = MakeControl<CHotKeyEdit>(view, kIdHotKey);
    viewGrid->addWidget(hotKey_, 2, 1);
    viewGrid->setColumnStretch(1, 1);
    layout->addWidget(view);

    auto* performance = MakeGroup(this, 0, QStringLiteral("Performance"));
    auto* grid = new QGridLayout(performance);
    grid->addWidget(MakeCheck(performance, kIdStore, QStringLiteral("Store")), 0, 0);
    grid->addWidget(MakeNumberRow(performance, kIdRecords, kIdRecordsUpDown, 1, 99999), 0, 1);
    grid->addWidget(MakeLabel(performance, 0, QStringLiteral("records in the buffer")), 0, 2);
    grid->addWidget(MakeLabel(performance, 0, QStringLiteral("Sleep")), 1, 0);
    grid->addWidget(MakeNumberRow(performance, kIdSleep, kIdSleepUpDown, 0, 99999), 1, 1);
    grid->addWidget(MakeLabel(performance, 0, QStringLiteral("microseconds")), 1, 2);
    grid->addWidget(MakeLabel(performance, 0, QStringLiteral("File Buffer")), 2, 0);
    // The upper limit is one below the largest int32_t, 2147483647, and is the same as in the
    // check in OnOK. Change both together.
    grid->addWidget(MakeNumberRow(performance, kIdFileBuffer, kIdFileBufferUpDown, 1, 2147483646),
                    2, 1);
    grid->addWidget(MakeLabel(performance, 0, QStringLiteral("bytes")), 2, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(performance);

    layout->addWidget(MakeCheck(
        this, kIdAutoStartup,
        QStringLiteral("Automatically start up the software when the current user logs in")));
    layout->addWidget(MakeCheck(
        this, kIdShutdown, QStringLiteral("Disable shutdown/log off/suspend when a task running")));
    // Hidden, yet still created, because LoadControls binds UsePercentage to this id.
    auto* percentage = MakeCheck(this, kIdPercentage, QStringLiteral("Show the progress percent"));
    percentage->hide();
    layout->addWidget(percentage);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(true));
}

// The lists come before LoadControls, which tests each stored index against the number of entries;
// with empty lists both formats would end up unselected.
void COptionGeneralDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    SetComboItems(kIdDateFormat,
                  {QStringLiteral("Mon, Jan 1, Year"), QStringLiteral("Mon, 1 Jan, Year"),
                   QStringLiteral("Mon, YYYY-MM-DD")});
    SetComboItems(kIdTimeFormat, {QStringLiteral("20:00:00"), QStringLiteral("08:00:00 PM")});
    LoadControls();
}

void COptionGeneralDlg::LoadControls() {
    // Selects a stored index only if the list has it. With three date formats, 2 selects "Mon,
    // YYYY-MM-DD", while 3 or -1 leaves the list without a selection, which CheckSelection in OnOK
    // then has to deal with.
    auto select = [this](int id, int index) {
        auto* combo = static_cast<QComboBox*>(Control(id));
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    };
    select(kIdDateFormat, options_.DataFormat);
    select(kIdTimeFormat, options_.TimeFormat);
    BindText(kIdUsername, &options_.Username);
    BindText(kIdPassword, &options_.Password);
    BindValue(kIdStore, &options_.UseBufferMode);
    BindValue(kIdRecords, &options_.HowmanyRecordsInBuffer);
    BindValue(kIdSleep, &options_.Delay);
    BindValue(kIdFileBuffer, &options_.FileBuffSize);
    BindValue(kIdAutoStartup, &options_.AutoStartup);
    BindValue(kIdShutdown, &options_.ShutdownWithRunning);
    BindValue(kIdPercentage, &options_.UsePercentage);
    hotKey_->SetHotKey(options_.Key, options_.CombinationKey);
    // The record count applies only while "Store" is ticked; OnOK checks it under the same
    // condition.
    AddDependent(kIdStore, kIdRecords);
}

// Fields handled by hand go into options_ one after another, between the checks. If the sleep time
// is refused, for example, the hot key and both formats are already in the copy. That does no harm
// as long as the opener reads the copy only after OK.
void COptionGeneralDlg::OnOK() {
    options_.Key = hotKey_->VirtualKey();
    options_.CombinationKey = hotKey_->ModifierBits();
    if (!CheckSelection(*this, kIdDateFormat, "date format"))
        return;
    options_.DataFormat = ComboSelection(kIdDateFormat);
    if (!CheckSelection(*this, kIdTimeFormat, "time format"))
        return;
    options_.TimeFormat = ComboSelection(kIdTimeFormat);
    if (!CheckNumberField(*this, kIdSleep, 0, 99999, "Sleep time"))
        return;
    // With "Store" off, the count is not checked, so a leftover number in the disabled field
    // cannot hold up OK.
    if (IsChecked(kIdStore) && !CheckNumberField(*this, kIdRecords, 1, 99999, "Buffer Mode")) {
        return;
    }
    if (!CheckNumberField(*this, kIdFileBuffer, 1, 2147483646, "File Buffer bytes"))
        return;
    COptionDialog::OnOK();
}

void COptionGeneralDlg::OnCommand(int id) {
    if (id == kIdReset) {
        OnResetToDefault();
        return;
    }
    COptionDialog::OnCommand(id);
}

// Resets field by field rather than assigning a whole CSystemOptions, since that record also
// carries settings edited elsewhere, such as the mail and FTP blocks, which have to survive.
// UsePercentage is not reset either. An option added to this dialog needs its own line here.
void COptionGeneralDlg::OnResetToDefault() {
    const CSystemOptions defaults;
    options_.Username = defaults.Username;
    options_.Password = defaults.Password;
    options_.DataFormat = defaults.DataFormat;
    options_.TimeFormat = defaults.TimeFormat;
    options_.Key = defaults.Key;
    options_.CombinationKey = defaults.CombinationKey;
    options_.UseBufferMode = defaults.UseBufferMode;
    options_.HowmanyRecordsInBuffer = defaults.HowmanyRecordsInBuffer;
    options_.Delay = defaults.Delay;
    options_.FileBuffSize = defaults.FileBuffSize;
    options_.AutoStartup = defaults.AutoStartup;
    options_.ShutdownWithRunning = defaults.ShutdownWithRunning;
    // Without this the controls would go on showing the old values, and OK would store those over
    // the defaults.
    LoadControls();
}
