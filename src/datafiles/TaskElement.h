/*
 * Describes a task's stored layout once, as templates that hand each key and its field to a
 * visitor, so that writing and reading cannot disagree on names, nesting or value types.
 * VisitTaskRecord is the entry point: it opens the groups and passes the larger nested structs to
 * the block templates above it or to those of the connection and delivery headers. WriteTaskNode
 * runs it with a CElementWriter over a const record, ReadTaskNode with a CElementReader over one
 * it fills. The position in the tree lives in the visitor, so each call acts on whichever group or
 * list item is open at that moment.
 */
#pragma once
// The task element: one CTaskRecord as a tree of nine groups (General, DataBase, Backup,
// RunTime, En_Disable, Delete, SQL_comment, Log, History). The task list file holds one per
// task under the tag "Task<ID>"; the service link sends one as a document whose root "Task" is
// the element. The layout is VisitTaskRecord below; ElementWalkers.h gives the value forms and
// the read rules.
// Thread safety: pure functions on the caller's document.
#include "datafiles/ConnectionElement.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DeliveryElements.h"
#include "model/TaskRecord.h"

// Appends the nine groups with every key to the cursor's element (which should be empty),
// then moves the cursor to the root. 0, or -1 when an element could not be created.
int WriteTaskNode(const CTaskRecord& task, CDataDocument& doc);

// Reads the nine groups of the cursor's element into `task` (missing groups and keys keep the
// record's values), then moves the cursor to the root. Always 0.
int ReadTaskNode(CDataDocument& doc, CTaskRecord& task);

// The layout shared by the six object lists of a database; only the tag tells them apart. O is
// deduced from the argument, const when writing and mutable when reading, which is why the
// parameter is a plain O& and the item an auto&. A key added here appears in all six lists.
template <class V, class O>
void VisitDatabaseObjectList(V& v, const char* tag, O& list) {
    // The callback receives the item but no new visitor: it goes on using the captured v, which
    // must stand inside the current item while the callback runs.
    v.List(tag, list, [&](auto& item) {
        v.Int32("Type", item.Type);
        v.Text("Name", item.Name);
        v.Int32("SelectState", item.SelectState);
        v.Int32("IsDelete", item.IsDelete);
    });
}

// Each string is the stored key, spelled exactly like its field. Renaming a field is harmless to
// stored tasks as long as the string stays; changing a string means the value under the old key is
// no longer found, and the field keeps what the record held before the read.
template <class V, class A>
void VisitDumpAdvancedSettings(V& v, A& a) {
    v.Int32("FlushTables", a.FlushTables);
    v.Int32("LockTables", a.LockTables);
    v.Int32("FlushLog", a.FlushLog);
    v.Int32("QuoteWithSimplePoint", a.QuoteWithSimplePoint);
    v.Int32("SetConnectionCharacterSet", a.SetConnectionCharacterSet);
    v.Int32("SortByPrimaryKey", a.SortByPrimaryKey);
    v.Int32("UseSelectFromWhere", a.UseSelectFromWhere);
    v.Text("Where", a.Where);
    // A setting and its value are separate keys, and no condition joins them: with SetNetBuffer at
    // 0, NetBufferLength is still written and read back, so the number is not lost while the
    // setting is off.
    v.Int32("SetNetBuffer", a.SetNetBuffer);
    v.Int32("NetBufferLength", a.NetBufferLength);
    v.Int32("SetMaxPacket", a.SetMaxPacket);
    v.Int32("MaxPacketSize", a.MaxPacketSize);
    v.Int32("SingleTransaction", a.SingleTransaction);
    v.Int32("SetTimeZoneAsUTC", a.SetTimeZoneAsUTC);
    v.Int32("FlushPrivileges", a.FlushPrivileges);
    v.Int32("ContinueEvenIfError", a.ContinueEvenIfError);
    v.Int32("AddCreateDataBase", a.AddCreateDataBase);
    v.Int32("AddLockTables", a.AddLockTables);
    v.Int32("AddDropTables", a.AddDropTables);
    v.Int32("AddDeleteAll", a.AddDeleteAll);
    v.Int32("AddSetNamesCharacter", a.AddSetNamesCharacter);
    v.Int32("AddSetSQLNotes", a.AddSetSQLNotes);
    v.Int32("AddSetAutoCommit", a.AddSetAutoCommit);
    v.Int32("AddSetUNIQUEChecks", a.AddSetUNIQUEChecks);
    v.Int32("AddSetForeignKeyChecks", a.AddSetForeignKeyChecks);
    v.Int32("UseCompleteInsert", a.UseCompleteInsert);
    v.Int32("UseInsertDelayed", a.UseInsertDelayed);
    v.Int32("UseInsertIgnore", a.UseInsertIgnore);
    v.Int32("UseReplaceToInsert", a.UseReplaceToInsert);
    v.Int32("UseMultipleRowInsert", a.UseMultipleRowInsert);
    v.Int32("MultipleRowNumber", a.MultipleRowNumber);
    v.Int32("DumpBinaryColumns", a.DumpBinaryColumns);
    v.Int32("KeywordsColumnNames", a.KeywordsColumnNames);
    v.Int32("SurroundInsertWithAlterTbale", a.SurroundInsertWithAlterTbale);
    v.Int32("UseCompatible", a.UseCompatible);
    v.Int32("CompatibleOptions", a.CompatibleOptions);
    v.Int32("MakeSSFromMS", a.MakeSSFromMS);
    v.Int32("MakeNewSSFromOriginalSS", a.MakeNewSSFromOriginalSS);
    v.Int32("IncludeMasterHostAndPort", a.IncludeMasterHostAndPort);
    v.Int32("AddSTOPSLAVEAndSTARTSLAVE", a.AddSTOPSLAVEAndSTARTSLAVE);
    v.Int32("DelMasterLogs", a.DelMasterLogs);
    v.Int32("StatementsWithComments", a.StatementsWithComments);
    // The five Use... numbers from here on are each followed by their text, which is visited even
    // when the number is 0.
    v.Int32("UseFieldsTerminated", a.UseFieldsTerminated);
    v.Text("FieldsTerminated", a.FieldsTerminated);
    v.Int32("UseFieldsEnclosed", a.UseFieldsEnclosed);
    v.Text("FieldsEnclosed", a.FieldsEnclosed);
    v.Int32("UseFieldsOptionallyEnclosed", a.UseFieldsOptionallyEnclosed);
    v.Text("FieldsOptionallyEnclosed", a.FieldsOptionallyEnclosed);
    v.Int32("UseFieldsEscaped", a.UseFieldsEscaped);
    v.Text("FieldsEscaped", a.FieldsEscaped);
    v.Int32("UseLinesTerminated", a.UseLinesTerminated);
    v.Text("LinesTerminated", a.LinesTerminated);
}

// The deepest part of the layout, with lists inside a list: a table's name lies under
// BackupOptions, then an arrDatabase item, then an arrTableList item, then Name.
template <class V, class B>
void VisitBackupObjectsBlock(V& v, B& b) {
    v.List("arrDatabase", b.arrDatabase, [&](auto& db) {
        v.Text("Name", db.Name);
        VisitDatabaseObjectList(v, "arrTableList", db.arrTableList);
        VisitDatabaseObjectList(v, "arrViewList", db.arrViewList);
        VisitDatabaseObjectList(v, "arrTriggerList", db.arrTriggerList);
        VisitDatabaseObjectList(v, "arrStoredProcedures", db.arrStoredProcedures);
        VisitDatabaseObjectList(v, "arrFunctions", db.arrFunctions);
        VisitDatabaseObjectList(v, "arrEvents", db.arrEvents);
        // Name, SelectState and IsDelete occur both in a database and in the objects of its lists.
        // These calls reach the database's own values only because each inner list has been closed
        // by then and the visitor is back on the arrDatabase item.
        v.Int32("SelectState", db.SelectState);
        v.Int32("BackupNewContents", db.BackupNewContents);
        v.Int32("BackupStruct", db.BackupStruct);
        v.Int32("BackupRecords", db.BackupRecords);
        v.Int32("IsDelete", db.IsDelete);
    });
    v.Int32("DefaultBackupStruct", b.DefaultBackupStruct);
    v.Int32("DefaultBackupRecords", b.DefaultBackupRecords);
    v.Int32("BackupTablespaces", b.BackupTablespaces);
    v.Int32("BackupNewDatabases", b.BackupNewDatabases);
    v.Int32("BackupAll", b.BackupAll);
    v.Group("AdvancedSettings", [&] { VisitDumpAdvancedSettings(v, b.AdvancedSettings); });
    v.Int32("BackupType", b.BackupType);
    // The incremental and the differential pair are both kept whatever BackupType holds, so
    // changing the type leaves the other pair's values in place.
    v.Int32("OnlyFirstFullBackupByIncremental", b.OnlyFirstFullBackupByIncremental);
    v.Int32("FullBackupTimesByIncremental", b.FullBackupTimesByIncremental);
    v.Int32("OnlyFirstFullBackupByDifferential", b.OnlyFirstFullBackupByDifferential);
    v.Int32("FullBackupTimesByDifferential", b.FullBackupTimesByDifferential);
}

template <class V, class F>
void VisitBackupFilesBlock(V& v, F& f) {
    v.Int32("DataToNew", f.DataToNew);
    v.Text("DataToNewPath", f.DataToNewPath);
    v.Text("DataToSameFilePath", f.DataToSameFilePath);
    v.Int32("SplitFileWith", f.SplitFileWith);
    v.Text("SplitFileWithNoNameFormat", f.SplitFileWithNoNameFormat);
    v.Text("SplitFileWithDatabaseNameFormat", f.SplitFileWithDatabaseNameFormat);
    v.Text("SplitFileWithTableNameFormat", f.SplitFileWithTableNameFormat);
    v.Int32("CreateNewFolderStoringFiles", f.CreateNewFolderStoringFiles);
    v.Int32("DeleteBackupFileByDays", f.DeleteBackupFileByDays);
    v.Int32("DeleteBuckupFileNumberByDays", f.DeleteBuckupFileNumberByDays);
    v.Int32("DeleteBackupFileByTimes", f.DeleteBackupFileByTimes);
    v.Int32("DeleteBuckupFileNumberByTimes", f.DeleteBuckupFileNumberByTimes);
    v.Int32("UserNReplaceRN", f.UserNReplaceRN);
    v.Int32("UseCompress", f.UseCompress);
    // Not conditional on UseCompress: the block is visited either way. The same holds for
    // FtpConnect, SMTP and Email below with regard to UseUpload, UseFTP and UseSMTP, so a task's
    // element has the same groups whichever options are on.
    v.Group("Compress", [&] { VisitCompressBlock(v, f.Compress); });
    v.Text("ZIPNameFormat", f.ZIPNameFormat);
    v.Int32("UseUpload", f.UseUpload);
    v.Int32("UseFTP", f.UseFTP);
    v.Int32("UseSMTP", f.UseSMTP);
    v.Int32("DeleteFileAfterUploaded", f.DeleteFileAfterUploaded);
    v.Group("FtpConnect", [&] { VisitFtpConnectBlock(v, f.FtpConnect); });
    v.Text("FTPPath", f.FTPPath);
    v.Text("strFTPNameFormat", f.strFTPNameFormat);
    v.Int32("FTPSameNameMethod", f.FTPSameNameMethod);
    // The server block is shared code, and the string "SMTPPort" is supplied by this caller; it
    // belongs to the task's stored layout and must stay as it is for existing files.
    v.Group("SMTP", [&] { VisitSmtpServerBlock(v, f.SMTP, "SMTPPort"); });
    v.Group("Email", [&] { VisitMailMessageBlock(v, f.Email, /*withAttachmentPaths=*/false); });
    v.Int32("SendByAttachment", f.SendByAttachment);
}

// The settings of every schedule kind are stored side by side, not just those SchedulerType
// selects. A task switched from weekly to daily therefore still carries its weekly values, and
// code using the record has to look at SchedulerType first.
template <class V, class S>
void VisitSchedulerBlock(V& v, S& s) {
    v.Int64("LastRunDateTime", s.LastRunDateTime);
    v.Int64("BeginDate", s.BeginDate);
    v.Int64("EndDate", s.EndDate);
    v.Int32("EndType", s.EndType);
    v.Int32("OccurrencesToEnd", s.OccurrencesToEnd);
    v.Int32("SchedulerType", s.SchedulerType);
    v.Int64("MinutelyHMS", s.MinutelyHMS);
    v.Int32("MinutelyMinutes", s.MinutelyMinutes);
    v.Int64("DailyHMS", s.DailyHMS);
    v.Int32("DailyType", s.DailyType);
    v.Int32("DailyDays", s.DailyDays);
    v.Int32("DailyWhatDay", s.DailyWhatDay);
    v.Int64("WeeklyHMS", s.WeeklyHMS);
    v.Int32("WeeklyType", s.WeeklyType);
    v.Int32("WeeklyWeeks", s.WeeklyWeeks);
    v.Int32("WeekWhatNumber", s.WeekWhatNumber);
    // The only 16-bit value of this block. The call names the width for both directions, so a
    // change of the field's type has to be matched here.
    v.Int16("WeekWhatDayOfWeek", s.WeekWhatDayOfWeek);
    v.Int64("MonthlyHMS", s.MonthlyHMS);
    v.Int32("MonthlyType", s.MonthlyType);
    // The key is not the field's name: it begins with 32. Stored values are looked up under this
    // exact string, so making it match the field would change the format.
    v.Int32("32MonthlyDayOfMonth", s.MonthlyDayOfMonth);
    v.Int32("MonthlyMonths", s.MonthlyMonths);
    v.Int32("MonthlyWhatNumberWeek", s.MonthlyWhatNumberWeek);
    v.Int32("MonthlyWhatDayOfWeek", s.MonthlyWhatDayOfWeek);
    v.Int32("MonthlyEveryMonths", s.MonthlyEveryMonths);
    v.Int64("YearlyHMS", s.YearlyHMS);
    v.Int32("YearlyType", s.YearlyType);
    v.Int32("YearWhatMonth", s.YearWhatMonth);
    v.Int32("YearWhatDay", s.YearWhatDay);
    v.Int32("YearWhatNumberWeek", s.YearWhatNumberWeek);
    v.Int32("YearWhatDayOfWeek", s.YearWhatDayOfWeek);
    v.Int32("YearWhatMonthOfSomeDay", s.YearWhatMonthOfSomeDay);
}

// The groups are a grouping of the stored form, not of the struct: LastRunTime, for example, is a
// direct member of the task but is stored under RunTime. Moving a key to another group changes its
// path, and a task stored before the move would then be read without that value.
template <class V, class T>
void VisitTaskRecord(V& v, T& t) {
    v.Group("General", [&] {
        v.Int32("ID", t.ID);
        v.Text("Name", t.Name);
        v.Int32("Type", t.Type);
        v.Text("Comments", t.Comments);
    });
    v.Group("DataBase", [&] {
        v.List("SoureBackupList", t.SoureBackupList, [&](auto& file) {
            v.Text("FileName", file.FileName);
            v.Text("FullPath", file.FullPath);
            // Unsigned 64-bit, so a size such as 5000000000, which is past the 32-bit limit of
            // 4294967295, is kept whole.
            v.UInt64("Size", file.Size);
            v.Int64("CreateDate", file.CreateDate);
            v.Int32("Type", file.Type);
            v.Text("Password", file.Password);
        });
        v.Int32("NotUseAllSoureFile", t.NotUseAllSoureFile);
        // Both servers use the same connection block and thus the same keys; the two enclosing
        // groups are what keeps their values apart.
        v.Group("SourceServer", [&] { VisitConnectionBlock(v, t.SourceServer); });
        v.Group("DestinationServer", [&] { VisitConnectionBlock(v, t.DestinationServer); });
        v.Int32("ToDestinationNewDB", t.ToDestinationNewDB);
        v.Text("DestCurDBName", t.DestCurDBName);
        v.Text("DestNewDBName", t.DestNewDBName);
    });
    v.Group("Backup", [&] {
        v.Group("BackupOptions", [&] { VisitBackupObjectsBlock(v, t.BackupOptions); });
        v.Group("BackupFilesOptions", [&] { VisitBackupFilesBlock(v, t.BackupFilesOptions); });
    });
    v.Group("RunTime", [&] {
        v.Int32("UseScheduler", t.UseScheduler);
        v.Group("SchedulerData", [&] { VisitSchedulerBlock(v, t.SchedulerData); });
        // Separate from LastRunDateTime inside SchedulerData: both are stored, and neither is
        // derived from the other here.
        v.Int64("LastRunTime", t.LastRunTime);
        // Newer than the keys around it: a reader that does not know it passes over it (keys
        // are read by name), and a task list without it reads as a last run that succeeded.
        v.Int32("LastRunResult", t.LastRunResult);
    });
    v.Group("En_Disable", [&] { v.Int32("Enable", t.Enable); });
    v.Group("Delete", [&] { v.Int32("Deleted", t.Deleted); });
    v.Group("SQL_comment", [&] {
        v.Int32("UseSQLCmd", t.UseSQLCmd);
        v.Int32("UseSQLCmdBegin", t.UseSQLCmdBegin);
        v.Text("SQLCmdBegin", t.SQLCmdBegin);
        v.Text("SQLCmdMid", t.SQLCmdMid);
        v.Int32("UseSQLCmdEnd", t.UseSQLCmdEnd);
        v.Text("SQLCmdEnd", t.SQLCmdEnd);
        // A list of plain strings, so it needs no callback to name keys within an item.
        v.TextList("SQLStatements", t.SQLStatements);
    });
    v.Group("Log", [&] {
        // The task's folder relative to the Logs folder, ending with a slash, as RunLogFiles.h
        // describes; LogFileName below is set when CreateRunLog starts a run log.
        v.Text("LogPath", t.LogPath);
        v.Text("LogFileName", t.LogFileName);
    });
    v.Group("History", [&] { v.Text("HistoryFilePath", t.HistoryFilePath); });
}
