#pragma once
// One task definition and the records only a task holds. Plain values with deep copies.
// Thread safety: values; one thread at a time per object. A task inside g_TaskItemList is
// reached through its CTaskListItem, which guards it.
//
// Field names are the task element's key names, misspellings included. Times are signed
// 64-bit seconds since 1970-01-01 00:00:00 UTC.
#include <cstdint>
#include <string>
#include <vector>

#include "model/ConnectionRecords.h"
#include "model/OptionRecords.h"
#include "model/SelectionRecords.h"
#include "model/TaskCodes.h"

// One backup file of a restore task (the "Item" of "SoureBackupList").
struct CSourceFileItem {
    std::string FileName;  // without folder
    std::string FullPath;
    uint64_t Size = 0;
    int64_t CreateDate = 0;
    int32_t Type = kSourceNotBackup;
    std::string Password;

    bool operator==(const CSourceFileItem&) const = default;
};

// A task's schedule (key group "SchedulerData"). Only numbers; the next-run computation
// gives them their meaning.
struct CSchedulerBlock {
    int64_t LastRunDateTime = 0;
    int64_t BeginDate = 0;
    int64_t EndDate = 0;
    int32_t EndType = 0;
    int32_t OccurrencesToEnd = 1;
    int32_t SchedulerType = kScheduleMinutely;
    int64_t MinutelyHMS = 0;
    int32_t MinutelyMinutes = 60;
    int64_t DailyHMS = 0;
    int32_t DailyType = 0;
    int32_t DailyDays = 1;
    int32_t DailyWhatDay = 0;
    int64_t WeeklyHMS = 0;
    int32_t WeeklyType = 0;
    int32_t WeeklyWeeks = 1;
    int32_t WeekWhatNumber = 0;
    // WeekdayBit set. Sixteen bits: a stored value keeps only its low 16 bits.
    int16_t WeekWhatDayOfWeek = 0;
    int64_t MonthlyHMS = 0;
    int32_t MonthlyType = 0;
    // Key "32MonthlyDayOfMonth"; DayOfMonthBit set.
    int32_t MonthlyDayOfMonth = 0;
    int32_t MonthlyMonths = 1;
    int32_t MonthlyWhatNumberWeek = 0;
    int32_t MonthlyWhatDayOfWeek = 0;
    int32_t MonthlyEveryMonths = 1;
    int64_t YearlyHMS = 0;
    int32_t YearlyType = 0;
    int32_t YearWhatMonth = 0;
    int32_t YearWhatDay = 0;
    int32_t YearWhatNumberWeek = 0;
    int32_t YearWhatDayOfWeek = 0;
    int32_t YearWhatMonthOfSomeDay = 0;

    bool operator==(const CSchedulerBlock&) const = default;
};

// Output files and their delivery (key group "BackupFilesOptions"). Compression, upload and
// e-mail settings are edited, copied and stored only.
struct CBackupFilesBlock {
    int32_t DataToNew = 0;
    std::string DataToNewPath;
    std::string DataToSameFilePath;
    int32_t SplitFileWith = 0;
    std::string SplitFileWithNoNameFormat = "%TASKNAME%_%HOST%_%DATE%_%TIME%";
    std::string SplitFileWithDatabaseNameFormat;
    std::string SplitFileWithTableNameFormat;
    int32_t CreateNewFolderStoringFiles = 1;
    int32_t DeleteBackupFileByDays = 0;
    int32_t DeleteBuckupFileNumberByDays = 7;
    int32_t DeleteBackupFileByTimes = 0;
    int32_t DeleteBuckupFileNumberByTimes = 7;
    int32_t UserNReplaceRN = 0;
    int32_t UseCompress = 0;
    CCompressBlock Compress;
    std::string ZIPNameFormat;
    int32_t UseUpload = 0;
    int32_t UseFTP = 1;
    int32_t UseSMTP = 0;
    int32_t DeleteFileAfterUploaded = 0;
    CFtpConnectBlock FtpConnect;
    std::string FTPPath;
    std::string strFTPNameFormat;
    int32_t FTPSameNameMethod = 0;
    CSmtpServerBlock SMTP;
    CMailMessageBlock Email;
    int32_t SendByAttachment = 0;

    bool operator==(const CBackupFilesBlock&) const = default;
};

struct CTaskRecord {
    int32_t ID = -1;  // -1 until the task host gives the task an id
    std::string Name;
    int32_t Type = kTaskUnknown;
    std::string Comments;
    std::vector<CSourceFileItem> SoureBackupList;
    int32_t NotUseAllSoureFile = 0;
    CConnectionBlock SourceServer;
    CConnectionBlock DestinationServer;
    int32_t ToDestinationNewDB = 0;
    std::string DestCurDBName;
    std::string DestNewDBName = "%DATABASE%_%DATE%_%TIME%";
    CBackupObjectsBlock BackupOptions;
    CBackupFilesBlock BackupFilesOptions;
    int32_t UseScheduler = 0;
    CSchedulerBlock SchedulerData;
    int64_t LastRunTime = 0;                    // start of the last run; 0 = never ran
    int32_t LastRunResult = kLastRunSucceeded;  // how that run ended (TaskLastRunCode)
    int32_t Enable = 1;
    int32_t Deleted = 0;
    int32_t UseSQLCmd = 0;
    int32_t UseSQLCmdBegin = 1;
    std::string SQLCmdBegin;
    std::string SQLCmdMid;
    int32_t UseSQLCmdEnd = 1;
    std::string SQLCmdEnd;
    std::vector<std::string> SQLStatements;
    std::string LogPath;          // the task's folder under "Logs/"
    std::string LogFileName;      // the current run log, relative to "Logs/"
    std::string HistoryFilePath;  // the task's backup history file

    bool operator==(const CTaskRecord&) const = default;
};
