#pragma once
// Task lists as the program prints them, for the tests of the task-list readers and writers:
// a sample task, the printed text of a list, that text changed in place, and a data folder of
// the test's own to keep them in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/TaskListFile.h"
#include "model/TaskItemList.h"
#include "model/TaskRecord.h"
#include "support/TempFolder.h"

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

// A data folder of the test's own, read with the data files' password, and an empty task list.
class TaskListFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(GetDataFilePassword(password_), 0);
        g_DataFolder.Set(temp_.Path());
        g_TaskItemList.FreeTaskItemList();
    }
    void TearDown() override { g_TaskItemList.FreeTaskItemList(); }

    // `plain` as a data file holds it: encrypted with the data files' password, or `password`.
    std::string Encrypted(const std::string& plain, const std::string& password = {}) {
        std::string cipher;
        EXPECT_EQ(EncryptDataBytes(plain, password.empty() ? password_ : password, cipher), 0);
        return cipher;
    }

    TempFolder temp_;
    std::string password_;
};

}  // namespace testsupport
