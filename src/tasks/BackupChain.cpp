/*
 * Keeps the data that lets one backup continue another: the task's history file, and the server
 * time and binary log position to go on from. During a full backup CSnapshotPositionSink reads the
 * position once through ReadSnapshotPosition, and StartChainHistory stores it as both the start
 * and the continuation point. EndChainFragment later moves only the continuation point, so the
 * chain's start stays fixed. A position that cannot be read stays empty and does not fail the
 * backup.
 */
#include "tasks/BackupChain.h"

#include <mysql.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/TaskListFile.h"
#include "engine/MySQLSession.h"
#include "model/TextHelpers.h"
#include "model/TimeHelpers.h"

namespace {

// Runs a statement and reads its rows: with `names`, the first and second column of every row
// into `names` and `values` (SHOW STATUS); without, the first row's columns into `values`.
// false when the statement failed.
bool QueryRows(CMySQLSession& session, std::string_view sql, std::vector<std::string>& values,
               std::vector<std::string>* names) {
    // Only `values` is emptied; `names` must arrive empty, or the two would no longer pair up by
    // index.
    values.clear();
    if (session.Execute(sql, 0, 0) != 0)
        return false;
    MYSQL_RES* result = mysql_store_result(session.Handle());
    // mysql_store_result returns null both for a statement without a result set and for a failed
    // read; either counts as failure here.
    if (result == nullptr) {
        session.Dumper.DrainResults();
        return false;
    }
    const unsigned int columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        auto column = [&](unsigned int i) {
            return i < columns && row[i] != nullptr ? std::string(row[i], lengths[i])
                                                    : std::string();
        };
        if (names != nullptr) {
            names->push_back(column(0));
            values.push_back(column(1));
        } else {
            for (unsigned int i = 0; i < columns; ++i)
                values.push_back(column(i));
            // Leaving early is fine because mysql_store_result has already fetched all rows. A
            // result without rows also returns true, with `values` empty, so callers check the
            // size.
            break;
        }
    }
    mysql_free_result(result);
    session.Dumper.DrainResults();
    return true;
}

}  // namespace

int OpenTaskHistory(CTaskRecord& task, CTaskListItem& item, std::string& path,
                    std::string& folder) {
    const std::string dataFolder = g_DataFolder.Get();
    if (task.HistoryFilePath.empty()) {
        std::string relative;
        if (const int rc = GetHistoryIndexPath(task.ID, relative); rc != 0)
            return rc;
        task.HistoryFilePath = relative;
        item.WithTask([&](CTaskRecord& t) { t.HistoryFilePath = relative; });
        UpdateTaskInFile(dataFolder + kTaskListFileName, task);
    }
    path = dataFolder + kHistoryFolderName + task.HistoryFilePath;
    // Cuts by length alone, so the stored path must end with the index file name; the slash before
    // it stays.
    folder = path.substr(0, path.size() - std::string(kHistoryIndexFileName).size());
    return 0;
}

void ReadSnapshotPosition(CMySQLSession& session, CBinlogPosition& position) {
    position = CBinlogPosition();
    std::vector<std::string> values;
    std::string file;
    std::string offset;
    // The text decides first, because a MariaDB number such as 100500 for 10.5 would pass the
    // 80200 test meant for MySQL.
    if (session.Dumper.ServerVersionText.find("MariaDB") != std::string::npos) {
        std::vector<std::string> names;
        if (!QueryRows(session, "SHOW SESSION STATUS LIKE 'binlog_snapshot%'", values, &names)) {
            return;
        }
        for (size_t i = 0; i < names.size(); ++i) {
            if (EqualsNoCase(names[i], "Binlog_snapshot_file"))
                file = values[i];
            else if (EqualsNoCase(names[i], "Binlog_snapshot_position"))
                offset = values[i];
        }
    } else {
        // MySQL 8.2 renamed the statement; 8.4 dropped the old name.
        const char* sql =
            session.Dumper.ServerVersion >= 80200 ? "SHOW BINARY LOG STATUS" : "SHOW MASTER STATUS";
        if (!QueryRows(session, sql, values, nullptr) || values.size() < 2)
            return;
        file = values[0];
        offset = values[1];
    }
    // strtoull would read "12x" as 12 and an empty text as 0, so anything but digits is refused
    // beforehand.
    if (file.empty() || offset.empty() ||
        offset.find_first_not_of("0123456789") != std::string::npos) {
        return;
    }
    position.File = file;
    position.Position = std::strtoull(offset.c_str(), nullptr, 10);
}

void StartChainHistory(CBackupHistoryRecord& history, int64_t serverTime,
                       const CBinlogPosition& snapshot) {
    history.ServerDate = serverTime;
    history.ServerLastDate = serverTime;
    int32_t hours = 0;
    GetTimeZoneHours(hours);
    history.TimeZone = hours;
    history.ServerDateLogFile = snapshot.File;
    history.ServerDateLogPosition = snapshot.Position;
    history.ServerLastDateLogFile = snapshot.File;
    history.ServerLastDateLogPosition = snapshot.Position;
}

void EndChainFragment(CBackupHistoryRecord& history, int64_t end, bool succeeded,
                      const CBinlogPosition& stop) {
    history.ServerLastDate = end;
    // File and offset change together, since an offset has a meaning only within its own file.
    if (succeeded && !stop.Empty()) {
        history.ServerLastDateLogFile = stop.File;
        history.ServerLastDateLogPosition = stop.Position;
    }
}

int CSnapshotPositionSink::OnProgress(int kind, int count) {
    if (kind == 0 && !read_) {
        // Set before the read, so a failed read is not repeated: a later announcement would give a
        // position past the snapshot.
        read_ = true;
        ReadSnapshotPosition(session_, position_);
    }
    return sink_.OnProgress(kind, count);
}
