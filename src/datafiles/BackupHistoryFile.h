#pragma once
// A task's backup history: the file History/<task folder>/history.index, one element per
// backup chain, the oldest first.
//
// File: root "BackupHistory"; first child "Count" with "Total"; then one "BackupHistory"
// element per CBackupHistoryRecord: Date ("%I64d"), BackupPath, FileList (a list: "Total",
// then one "Item" holding the key "FileList" per file), LastDate, BackupTimes, IsFinish,
// BackupType, LastBackupName, LastIsRealZip, ServerDate, ServerLastDate, TimeZone,
// ServerDateLogFile, ServerDateLogPosition, ServerLastDateLogFile, ServerLastDateLogPosition,
// ServerDateLogCreated, ServerDateLogServerId, ServerLastDateLogCreated,
// ServerLastDateLogServerId (the last eight are newer: older readers skip them, older files
// lack them and read back as 0), and only while a run puts its files in place, its journal:
// PendingFiles (a list whose items hold TemporaryPath, FinalPath, Size and Modified) and
// PendingRemovals (a text list). Element p (from 0) is child p + 1 of the root.
//
// Paths: the file path is g_DataFolder + "History/" + the task's HistoryFilePath; the folder
// path is the folder that holds the file. Every function holds the data-file lock of the file
// from its load to its save, so a run of the task and the user interface never overlap. A file
// as this program prints it is read and changed as a stream, an element at a time
// (CountedFileStream.h), so that a run's memory does not follow the number of chains.
// Thread safety: safe to call from any thread.
#include <string>
#include <vector>

#include "datafiles/DataDocument.h"
#include "model/LogRecords.h"

inline constexpr const char* kHistoryIndexFileName = "history.index";

// Creates the task's history folder (History/ + MakeTaskFolderName(id) + "/") and gives the
// file's path relative to History/ in `relative`. 0, or the errno value of the folder
// creation (`relative` unchanged).
int GetHistoryIndexPath(int taskId, std::string& relative);

// Appends a history element under the root; the cursor ends on the root. 0, or -1.
int WriteHistoryNode(CDataDocument& doc, const CBackupHistoryRecord& record);

// Creates `folder`, then appends the record as the newest element (a missing file is started
// anew). 0; the errno value of the folder creation; -1 when the file cannot be written, or is
// there but cannot be read (it is then left as it is: LoadDataFileForUpdate).
int AppendHistory(const CBackupHistoryRecord& record, const std::string& folder,
                  const std::string& path);

// As AppendHistory, but the record replaces the newest element (Total stays); a file without
// elements, or a missing one, gets the record as its only element.
int ReplaceLastHistory(const CBackupHistoryRecord& record, const std::string& folder,
                       const std::string& path);

// As ReplaceLastHistory, but the element's file list is the first `kept` files of the list of
// the element it replaces followed by record.FileList: a run of a long chain writes its entry
// without holding the chain's files (ReadLastHistoryHead). The old list is passed on as its
// printed lines where the file is streamed. `kept` 0 is ReplaceLastHistory; -1 also when the
// newest element names fewer than `kept` files.
int ReplaceLastHistoryKeeping(const CBackupHistoryRecord& record, int kept,
                              const std::string& folder, const std::string& path);

// Takes the newest element out (Total lowered by one): a run that recorded its files and then
// could not put them in place gives its entry back. A file without elements is left as it is.
// 0; the errno value of the folder creation; -1 when the file cannot be read or written.
int RemoveLastHistory(const std::string& folder, const std::string& path);

// Reads the element at `position` into `record`. Keys that are missing leave their fields,
// except: a missing ServerDate takes this element's Date, a missing ServerLastDate its
// LastDate, a missing TimeZone the current zone's whole hours, and missing log positions and
// journal are empty (never those of another element). The cursor ends on the root.
// 0, or -1 when there is no such element.
int ReadHistoryNode(CBackupHistoryRecord& record, CDataDocument& doc, int position);

// Reads the newest element into `record` (pass one with the defaults). -1 when the file cannot
// be loaded, lacks Count or Total, or holds no element.
int ReadLastHistory(const std::string& path, CBackupHistoryRecord& record);

// As ReadLastHistory, but `record.FileList` is left empty and `files` gets the number of files
// the newest element names: what a run of a chain needs, whatever the chain's length.
int ReadLastHistoryHead(const std::string& path, CBackupHistoryRecord& record, int& files);

// Appends every element to `records`, oldest first, one record reused for all (a key missing
// from an element keeps the value of the element before it). 0; -1 when the file cannot be
// loaded or an element is missing (the records read so far stay).
int LoadHistory(const std::string& path, std::vector<CBackupHistoryRecord>& records);
