/*
 * Supplies what the schedule dialogs share: helpers that build their rows, the loading of common
 * controls, and readers for lists and buttons. A derived buildUi calls the row helpers first, and
 * InitCommon then finds those controls by id and fills them, so it depends on the rows being
 * there. AddNumberEdit also records each edit in numberEdits_, which is how InitCommon reaches
 * them later.
 */
#include "wizard/schedule/ScheduleDialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "uikit/ControlIds.h"
#include "uikit/NumberEdits.h"
#include "uikit/UiServices.h"
#include "wizard/schedule/ScheduleTime.h"

namespace {

constexpr int kNumberLimitAtConstruction = 10000;
constexpr int kNumberLimit = 99999;
constexpr int kNumberEditWidth = 70;

}  // namespace

CScheduleDialog::CScheduleDialog(unsigned templateId, QWidget* parent)
    : CTavoCustomDialog(templateId, parent) {
    setMinimumWidth(340);
}

// Every result but Accepted counts as a cancel, so an opener has one value to test before it
// copies fields back.
int CScheduleDialog::DoModal() {
    return exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}

CTavoNormalNumberEdit* CScheduleDialog::AddNumberEdit(QWidget* parent, QHBoxLayout* row, int editId,
                                                      int upDownId) {
    auto* edit = MakeControl<CTavoNormalNumberEdit>(parent, editId);
    edit->SetLimits(1, kNumberLimitAtConstruction);
    edit->setFixedWidth(kNumberEditWidth);
    auto* arrows = MakeControl<CTavoUpDown>(parent, upDownId);
    arrows->SetBuddy(edit);
    row->addWidget(edit);
    row->addWidget(arrows);
    // An edit that isn't recorded here would keep its first limit of 10000, because InitCommon
    // widens just the edits in this list.
    numberEdits_.append(edit);
    return edit;
}

QLabel* CScheduleDialog::AddLabel(QWidget* parent, QHBoxLayout* row, int id) {
    auto* label = MakeControl<QLabel>(parent, id);
    row->addWidget(label);
    return label;
}

QHBoxLayout* CScheduleDialog::MakeTimeRow(QWidget* parent) {
    auto* row = new QHBoxLayout;
    AddLabel(parent, row, kIdTimeLabel);
    row->addWidget(MakeControl<QComboBox>(parent, kIdHour));
    AddLabel(parent, row, kIdTimeSeparator);
    row->addWidget(MakeControl<QComboBox>(parent, kIdMinute));
    row->addStretch(1);
    return row;
}

QHBoxLayout* CScheduleDialog::MakeButtonRow(QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = MakeControl<QPushButton>(parent, kIdOkButton);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(MakeControl<QPushButton>(parent, kIdCancelButton));
    return row;
}

void CScheduleDialog::InitCommon(int64_t timeOfDay, int* type) {
    for (CTavoNormalNumberEdit* edit : numberEdits_) {
        edit->SetLimits(1, kNumberLimit);
        edit->SetSpinRange();
    }
    // A dialog without a time row, such as the minutely one, skips this block. The minute list is
    // used without a test of its own because MakeTimeRow makes both lists together.
    if (Control(kIdHour)) {
        int hour = 0;
        int minute = 0;
        LocalHourMinute(timeOfDay, hour, minute);
        auto* hours = static_cast<QComboBox*>(Control(kIdHour));
        auto* minutes = static_cast<QComboBox*>(Control(kIdMinute));
        // Items go in from 00 upwards, so an item's index is its value: "07" has index 7.
        // ChosenTimeOfDay relies on this when it passes indices on as hour and minute.
        for (int h = 0; h < 24; ++h)
            hours->addItem(QString::asprintf("%02d", h));
        for (int m = 0; m < 60; ++m)
            minutes->addItem(QString::asprintf("%02d", m));
        hours->setCurrentIndex(hour);
        minutes->setCurrentIndex(minute);
    }
    // A null `type` means that the dialog has no two-way choice.
    if (type && Control(kIdFirstType)) {
        DeclareRadioGroup({kIdFirstType, kIdSecondType});
        BindValue(kIdFirstType, type);
        SetExclusiveGroup({kIdFirstType, kIdSecondType});
    }
}

void CScheduleDialog::FillList(int id, std::initializer_list<const char*> items, int index) {
    auto* combo = static_cast<QComboBox*>(Control(id));
    for (const char* item : items)
        combo->addItem(QString::fromLatin1(item));
    // The -1 has to be set explicitly, as a combo box selects its first item by itself when
    // filled. With five items, 4 is accepted and 5 leaves the list without a choice.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

int64_t CScheduleDialog::ChosenTimeOfDay(int64_t timeOfDay) const {
    return WithLocalHourMinute(timeOfDay, Selection(kIdHour), Selection(kIdMinute));
}

// Gives -1 both for a list without a choice and for an id that has no combo box.
int CScheduleDialog::Selection(int id) const {
    const auto* combo = qobject_cast<QComboBox*>(Control(id));
    return combo ? combo->currentIndex() : -1;
}

bool CScheduleDialog::IsChecked(int id) const {
    const auto* button = qobject_cast<QAbstractButton*>(Control(id));
    return button && GetButtonCheckState(button) == kChecked;
}
