// The scheduler page and the four schedule dialogs: first-entry dates, the enabled controls,
// the checks on leaving the page, the masks and times the dialogs store, and Cancel.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <ctime>

#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "support/WizardTestSupport.h"
#include "uikit/ScriptedUiServices.h"
#include "wizard/pages/WizardTaskSchedulerPage.h"
#include "wizard/schedule/SchdulerDailyDlg.h"
#include "wizard/schedule/ScheduleTime.h"
#include "wizard/schedule/SchedulerMinutelyDlg.h"
#include "wizard/schedule/SchedulerMonthlyDlg.h"
#include "wizard/schedule/SchedulerWeeklyDlg.h"

namespace {

using wizardtest::TestSheet;
using wizardtest::WhenModal;
using P = CWizardTaskSchedulerPage;
using PageFixture = wizardtest::PageFixture<P>;

// 2023-11-14 22:13:20 UTC; 2023-11-15 01:13:20 in the tests' zone (UTC+3, no summer time).
constexpr int64_t kNow = 1700000000;

// The cast gives null for a control of another class, and callers use the result unchecked, so an
// id passed here must name a control of the matching kind.
QAbstractButton* Button(CTavoCustomDialog& d, int id) {
    return qobject_cast<QAbstractButton*>(d.Control(id));
}
QLineEdit* Edit(CTavoCustomDialog& d, int id) {
    return qobject_cast<QLineEdit*>(d.Control(id));
}
QComboBox* Combo(CTavoCustomDialog& d, int id) {
    return qobject_cast<QComboBox*>(d.Control(id));
}

// Presses the dialog's OK and checks whether it closed.
template <class Dialog>
bool PressOk(Dialog* dialog) {
    // The command is handled before SendCommand returns, so visibility read on the next line
    // already reflects the outcome. A dialog that refused its values is still visible and gives
    // false. The dialog must be showing beforehand, since a hidden one would also count as closed.
    dialog->SendCommand(CTavoCustomDialog::kIdOkButton);
    return !dialog->isVisible();
}

}  // namespace

// All tests share one process-wide time zone, set once before the first and restored after the
// last. Everything else, such as the page, its sheet and the scripted clock, is built afresh
// inside each test, so no test depends on another having run.
class TaskSchedulerTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(wizardtest::LoadProgramUiStrings());
        // The old value has to be read before the next line overwrites it. qgetenv returns a null
        // array when the variable is unset, and cleanup relies on that.
        oldTz_ = qgetenv("TZ");
        // POSIX zone strings count hours west of Greenwich, so "XYZ-3" means three hours east,
        // UTC+3. The C library picks up the change through tzset. Without a fixed zone, the hours
        // expected in timeOfDayKeepsDateAndSeconds would depend on the machine.
        qputenv("TZ", "XYZ-3");
        ::tzset();
    }
    void cleanupTestCase() {
        wizardtest::ClearProgramState();
        // Null and empty differ here: null means the variable did not exist and must be removed
        // again, while an empty value is put back as it was.
        if (oldTz_.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz_);
        ::tzset();
    }

    void newTaskIsManualFromTheMomentThePageFirstShows() {
        CScriptedUiServices ui;
        // The clock must be set before Enter, because the page takes its first dates from it on
        // entry.
        ui.clock.Set(kNow);
        PageFixture f;
        f.Enter();
        QCOMPARE(f.sheet.task.SchedulerData.BeginDate, kNow);
        QCOMPARE(f.sheet.task.SchedulerData.EndDate, kNow);
        QVERIFY(Button(f.page, P::kIdManually)->isChecked());
        // While "manually" is chosen the whole schedule part is off, including the end choices,
        // not just the settings buttons. The id goes into the failure message because the loop
        // would otherwise not tell which control was enabled.
        for (int id : {P::kIdBeginDate, P::kIdMinutely, P::kIdDaily, P::kIdMinutelySettings,
                       P::kIdNoEnd, P::kIdOccurrences, P::kIdEndDate}) {
            QVERIFY2(!f.page.Control(id)->isEnabled(), qPrintable(QString::number(id)));
        }
        // Choosing "scheduled" enables only what the current choices need: the settings button of
        // the selected kind, but neither those of other kinds nor the occurrences edit, which
        // waits for "end after".
        Button(f.page, P::kIdScheduled)->click();
        QVERIFY(f.page.Control(P::kIdMinutelySettings)->isEnabled());  // minutely by default
        QVERIFY(!f.page.Control(P::kIdDailySettings)->isEnabled());
        QVERIFY(!f.page.Control(P::kIdOccurrences)->isEnabled());
        Button(f.page, P::kIdEndAfter)->click();
        QVERIFY(f.page.Control(P::kIdOccurrences)->isEnabled());
        SaveScreenshot(&f.sheet, QStringLiteral("page-task-scheduler"));

        // An hour is added so that a second entry which took the dates again would store kNow +
        // 3600 and fail the BeginDate check below.
        ui.clock.Set(kNow + 3600);
        QVERIFY(f.page.OnEnterPage());  // later entries keep the dates
        // Leaving is what moves the controls' state into the task: UseScheduler becomes 1 from
        // "scheduled", and EndType becomes 1 from "end after".
        QVERIFY(f.page.OnLeavePage());  // minutely with its default 60 minutes needs no dialog
        const CSchedulerBlock& s = f.sheet.task.SchedulerData;
        QCOMPARE(f.sheet.task.UseScheduler, 1);
        QCOMPARE(s.SchedulerType, int(kScheduleMinutely));
        QCOMPARE(s.EndType, 1);
        QCOMPARE(s.BeginDate, kNow);
        QVERIFY(ui.messages.Calls().isEmpty());

        PageFixture edit(true);
        // This date is 400 days and 5 seconds after the epoch. The odd 5 seconds would expose an
        // entry or a leave that rounded the date to whole days, and the value is far from the
        // current time, so replacing it would show too. It must be set before Enter.
        edit.sheet.task.SchedulerData.BeginDate = 86400 * 400 + 5;
        edit.Enter();
        QCOMPARE(edit.sheet.task.SchedulerData.BeginDate, 86400 * 400 + 5);
        QVERIFY(edit.page.OnLeavePage());
        QCOMPARE(edit.sheet.task.SchedulerData.BeginDate, 86400 * 400 + 5);
    }

    // Each case prepares the task, enters the page, picks a kind and tries to leave. Refusal must
    // give one warning, put the focus on the control to correct and leave the task untouched.
    void leavingThePageChecksTheChosenKindAndTheOccurrences() {
        struct Case {
            const char* name;
            int kindButton;
            std::function<void(CSchedulerBlock&)> settings;
            // Null and "" are separate cases: null leaves the end choice alone, while "" selects
            // "end after" and empties the edit, which must be refused like "0".
            const char* occurrences;  // null: "No end date"
            // An empty message marks a case in which leaving must succeed; the focus value is then
            // not looked at.
            QString message;
            int focus;
        };
        const auto none = [](CSchedulerBlock&) {};
        const QString numberText =
            QStringLiteral("Please enter a number between 1 and 99999 into occurrences.");
        const std::vector<Case> cases = {
            {"weekly without days", P::kIdWeekly, none, nullptr,
             QStringLiteral("Please set the Weekly Settings."), P::kIdWeeklySettings},
            {"weekly in range",
             P::kIdWeekly,
             [](CSchedulerBlock& s) { s.WeekWhatDayOfWeek = kWeekdayMonday; },
             nullptr,
             {},
             0},
            {"daily of no kind", P::kIdDaily,
             [](CSchedulerBlock& s) {
                 // Type 1 takes its day from DailyWhatDay, and -1 stands for no selection there,
                 // so the daily settings are incomplete although a type is set.
                 s.DailyType = 1;
                 s.DailyWhatDay = -1;
             },
             nullptr, QStringLiteral("Please set the Daily Settings."), P::kIdDailySettings},
            {"monthly without days", P::kIdMonthly, none, nullptr,
             QStringLiteral("Please set the Monthly Settings."), P::kIdMonthlySettings},
            {"minutely of 0 minutes", P::kIdMinutely,
             [](CSchedulerBlock& s) { s.MinutelyMinutes = 0; }, nullptr,
             QStringLiteral("Please set the Minutely Settings."), P::kIdMinutelySettings},
            {"0 occurrences", P::kIdMinutely, none, "0", numberText, P::kIdOccurrences},
            {"no occurrences", P::kIdMinutely, none, "", numberText, P::kIdOccurrences},
            {"99999 occurrences", P::kIdMinutely, none, "99999", {}, 0},
        };
        for (const Case& c : cases) {
            CScriptedUiServices ui;
            PageFixture f;
            // The settings go in before Enter, so that the page starts from them as from a task
            // that already held them.
            c.settings(f.sheet.task.SchedulerData);
            f.Enter();
            // The copy is taken after Enter, since entry itself fills in the dates; a copy made
            // earlier would differ even when leaving stored nothing.
            const CSchedulerBlock before = f.sheet.task.SchedulerData;
            Button(f.page, P::kIdScheduled)->click();
            Button(f.page, c.kindButton)->click();
            if (c.occurrences) {
                Button(f.page, P::kIdEndAfter)->click();
                Edit(f.page, P::kIdOccurrences)->setText(QString::fromLatin1(c.occurrences));
            }
            const bool accepted = f.page.OnLeavePage();
            // Acceptance and an expected message exclude each other, so this one comparison
            // catches both a wrong refusal and a wrong acceptance.
            QVERIFY2(accepted == c.message.isEmpty(), c.name);
            if (accepted)
                continue;
            QCOMPARE(ui.messages.Calls().size(), 1);
            QCOMPARE(ui.messages.Calls()[0].text, c.message);
            QCOMPARE(ui.messages.Calls()[0].style, unsigned(kMbOk | kMbIconWarning));
            // focusWidget of the sheet remembers the child last given the focus, so this check
            // does not need the window to be active on the desktop.
            QCOMPARE(f.sheet.focusWidget(), f.page.Control(c.focus));
            QVERIFY2(f.sheet.task.SchedulerData == before, c.name);  // nothing stored
            // The choice of "scheduled" was made on the page before the refusal, so 0 here shows
            // that even this flag waits until all checks have passed.
            QCOMPARE(f.sheet.task.UseScheduler, 0);
        }

        // A number above the limit cannot be typed whole: its last digit goes.
        PageFixture f;
        f.Enter();
        Button(f.page, P::kIdScheduled)->click();
        Button(f.page, P::kIdEndAfter)->click();
        // The edit is emptied first, because typed digits would otherwise join its initial text
        // and the length limit would cut at another place.
        Edit(f.page, P::kIdOccurrences)->clear();
        // Key events pass through the limits the edit puts on user input. The first five digits
        // give "10000" and the sixth is dropped, so the page sees a valid number and stores 10000.
        QTest::keyClicks(Edit(f.page, P::kIdOccurrences), QStringLiteral("100000"));
        QCOMPARE(Edit(f.page, P::kIdOccurrences)->text(), QStringLiteral("10000"));
        QVERIFY(f.page.OnLeavePage());
        QCOMPARE(f.sheet.task.SchedulerData.OccurrencesToEnd, 10000);
    }

    // The page has no button for a yearly schedule. It shows such a task as "no recurrence" and
    // must still keep the stored type, or merely opening and leaving the page would change the
    // task.
    void yearlyScheduleStaysYearlyUntilAnotherKindIsChosen() {
        PageFixture f(true);
        f.sheet.task.UseScheduler = 1;
        f.sheet.task.SchedulerData.SchedulerType = kScheduleYearly;
        f.Enter();
        QVERIFY(Button(f.page, P::kIdNoRecurrence)->isChecked());
        for (int id : {P::kIdMinutely, P::kIdDaily, P::kIdWeekly, P::kIdMonthly})
            QVERIFY(!Button(f.page, id)->isChecked());
        QVERIFY(f.page.OnLeavePage());
        QCOMPARE(f.sheet.task.SchedulerData.SchedulerType, int(kScheduleYearly));
        // An explicit choice of another kind does replace the yearly type. The untouched daily
        // settings are complete enough for the page to be left without opening the dialog.
        Button(f.page, P::kIdDaily)->click();
        QVERIFY(f.page.OnLeavePage());
        QCOMPARE(f.sheet.task.SchedulerData.SchedulerType, int(kScheduleDaily));

        // A task that really has no recurrence must keep kScheduleNone, so leaving has to tell the
        // two types apart although "no recurrence" stands for a yearly one as well.
        PageFixture once(true);
        once.sheet.task.UseScheduler = 1;
        once.sheet.task.SchedulerData.SchedulerType = kScheduleNone;
        once.Enter();
        QVERIFY(once.page.OnLeavePage());
        QCOMPARE(once.sheet.task.SchedulerData.SchedulerType, int(kScheduleNone));
    }

    void settingsDialogsStoreTheirMasksIntoTheTask() {
        CScriptedUiServices ui;
        PageFixture f;
        f.Enter();
        // The flag shows that the callback ran. Checks inside the callback prove nothing if the
        // dialog never opened, so the flag is tested after each command and reset before the next.
        bool seen = false;
        // The callback has to be registered before the command is sent, since the command opens
        // the dialog modally and returns only after it has closed.
        WhenModal<CSchedulerWeeklyDlg>(
            [](CSchedulerWeeklyDlg* d) {
                Button(*d, CSchedulerWeeklyDlg::kIdMonday)->click();
                Button(*d, CSchedulerWeeklyDlg::kIdFriday)->click();
                SaveScreenshot(d, QStringLiteral("dialog-scheduler-weekly"));
                QVERIFY(PressOk(d));
            },
            &seen);
        f.page.SendCommand(P::kIdWeeklySettings);
        QVERIFY(seen);
        // 34 is 2 + 32, bits 1 and 5: with Sunday at bit 0, Monday is bit 1 and Friday is bit 5.
        QCOMPARE(int(f.sheet.task.SchedulerData.WeekWhatDayOfWeek), 34);

        seen = false;
        WhenModal<CSchedulerMonthlyDlg>(
            [](CSchedulerMonthlyDlg* d) {
                Button(*d, CSchedulerMonthlyDlg::kIdFirstDay)->click();
                Button(*d, CSchedulerMonthlyDlg::kIdLastDay)->click();
                SaveScreenshot(d, QStringLiteral("dialog-scheduler-monthly"));
                QVERIFY(PressOk(d));
            },
            &seen);
        f.page.SendCommand(P::kIdMonthlySettings);
        QVERIFY(seen);
        // Day n occupies bit n - 1, so the 1st gives 0x00000001 and the 31st, bit 30, gives
        // 0x40000000. The highest day still leaves the sign bit of a 32-bit int free.
        QCOMPARE(f.sheet.task.SchedulerData.MonthlyDayOfMonth, 0x40000001);

        // Opened again, the dialog shows what the mask holds.
        seen = false;
        WhenModal<CSchedulerMonthlyDlg>(
            [](CSchedulerMonthlyDlg* d) {
                QString checked;
                // The day buttons have consecutive ids from kIdFirstDay, so day 31 is kIdFirstDay
                // + 30. Walking all of them also catches days that are checked without being in
                // the mask.
                for (int day = 1; day <= 31; ++day) {
                    if (Button(*d, CSchedulerMonthlyDlg::kIdFirstDay + day - 1)->isChecked())
                        checked += QString::number(day) + u' ';
                }
                QCOMPARE(checked, QStringLiteral("1 31 "));
                // The dialog has to be closed here, or the command that opened it would not
                // return.
                d->SendCommand(CTavoCustomDialog::kIdCancelButton);
            },
            &seen);
        f.page.SendCommand(P::kIdMonthlySettings);
        QVERIFY(seen);
        QVERIFY(ui.messages.Calls().isEmpty());
    }

    void cancelInADialogLeavesTheTaskAsItWas() {
        PageFixture f;
        f.Enter();
        // The copy follows Enter for the dates' sake, so that any later difference can come only
        // from the dialog.
        const CSchedulerBlock before = f.sheet.task.SchedulerData;
        bool seen = false;
        WhenModal<CSchdulerDailyDlg>(
            [](CSchdulerDailyDlg* d) {
                // The type, the day and the hour are all changed, so that a field written before
                // OK would make the block differ from the copy.
                Button(*d, CScheduleDialog::kIdSecondType)->click();
                Combo(*d, CSchdulerDailyDlg::kIdWhatDay)->setCurrentIndex(3);
                Combo(*d, CScheduleDialog::kIdHour)->setCurrentIndex(13);
                SaveScreenshot(d, QStringLiteral("dialog-scheduler-daily"));
                d->SendCommand(CTavoCustomDialog::kIdCancelButton);
            },
            &seen);
        f.page.SendCommand(P::kIdDailySettings);
        QVERIFY(seen);
        QVERIFY(f.sheet.task.SchedulerData == before);
    }

    void dialogsRefuseWhatTheyCannotStore() {
        struct Case {
            const char* name;
            // A new dialog is returned as a raw pointer and the loop below takes ownership. Values
            // are put into m_Schedule before the dialog is shown, because its controls are filled
            // from there.
            std::function<CScheduleDialog*()> make;
            // Runs once the dialog is open, for input that has to be made in a control instead of
            // in the stored schedule.
            std::function<void(CScheduleDialog&)> act;
            QString message;
            int focus;
        };
        const std::vector<Case> cases = {
            {"minutely 0",
             [] {
                 auto* d = new CSchedulerMinutelyDlg;
                 d->m_Schedule.MinutelyMinutes = 0;
                 return d;
             },
             [](CScheduleDialog&) {},
             QStringLiteral("Please enter a number between 1 and 99999 into minute(s)."),
             CSchedulerMinutelyDlg::kIdMinutes},
            {"daily kind without a choice",
             [] {
                 auto* d = new CSchdulerDailyDlg;
                 d->m_Schedule.DailyType = 1;
                 d->m_Schedule.DailyWhatDay = -1;
                 return d;
             },
             [](CScheduleDialog&) {}, QStringLiteral("Please select the Every type."),
             CSchdulerDailyDlg::kIdWhatDay},
            {"weekly without days", [] { return new CSchedulerWeeklyDlg; }, [](CScheduleDialog&) {},
             QStringLiteral("Please select at least one day."), CSchedulerWeeklyDlg::kIdSunday},
            {"weekly week of month without a choice",
             [] {
                 auto* d = new CSchedulerWeeklyDlg;
                 d->m_Schedule.WeeklyType = 1;
                 d->m_Schedule.WeekWhatNumber = 9;
                 // A day is set so that the check for days passes; otherwise its message would
                 // come before the one about the week, whose number 9 matches no choice.
                 d->m_Schedule.WeekWhatDayOfWeek = kWeekdaySunday;
                 return d;
             },
             [](CScheduleDialog&) {}, QStringLiteral("Please select the which week of month."),
             CSchedulerWeeklyDlg::kIdWeekOfMonth},
            {"monthly without days", [] { return new CSchedulerMonthlyDlg; },
             [](CScheduleDialog&) {}, QStringLiteral("Please select at least one day."),
             CSchedulerMonthlyDlg::kIdFirstDay},
            {"monthly 'The' without a day kind",
             [] {
                 auto* d = new CSchedulerMonthlyDlg;
                 d->m_Schedule.MonthlyType = 1;
                 d->m_Schedule.MonthlyWhatDayOfWeek = -1;
                 return d;
             },
             [](CScheduleDialog&) {}, QStringLiteral("Please select the which day."),
             CSchedulerMonthlyDlg::kIdDayKind},
            {"monthly 'The' of 0 months",
             [] {
                 auto* d = new CSchedulerMonthlyDlg;
                 // The default day kind is left as it is, so the dialog gets past that check and
                 // reaches the number of months, which is typed as "0" after opening.
                 d->m_Schedule.MonthlyType = 1;
                 return d;
             },
             [](CScheduleDialog& d) {
                 Edit(d, CSchedulerMonthlyDlg::kIdEveryMonths)->setText(QStringLiteral("0"));
             },
             QStringLiteral("Please enter a number between 1 and 99999 into The month(s)."),
             CSchedulerMonthlyDlg::kIdEveryMonths},
        };
        for (const Case& c : cases) {
            CScriptedUiServices ui;
            std::unique_ptr<CScheduleDialog> dialog(c.make());
            const CSchedulerBlock before = dialog->m_Schedule;
            // Both flags start with the failing value, so the test also fails when the callback
            // never runs.
            bool closed = true;
            bool focused = false;
            WhenModal<CScheduleDialog>([&](CScheduleDialog* d) {
                c.act(*d);
                closed = PressOk(d);
                // The focus is read while the dialog is still open, before Cancel hides it.
                focused = d->focusWidget() == d->Control(c.focus);
                d->SendCommand(CTavoCustomDialog::kIdCancelButton);
            });
            // Since OK was refused, Cancel is what ends the modal call, and its result must say
            // so.
            QCOMPARE(dialog->DoModal(), int(kIdCancel));
            QVERIFY2(!closed, c.name);
            QCOMPARE(ui.messages.Calls().size(), 1);
            QCOMPARE(ui.messages.Calls()[0].text, c.message);
            QVERIFY2(focused, c.name);
            QVERIFY2(dialog->m_Schedule == before, c.name);
        }
    }

    void timeOfDayKeepsDateAndSeconds() {
        // 2023-11-15 08:15:42 in the tests' zone.
        const int64_t morning = kNow + 7 * 3600 + 2 * 60 + 22;
        // From 01:13:20, adding 7 h 2 min 22 s gives 08:15:42. The 42 seconds are not shown in the
        // dialog, so they reveal whether storing rebuilds the time from hour and minute alone.
        int hour = 0;
        int minute = 0;
        LocalHourMinute(morning, hour, minute);
        QCOMPARE(hour, 8);
        QCOMPARE(minute, 15);
        CSchdulerDailyDlg dialog;
        dialog.m_Schedule.DailyHMS = morning;
        WhenModal<CSchdulerDailyDlg>([](CSchdulerDailyDlg* d) {
            // The items are two digits wide with a leading zero, and each index equals its hour or
            // minute, so index 13 means 13 h and index 5 means minute 05.
            QCOMPARE(Combo(*d, CScheduleDialog::kIdHour)->currentText(), QStringLiteral("08"));
            QCOMPARE(Combo(*d, CScheduleDialog::kIdMinute)->currentText(), QStringLiteral("15"));
            QCOMPARE(Combo(*d, CScheduleDialog::kIdMinute)->count(), 60);
            Combo(*d, CScheduleDialog::kIdHour)->setCurrentIndex(13);
            Combo(*d, CScheduleDialog::kIdMinute)->setCurrentIndex(5);
            QVERIFY(PressOk(d));
        });
        QCOMPARE(dialog.DoModal(), int(kIdOk));
        // The expected shift is 5 hours less 10 minutes, 17400 seconds, which gives 13:05:42 on
        // the same day.
        QCOMPARE(dialog.m_Schedule.DailyHMS, morning + (13 - 8) * 3600 + (5 - 15) * 60);
    }

    void minutelyDialogScreenshot() {
        CSchedulerMinutelyDlg dialog;
        // Fills the controls without showing the dialog or entering a modal loop, which is enough
        // to read the default and take the picture.
        dialog.EnsureInitialized();
        QCOMPARE(Edit(dialog, CSchedulerMinutelyDlg::kIdMinutes)->text(), QStringLiteral("60"));
        SaveScreenshot(&dialog, QStringLiteral("dialog-scheduler-minutely"));
    }

  private:
    // Null when TZ was unset before the tests; kept from initTestCase to cleanupTestCase.
    QByteArray oldTz_;
};

// The page is supplied inside a test sheet, whereas the four dialogs stand alone and need only be
// initialized.
BRISKLYN_UI_DIALOG("CWizardTaskSchedulerPage", wizardtest::PageInTestSheet<P>());
BRISKLYN_UI_DIALOG("CSchedulerMinutelyDlg", wizardtest::InitializedDialog<CSchedulerMinutelyDlg>());
BRISKLYN_UI_DIALOG("CSchdulerDailyDlg", wizardtest::InitializedDialog<CSchdulerDailyDlg>());
BRISKLYN_UI_DIALOG("CSchedulerWeeklyDlg", wizardtest::InitializedDialog<CSchedulerWeeklyDlg>());
BRISKLYN_UI_DIALOG("CSchedulerMonthlyDlg", wizardtest::InitializedDialog<CSchedulerMonthlyDlg>());

BRISKLYN_UI_TEST(TaskSchedulerTest);
#include "TaskSchedulerTest.moc"
