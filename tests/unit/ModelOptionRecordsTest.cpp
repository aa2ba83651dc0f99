/*
 * Checks the option, task, log and history records: the values they start with, how they copy, and
 * how the system options are shared between threads. The defaults are compared through two tables,
 * one for numbers and one for texts. The copy tests change the source after copying, so storage
 * shared by the two would show up. The shared options are read through snapshots and replaced or
 * edited through the holder, first on one thread and then with a reader running alongside.
 */
#include <gtest/gtest.h>

#include <thread>

#include "model/LogRecords.h"
#include "model/OptionRecords.h"
#include "model/TaskItemList.h"
#include "model/TaskRecord.h"

namespace {

// One row of the number table. Flags, ports, sizes and times all fit the same 64-bit type, and the
// name tells in a failure message which field is off.
struct IntDefault {
    const char* name;
    int64_t actual;
    int64_t expected;
};

struct TextDefault {
    const char* name;
    std::string actual;
    std::string expected;
};

}  // namespace

// Every default the data files and the option pages' "Reset to default" rely on.
TEST(ModelRecordDefaults, NumbersAndTexts) {
    // A const object without an initializer compiles only if its type has its own constructor or
    // gives each member a default. These objects are never written to, so the tables see exactly
    // what a new record holds.
    const CSystemOptions o;
    const CFtpConnectBlock ftp;
    const CSmtpServerBlock smtp;
    const CCompressBlock zip;
    const CMailMessageBlock mail;
    const CTaskRecord task;
    const CSchedulerBlock sched;
    const CBackupFilesBlock files;
    const CSourceFileItem source;
    const CTaskListItem item;
    const CLogRecord log;
    const CLogIndexEntry logIndex;
    const CBackupHistoryRecord history;

    // Blocks are checked both alone and inside their owners, because an owner can set other values
    // than the block itself. Unsigned sizes are cast, since braces refuse a conversion that could
    // lose range.
    const IntDefault ints[] = {
        {"options.DataFormat", o.DataFormat, 1},
        {"options.TimeFormat", o.TimeFormat, 0},
        {"options.Key", o.Key, 77},
        {"options.CombinationKey", o.CombinationKey, 6},
        {"options.UseBufferMode", o.UseBufferMode, 0},
        {"options.HowmanyRecordsInBuffer", o.HowmanyRecordsInBuffer, 1000},
        {"options.ShutdownWithRunning", o.ShutdownWithRunning, 1},
        {"options.UsePercentage", o.UsePercentage, 0},
        {"options.AutoStartup", o.AutoStartup, 0},
        {"options.Delay", o.Delay, 0},
        {"options.FileBuffSize", o.FileBuffSize, 10000000},
        {"options.DeleteLogMethod", o.DeleteLogMethod, 0},
        {"options.DeleteLogNumberByTimes", o.DeleteLogNumberByTimes, 30},
        {"options.DeleteLogNumberByDays", o.DeleteLogNumberByDays, 30},
        {"options.WorkForUser", o.WorkForUser, 0},
        {"options.UseSMTP", o.UseSMTP, 0},
        {"options.EmailErrorReport", o.EmailErrorReport, 0},
        {"options.ShowStartup", o.ShowStartup, 1},
        {"options.SMTPOptions.Port", o.SMTPOptions.Port, 25},
        {"options.FTPConnect.Port", o.FTPConnect.Port, 21},
        {"ftp.FTPType", ftp.FTPType, 0},
        {"ftp.Port", ftp.Port, 21},
        {"ftp.UseBrokenTransfer", ftp.UseBrokenTransfer, 0},
        {"ftp.TryTimes", ftp.TryTimes, 3},
        {"ftp.WaitSeconds", ftp.WaitSeconds, 60},
        {"ftp.ProxyServer.Port", ftp.ProxyServer.Port, 80},
        {"smtp.Port", smtp.Port, 25},
        {"smtp.UseSSLEncode", smtp.UseSSLEncode, 0},
        {"smtp.ProxyServer.Port", smtp.ProxyServer.Port, 80},
        {"zip.CompressFormat", zip.CompressFormat, 0},
        {"zip.Level", zip.Level, 6},
        {"zip.UseEncrypt", zip.UseEncrypt, 0},
        {"mail.has body", mail.Body.has_value(), 0},
        {"mail.BodySize", mail.BodySize, 0},
        {"mail.ToList", static_cast<int64_t>(mail.ToList.size()), 0},
        {"task.ID", task.ID, -1},
        {"task.Type", task.Type, -1},
        {"task.UseScheduler", task.UseScheduler, 0},
        {"task.LastRunTime", task.LastRunTime, 0},
        {"task.Enable", task.Enable, 1},
        {"task.Deleted", task.Deleted, 0},
        {"task.UseSQLCmd", task.UseSQLCmd, 0},
        {"task.UseSQLCmdBegin", task.UseSQLCmdBegin, 1},
        {"task.UseSQLCmdEnd", task.UseSQLCmdEnd, 1},
        {"task.ToDestinationNewDB", task.ToDestinationNewDB, 0},
        {"task.SourceServer.Port", task.SourceServer.Port, 3306},
        {"task.BackupOptions.BackupType", task.BackupOptions.BackupType, 0},
        {"sched.EndType", sched.EndType, 0},
        {"sched.OccurrencesToEnd", sched.OccurrencesToEnd, 1},
        {"sched.SchedulerType", sched.SchedulerType, 1},
        {"sched.MinutelyMinutes", sched.MinutelyMinutes, 60},
        {"sched.DailyDays", sched.DailyDays, 1},
        {"sched.WeeklyWeeks", sched.WeeklyWeeks, 1},
        {"sched.WeekWhatDayOfWeek", sched.WeekWhatDayOfWeek, 0},
        {"sched.MonthlyMonths", sched.MonthlyMonths, 1},
        {"sched.MonthlyEveryMonths", sched.MonthlyEveryMonths, 1},
        {"sched.YearWhatMonth", sched.YearWhatMonth, 0},
        {"files.DataToNew", files.DataToNew, 0},
        {"files.SplitFileWith", files.SplitFileWith, 0},
        {"files.CreateNewFolderStoringFiles", files.CreateNewFolderStoringFiles, 1},
        {"files.DeleteBuckupFileNumberByDays", files.DeleteBuckupFileNumberByDays, 7},
        {"files.DeleteBuckupFileNumberByTimes", files.DeleteBuckupFileNumberByTimes, 7},
        {"files.UseFTP", files.UseFTP, 1},
        {"files.UseUpload", files.UseUpload, 0},
        {"files.Compress.Level", files.Compress.Level, 6},
        {"files.FtpConnect.TryTimes", files.FtpConnect.TryTimes, 3},
        {"source.Size", static_cast<int64_t>(source.Size), 0},
        {"source.CreateDate", source.CreateDate, 0},
        {"source.Type", source.Type, -1},
        {"item.RunState", item.RunState, 1},
        {"item.ProgressRange", item.ProgressRange, 100},
        {"item.Progress", item.Progress, 0},
        {"item.ThreadId", item.ThreadId, 0},
        {"item.WorkerParam", item.WorkerParam.load() != nullptr, 0},
        {"item.NextRun", item.NextRun, 0},
        {"item.LogKey", item.LogKey, 0},
        {"item.task.ID", item.TaskId(), -1},
        {"log.LogID", log.LogID, 0},
        {"log.CurrentTaskID", log.CurrentTaskID, 0},
        {"log.LogType", log.LogType, 0},
        {"log.Date", log.Date, 0},
        {"logIndex.LogKey", logIndex.LogKey, 0},
        {"logIndex.OldestRunTime", logIndex.OldestRunTime, 0},
        {"history.IsFinish", history.IsFinish, 1},
        {"history.BackupType", history.BackupType, 0},
        {"history.BackupTimes", history.BackupTimes, 0},
        {"history.TimeZone", history.TimeZone, 0},
        {"history.Date", history.Date, 0},
    };
    // EXPECT lets the loop go on after a mismatch, so one run lists all the fields that differ.
    for (const IntDefault& d : ints)
        EXPECT_EQ(d.actual, d.expected) << d.name;

    // The same block can start differently by owner: the mail block has no ZipName alone or in the
    // backup files, but LogFile.zip in the system options. In the last row the scheduler type is
    // 1, yet the text is Manually because UseScheduler is 0.
    const TextDefault texts[] = {
        {"options.NotifyTime", o.NotifyTime, "0"},
        {"options.Username", o.Username, ""},
        {"options.Password", o.Password, ""},
        {"options.DataPath", o.DataPath, ""},
        {"options.EMail.ZipName", o.EMail.ZipName, "LogFile.zip"},
        {"mail.ZipName", mail.ZipName, ""},
        {"files.Email.ZipName", files.Email.ZipName, ""},
        {"task.DestNewDBName", task.DestNewDBName, "%DATABASE%_%DATE%_%TIME%"},
        {"task.SourceServer.Host", task.SourceServer.Host, "localhost"},
        {"files.SplitFileWithNoNameFormat", files.SplitFileWithNoNameFormat,
         "%TASKNAME%_%HOST%_%DATE%_%TIME%"},
        {"files.SplitFileWithDatabaseNameFormat", files.SplitFileWithDatabaseNameFormat, ""},
        {"task shown type", TaskTypeText(task.Type), "Unknown"},
        {"task shown schedule", ScheduleTypeText(task.UseScheduler, sched.SchedulerType),
         "Manually"},
    };
    for (const TextDefault& d : texts)
        EXPECT_EQ(d.actual, d.expected) << d.name;
}

TEST(ModelOptionRecords, MailBodyCopiesAreOwnBuffers) {
    CMailMessageBlock source;
    source.Body = "Hello";
    source.BodySize = 5;

    CMailMessageBlock target;
    // The old body is longer than the new one, so a copy that only overwrote its start would leave
    // a tail behind.
    target.Body = "an older and longer body";
    target = source;
    ASSERT_TRUE(target.Body.has_value());
    EXPECT_EQ(*target.Body, "Hello");
    // Equal text is not enough: the two bodies must lie in separate buffers.
    EXPECT_NE(target.Body->data(), source.Body->data());

    // The source's text is first overwritten in place and then released. Either step would damage
    // the target if it still used that buffer.
    source.Body->assign("Changed");
    source.Body.reset();
    EXPECT_EQ(*target.Body, "Hello");

    // Copy construction is a separate path from assignment, so it gets the same check.
    const CMailMessageBlock copied(target);
    target.Body.reset();
    EXPECT_EQ(*copied.Body, "Hello");

    // No body over a body leaves none; an empty body stays an empty body.
    CMailMessageBlock none;
    CMailMessageBlock withBody;
    withBody.Body = "x";
    withBody = none;
    EXPECT_FALSE(withBody.Body.has_value());
    // A missing body and an empty one are different states, and a copy must keep them apart.
    CMailMessageBlock empty;
    empty.Body = "";
    withBody = empty;
    ASSERT_TRUE(withBody.Body.has_value());
    EXPECT_EQ(*withBody.Body, "");

    // Assigning a message to itself keeps its body readable.
    CMailMessageBlock self;
    // 300 characters do not fit in the string object itself, so the body lies on the heap. An
    // assignment that released the old body before reading the source would lose it here.
    self.Body = std::string(300, 'b');
    CMailMessageBlock& alias = self;
    self = alias;
    ASSERT_TRUE(self.Body.has_value());
    EXPECT_EQ(*self.Body, std::string(300, 'b'));
}

TEST(ModelOptionRecords, AssignmentReplacesListsInSourceOrder) {
    CMailMessageBlock four;
    for (const char* n : {"a", "b", "c", "d"})
        four.ToList.push_back({n, std::string(n) + "@x"});
    four.AttachmentsPathList = {"/1", "/2", "/3"};
    CMailMessageBlock two;
    // Zed stands before Amy, so a list that came out sorted would fail. The target starts with
    // four addresses and three attachments: the two new addresses must replace the four, not
    // follow them, and the empty attachment list must clear the old one.
    two.ToList = {{"Zed", "z@x"}, {"Amy", "a@x"}};
    four = two;
    ASSERT_EQ(four.ToList.size(), 2u);
    EXPECT_EQ(four.ToList[0], (CMailAddressItem{"Zed", "z@x"}));
    EXPECT_EQ(four.ToList[1], (CMailAddressItem{"Amy", "a@x"}));
    EXPECT_TRUE(four.AttachmentsPathList.empty());
}

TEST(ModelOptionRecords, CopiesCarryEveryField) {
    CFtpConnectBlock ftp;
    ftp.TryTimes = 9;
    ftp.WaitSeconds = 5;
    ftp.RemoteFloder = "/in";
    // The values are matched to members by position, so a change in the order of the members
    // changes what is set here.
    ftp.ProxyServer = {2, 1, "dom", "proxy", 1080, "pu", "pp"};
    CFtpConnectBlock ftpCopy;
    ftpCopy = ftp;
    // A field lost in copying would hold its default and not the value set above. The check
    // notices only fields that the comparison covers and that were given another value.
    EXPECT_EQ(ftpCopy, ftp);
    ftp.ProxyServer.Password = "changed";
    EXPECT_EQ(ftpCopy.ProxyServer.Password, "pp");

    CSystemOptions o;
    o.DeleteLogNumberByDays = 3;
    o.FileBuffSize = 1;
    o.WindowsServicePath = "/svc";
    o.ShowStartup = 0;
    o.EMail.Body = "body";
    o.EMail.BCCList = {{"b", "b@x"}};
    o.SMTPOptions.Password = "smtp";
    o.FTPConnect.PrivateKey = "/key";
    // This goes through the copy constructor, while the FTP block above was assigned.
    const CSystemOptions copy = o;
    EXPECT_EQ(copy, o);
    // Appending works on the source's own body, so the nested mail block must have been copied in
    // depth too.
    o.EMail.Body->append("!");
    EXPECT_EQ(*copy.EMail.Body, "body");
}

TEST(ModelOptionRecords, SharedOptionsGiveSnapshots) {
    CSharedSystemOptions shared;
    CSystemOptions edited = shared.Snapshot();
    edited.DataFormat = 2;
    edited.EMail.ToList = {{"n", "a@x"}};
    EXPECT_EQ(shared.Snapshot().DataFormat, 1);  // a snapshot is a copy
    shared.Assign(edited);
    EXPECT_EQ(shared.Snapshot(), edited);
    // Update edits the stored options in place: the notify time changes, and the DataFormat of 2
    // from the earlier Assign stays.
    shared.Update([](CSystemOptions& o) { o.NotifyTime = "1700000000"; });
    EXPECT_EQ(shared.Snapshot().NotifyTime, "1700000000");
    EXPECT_EQ(shared.Snapshot().DataFormat, 2);
}

// Readers on other threads while the interface assigns: clean under the thread sanitizer.
TEST(ModelOptionRecords, SharedOptionsReadWhileAssigned) {
    CSharedSystemOptions shared;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            const CSystemOptions o = shared.Snapshot();
            // The path is empty before the first Assign and has 40 characters after it, so another
            // length would mean a half-written copy. A failed ASSERT leaves only this lambda,
            // which ends the thread, and the join below still works.
            ASSERT_TRUE(o.DataPath.empty() || o.DataPath.size() == 40);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        CSystemOptions o;
        // 40 characters are more than common string implementations keep inside the object, so
        // each Assign also deals with heap storage that a reader may be copying. The letter
        // changes each round: 27 gives b.
        o.DataPath = std::string(40, static_cast<char>('a' + i % 26));
        shared.Assign(o);
    }
    // The reader loops until it sees this, so it has to be set before the join.
    stop = true;
    reader.join();
}
