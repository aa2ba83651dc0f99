/*
 * Checks that task, log and history records copy by value, and that task codes turn into the right
 * display texts and bit sets. Record tests assign a smaller or default record over a fuller one,
 * compare with ==, then alter the source to show that nothing is shared. Code tests run tables of
 * inputs that include values just outside the valid range, where a fallback text or a zero bit is
 * expected instead of a failure.
 */
#include <gtest/gtest.h>

#include "model/LogRecords.h"
#include "model/TaskCodes.h"
#include "model/TaskRecord.h"

namespace {

// Builds a task whose list entries carry their own position, so a test can tell from "f1.sql" or
// "SELECT 2" which element survived a copy.
CTaskRecord TaskWith(int sources, int statements) {
    CTaskRecord t;
    for (int i = 0; i < sources; ++i) {
        CSourceFileItem f;
        f.FileName = "f" + std::to_string(i) + ".sql";
        f.Size = 1000 + i;
        t.SoureBackupList.push_back(f);
    }
    for (int i = 0; i < statements; ++i)
        t.SQLStatements.push_back("SELECT " + std::to_string(i));
    return t;
}

}  // namespace

TEST(ModelTaskRecord, AssignmentReplacesListsAndKeepsEveryNumber) {
    // The target's lists are longer than the source's, so entries left over from the old contents
    // would show up in the size checks.
    CTaskRecord target = TaskWith(5, 5);
    CTaskRecord source = TaskWith(2, 3);
    source.ID = 12;
    source.LastRunTime = 5000000000LL;  // beyond 32 bits
    source.Enable = 0;
    source.Deleted = 1;
    source.UseSQLCmd = 1;
    source.UseSQLCmdBegin = 0;
    // Two weekdays are combined with a bitwise or, since the field holds a set of days and not a
    // single one.
    source.SchedulerData.WeekWhatDayOfWeek = kWeekdaySunday | kWeekdaySaturday;
    source.SchedulerData.EndDate = -1;
    source.BackupFilesOptions.Email.Body = "mail";
    source.BackupFilesOptions.Compress.Password = "zip";
    source.SourceServer.Password = "secret";
    source.BackupOptions.arrDatabase.resize(1);
    source.BackupOptions.arrDatabase[0].arrTableList.push_back({kObjectTable, "t1", 3, 0});

    target = source;
    // Equality alone would miss a field that operator== does not compare, so the lists and the
    // 64-bit time are also checked one by one.
    EXPECT_EQ(target, source);
    ASSERT_EQ(target.SoureBackupList.size(), 2u);
    EXPECT_EQ(target.SoureBackupList[1].FileName, "f1.sql");
    ASSERT_EQ(target.SQLStatements.size(), 3u);
    EXPECT_EQ(target.SQLStatements[2], "SELECT 2");
    EXPECT_EQ(target.LastRunTime, 5000000000LL);

    // The copy shares nothing with its source.
    source.SoureBackupList[0].FileName = "changed";
    // Body is reached through a pointer-like wrapper, so copying the task has to duplicate the
    // string behind it. If the two tasks shared that string, the target would read "mail!" below.
    source.BackupFilesOptions.Email.Body->append("!");
    source.BackupOptions.arrDatabase[0].arrTableList[0].Name = "changed";
    EXPECT_EQ(target.SoureBackupList[0].FileName, "f0.sql");
    EXPECT_EQ(*target.BackupFilesOptions.Email.Body, "mail");
    EXPECT_EQ(target.BackupOptions.arrDatabase[0].arrTableList[0].Name, "t1");
}

TEST(ModelTaskCodes, Texts) {
    const struct {
        int32_t type;
        const char* text;
    } types[] = {
        {0, "Back up to SQL files"},
        {1, "Back up to the other server"},
        {2, "Back up to the other database"},
        {3, "Restore from the backup files"},
        {4, "Restore from the other server"},
        {5, "Restore from the other database"},
        {6, "Execute SQL script"},
        {-1, "Unknown"},
        {7, "Unknown"},
    };
    // EXPECT_STREQ compares characters. Comparing the two char pointers with EXPECT_EQ would test
    // addresses instead.
    for (const auto& c : types)
        EXPECT_STREQ(TaskTypeText(c.type), c.text) << c.type;
    // These pairs sit on the borders between the groups: 2 is the last backup type, 3 the first
    // restore type, 5 the last restore type, and 6 runs a script and is neither.
    EXPECT_TRUE(IsBackupTask(2));
    EXPECT_FALSE(IsBackupTask(3));
    EXPECT_TRUE(IsRestoreTask(5));
    EXPECT_FALSE(IsRestoreTask(6));

    // The scheduler flag is decisive before the type is considered: with the flag at 0 even type 9
    // gives "Manually", while with it at 1 an unknown type gives "Error".
    const struct {
        int32_t useScheduler;
        int32_t type;
        const char* text;
    } schedules[] = {
        {1, 0, "No Recurrences"}, {1, 1, "Minutely"}, {1, 2, "Daily"}, {1, 3, "Weekly"},
        {1, 4, "Monthly"},        {1, 5, "Yearly"},   {1, 6, "Error"}, {1, -1, "Error"},
        {0, 3, "Manually"},       {0, 9, "Manually"},
    };
    for (const auto& c : schedules) {
        EXPECT_STREQ(ScheduleTypeText(c.useScheduler, c.type), c.text) << c.type;
    }

    // A stopped task that ran by hand tells how its last run ended; the run state says the
    // rest whatever that result.
    const struct {
        int32_t state, deleted, useScheduler;
        int64_t lastRun;
        int32_t ended;
        const char* text;
    } states[] = {
        {0, 0, 0, 0, kLastRunSucceeded, "Waiting..."},
        {0, 0, 1, 100, kLastRunFailed, "Waiting..."},
        {2, 0, 0, 100, kLastRunFailed, "Running..."},
        {1, 0, 1, 100, kLastRunFailed, "Stopped"},
        {1, 0, 0, 0, kLastRunSucceeded, "Stopped"},
        {1, 0, 0, -5, kLastRunFailed, "Stopped"},
        {1, 0, 0, 100, kLastRunSucceeded, "Finished"},
        {1, 0, 0, 100, kLastRunWithErrors, "Finished with errors"},
        {1, 0, 0, 100, kLastRunFailed, "Failed"},
        {1, 0, 0, 100, kLastRunStopped, "Stopped by the user"},
        {1, 0, 0, 100, 7, "Finished"},
        {3, 0, 0, 0, kLastRunSucceeded, "Error"},
        {-1, 0, 0, 0, kLastRunSucceeded, "Error"},
        {2, 1, 0, 0, kLastRunSucceeded, "Deleted"},
        {1, 1, 1, 100, kLastRunFailed, "Deleted"},
    };
    for (const auto& c : states) {
        EXPECT_STREQ(TaskRunStateText(c.state, c.deleted, c.useScheduler, c.lastRun, c.ended),
                     c.text)
            << c.state << " " << c.deleted << " " << c.useScheduler << " " << c.lastRun << " "
            << c.ended;
    }

    EXPECT_STREQ(LogTypeText(kLogGeneral), "General Info");
    EXPECT_STREQ(LogTypeText(kLogError), "Error Info");
}

TEST(ModelTaskCodes, ScheduleBitSets) {
    // Weekdays count from 1 for Sunday, so this is 1 + 64 = 65. Numbers outside 1 to 7 give 0,
    // which adds no day when combined into a set.
    EXPECT_EQ(WeekdayBitOf(1) | WeekdayBitOf(7), 65);  // Sunday and Saturday
    EXPECT_EQ(WeekdayBitOf(2), kWeekdayMonday);
    EXPECT_EQ(WeekdayBitOf(0), 0);
    EXPECT_EQ(WeekdayBitOf(8), 0);
    // Days of the month run from the high bit down: day 1 is bit 30, or 1073741824, and day 31 is
    // bit 0. This is the reverse of the weekday direction, so the two helpers cannot be swapped.
    EXPECT_EQ(DayOfMonthBit(1), 1073741824);
    EXPECT_EQ(DayOfMonthBit(31), 1);
    EXPECT_EQ(DayOfMonthBit(1) | DayOfMonthBit(31), 1073741825);
    EXPECT_EQ(DayOfMonthBit(0), 0);
    EXPECT_EQ(DayOfMonthBit(32), 0);

    // The weekday set is sixteen bits wide: a stored 65601 (65536 + 65) keeps Sunday and
    // Saturday only.
    CSchedulerBlock s;
    s.WeekWhatDayOfWeek = static_cast<int16_t>(65601);
    EXPECT_EQ(s.WeekWhatDayOfWeek, 65);
}

TEST(ModelLogRecords, EqualityAndCopies) {
    CLogRecord a{3, 7, kLogError, "Failed to connect", 1700000000};
    CLogRecord b = a;
    EXPECT_EQ(a, b);
    // Only the first letter's case differs, so log text is compared exactly.
    b.LogInformation = "failed to connect";
    EXPECT_FALSE(a == b);
    b = a;
    // The text is restored first, which leaves the date as the single difference and proves that
    // it takes part in the comparison.
    b.Date += 1;
    EXPECT_FALSE(a == b);

    CLogIndexEntry ten;
    // Ten old records against three new ones: after the assignment the size has to be 3, and the
    // last entry has to come from the new list.
    ten.Records.assign(10, a);
    CLogIndexEntry three;
    three.LogKey = 4;
    three.RunLogName = "x/run.log";
    for (int i = 0; i < 3; ++i)
        three.Records.push_back({4, 7, kLogGeneral, std::to_string(i), i});
    ten = three;
    ASSERT_EQ(ten.Records.size(), 3u);
    EXPECT_EQ(ten.Records[2].LogInformation, "2");
    EXPECT_EQ(ten, three);

    CBackupHistoryRecord h;
    // Both dates exceed 32 bits. Stored in a 32-bit field, 2^32 + 17 would come back as 17.
    h.Date = (int64_t{1} << 32) + 17;
    h.ServerLastDate = (int64_t{1} << 40);
    h.FileList = {"/b/1.sql", "/b/2.sql"};
    h.IsFinish = 0;
    const CBackupHistoryRecord copy = h;
    // Clearing the source's list after the copy shows that the copy owns its file names.
    h.FileList.clear();
    EXPECT_EQ(copy.Date, (int64_t{1} << 32) + 17);
    EXPECT_EQ(copy.ServerLastDate, int64_t{1} << 40);
    EXPECT_EQ(copy.FileList.size(), 2u);
    // A default record assigned over another resets every field.
    CBackupHistoryRecord reset = copy;
    reset = CBackupHistoryRecord();
    EXPECT_EQ(reset, CBackupHistoryRecord());
}
