#pragma once
// Task lists as the program prints them, for the tests of the task-list readers and writers:
// a sample task, the printed text of a list, and that text changed in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafiles/DataDocument.h"
#include "datafiles/TaskListFile.h"
#include "model/TaskRecord.h"

namespace testsupport {

// A backup task with texts the printer escapes (line ends, a tab, markup, quotes) and one
// database of `tables` tables.
inline CTaskRecord SampleTask(int32_t id, const std::string& name, int tables = 0) {
    CTaskRecord t;
    t.ID = id;
    t.Name = name;
    t.Type = kTaskBackupToFiles;
    t.LastRunTime = 1000 + id;
    t.Comments = "two\r\nlines\nand a tab\there";
    t.SQLCmdBegin = "SELECT '<a> & \"b\" ''c''';\r\nSELECT 2;";
    CDatabaseItem database;
    database.Name = "many";
    for (int i = 0; i < tables; ++i) {
        CDatabaseObjectItem table;
        table.Name = "t" + std::to_string(i);
        database.arrTableList.push_back(table);
    }
    t.BackupOptions.arrDatabase.push_back(database);
    return t;
}

// The plain text of a task list holding `tasks`, as the program prints it.
inline std::string PrintedList(const std::vector<CTaskRecord>& tasks) {
    CDataDocument doc;
    EXPECT_EQ(WriteTaskListDocument(tasks, doc), 0);
    std::string xml;
    doc.GetXml(xml);
    return xml;
}

// `text` with `count` (all when 0) appearances of `from` replaced.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to,
                            int count = 1) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    for (int n = 0; at != std::string::npos && (count == 0 || n < count); ++n) {
        text.replace(at, from.size(), to);
        at = text.find(from, at + to.size());
    }
    return text;
}

}  // namespace testsupport
