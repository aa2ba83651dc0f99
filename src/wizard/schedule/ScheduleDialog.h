#pragma once
// What the four schedule dialogs share: the two-way type choice (radio buttons 2309 and 2312),
// number edits with their arrows, the hour and minute drop-downs of the time of day, and the
// working copy of the schedule that the dialog edits. Each dialog edits only the fields of its
// recurrence kind in that copy; its opener copies them back after OK.
// Thread safety: UI thread only.
#include <QString>
#include <cstdint>

#include "model/TaskRecord.h"
#include "uikit/TavoCustomDialog.h"

class CTavoNormalNumberEdit;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;

class CScheduleDialog : public CTavoCustomDialog {
    Q_OBJECT

  public:
    enum ControlIds : int {
        kIdFirstType = 2309,
        kIdSecondType = 2312,
        kIdHour = 2500,
        kIdMinute = 2501,
        kIdTimeLabel = 2502,
        kIdTimeSeparator = 2503,
    };

    // The working copy; set it before DoModal, read it after OK.
    CSchedulerBlock m_Schedule;

    // kIdOk or kIdCancel.
    int DoModal();

  protected:
    CScheduleDialog(unsigned templateId, QWidget* parent);

    // A number edit (limits 1 to 10000 until OnInitDialog widens them) with its arrows.
    CTavoNormalNumberEdit* AddNumberEdit(QWidget* parent, QHBoxLayout* row, int editId,
                                         int upDownId);
    // A label with its id.
    QLabel* AddLabel(QWidget* parent, QHBoxLayout* row, int id);
    // The row "at" [hour] ":" [minute].
    QHBoxLayout* MakeTimeRow(QWidget* parent);
    // OK and Cancel at the right.
    QHBoxLayout* MakeButtonRow(QWidget* parent);

    // Widens every number edit to 1 to 99999 (and its arrows), fills the hour and minute
    // lists and selects the local time of day of `timeOfDay`, binds the type radio buttons to
    // `type`. Call after the base OnInitDialog.
    void InitCommon(int64_t timeOfDay, int* type);
    // Fills a drop-down with fixed items and selects `index` (none when out of range).
    void FillList(int id, std::initializer_list<const char*> items, int index);
    // The time of day chosen in the drop-downs applied to `timeOfDay`.
    int64_t ChosenTimeOfDay(int64_t timeOfDay) const;
    int Selection(int id) const;
    bool IsChecked(int id) const;

  private:
    QList<CTavoNormalNumberEdit*> numberEdits_;
};

// "Please select at least one day."
inline constexpr char kSelectOneDayText[] = "Please select at least one day.";
