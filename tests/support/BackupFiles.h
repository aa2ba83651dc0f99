#pragma once
// Backup files made by the tests: the file writer's own header around a body of the test's
// choice (hand-written SQL, a mariadb-dump output, or what the engine sends to the writer), so
// that restores and backup-file sets chain them as they chain what a backup run wrote.
#include <cstdint>
#include <string>

#include "model/TaskItemList.h"
#include "tasks/sinks/BackupToFileSink.h"

namespace testsupport {

// What a backup file's header says of it.
struct BackupFileSpec {
    std::string name;            // the file's name in its folder
    int32_t kind = 0;            // 0 full backup, 1 incremental, 2 differential fragment
    int64_t timeCode = 0;        // the backup's time
    std::string behindFile;      // a fragment: the file it follows
    int64_t behindTimeCode = 0;  // a fragment: that backup's time
};

// A backup file being written: Open, then hand SQL to Sink() (or let the engine do it), Close.
class BackupFileWriter {
  public:
    explicit BackupFileWriter(const BackupFileSpec& spec)
        : item_(Task()), sink_(&item_, &record_, &errors_) {
        sink_.TimeCode = spec.timeCode;
        sink_.BackupType = spec.kind;
        if (spec.kind != 0)
            sink_.SetBehind(spec.behindFile, spec.behindTimeCode);
        name_ = spec.name;
    }
    bool Open(const std::string& folder) {
        return sink_.OpenBackupFile(folder, name_, "10.11.0-MariaDB", 1) == 1;
    }
    CBackupToFileCallBack& Sink() { return sink_; }
    // Closes the file and puts it in place under its name.
    bool Close() {
        std::string refused;
        return sink_.CloseBackupFile() == 1 && sink_.CommitWrittenFiles(refused) == 0;
    }
    // The error lines the writer logged.
    const std::string& Errors() const { return errors_; }

  private:
    static CTaskRecord Task() {
        CTaskRecord t;
        t.Name = "fixture";
        t.SourceServer.Host = "127.0.0.1";
        // Fragments keep only the task's selection: this one takes every database.
        t.BackupOptions.BackupNewDatabases = 1;
        return t;
    }
    CTaskListItem item_;
    CLogRecord record_;
    std::string errors_;
    std::string name_;
    CBackupToFileCallBack sink_;
};

// Writes folder + spec.name: the header, then `body` as it stands. False on any failure.
inline bool WriteBackupFile(const std::string& folder, const BackupFileSpec& spec,
                            const std::string& body) {
    BackupFileWriter writer(spec);
    return writer.Open(folder) && writer.Sink().OnSqlText(body) == 1 && writer.Close();
}

}  // namespace testsupport
