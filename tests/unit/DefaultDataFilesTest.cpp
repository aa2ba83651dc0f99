#include "datafiles/DefaultDataFiles.h"

#include <gtest/gtest.h>

#include "datafiles/ConnectionsFile.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/OptionsFile.h"
#include "datafiles/TaskListFile.h"
#include "model/SavedConnections.h"
#include "support/TempFolder.h"

using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

// The three files of `folder` load as a new start: default options, no task, no connection.
void ExpectAnEmptyStart(const std::string& folder) {
    CSystemOptions changed;
    changed.Key = 1;
    g_SystemOptions.Assign(changed);
    ASSERT_EQ(LoadOptions(folder + kOptionsFileName), 0);
    EXPECT_EQ(g_SystemOptions.Snapshot(), CSystemOptions());

    std::vector<CTaskRecord> tasks(1);
    ASSERT_EQ(LoadTaskList(folder + kTaskListFileName, tasks), 0);
    EXPECT_TRUE(tasks.empty());

    g_SavedConnections.Clear();
    const std::string connections = folder + kConnectionsFileName;
    ASSERT_EQ(LoadConnections(connections), 0);
    EXPECT_EQ(g_SavedConnections.Size(), 0u);
    EXPECT_EQ(ReadCountValue("Connections", "LastOrder", connections), -1);
}

std::string Password() {
    std::string password;
    GetDataFilePassword(password);
    return password;
}

}  // namespace

TEST(DefaultDataFiles, WrittenFilesLoadAsAnEmptyStart) {
    TempFolder temp;
    g_DataFolder.Set("/elsewhere/");
    ASSERT_EQ(WriteDefaultDataFiles(temp / "defaults"), 0);
    EXPECT_EQ(g_DataFolder.Get(), "/elsewhere/");  // the running program's folder stays
    ExpectAnEmptyStart(temp / "defaults/");
}

// Whichever process meets a new data folder first, the files it makes are the same: the
// program folder's copy where it reads as a file of its kind, else the default document.
TEST(DefaultDataFiles, ANewFolderGetsEveryFileFromTheProgramFolderOrItsDefault) {
    TempFolder temp;
    const std::string data = temp / "data/";
    const std::string program = temp / "program/";
    std::filesystem::create_directories(data);
    std::string failed = "not cleared";
    ASSERT_EQ(CopyDefaultDataFiles(data, "", failed), 0);
    EXPECT_EQ(failed, "");
    ExpectAnEmptyStart(data);

    // An installed connections file with one connection is copied; an installed options file
    // under another password is not (it could never be read here).
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    ASSERT_EQ(WriteDefaultDataFiles(program), 0);
    std::vector<CConnectionRecord> installed(1);
    installed[0].Name = "installed";
    CDataDocument doc;
    ASSERT_EQ(WriteConnectionsDocument(installed, doc), 0);
    ASSERT_EQ(doc.SaveFile(program + kConnectionsFileName, Password()), 0);
    ASSERT_EQ(WriteOptionsDocument(CSystemOptions(), doc), 0);
    ASSERT_EQ(doc.SaveFile(program + kOptionsFileName, Password() + "x"), 0);
    ASSERT_EQ(CopyDefaultDataFiles(data, program, failed), 0);
    EXPECT_EQ(ReadBytes(data + kConnectionsFileName), ReadBytes(program + kConnectionsFileName));
    EXPECT_EQ(ReadBytes(data + kTaskListFileName), ReadBytes(program + kTaskListFileName));
    EXPECT_EQ(LoadOptions(data + kOptionsFileName), 0);
}

// A file that is there stays byte for byte, also one that cannot be read (damaged, or under
// another password); only the missing ones are made. A folder that cannot hold them is named.
TEST(DefaultDataFiles, FilesThatAreThereAreNeverReplaced) {
    TempFolder temp;
    const std::string data = temp / "data/";
    std::filesystem::create_directories(data);
    WriteBytes(data + kOptionsFileName, "damaged");
    WriteBytes(data + kConnectionsFileName, "");
    std::string failed;
    ASSERT_EQ(CopyDefaultDataFiles(data, "", failed), 0);
    EXPECT_EQ(ReadBytes(data + kOptionsFileName), "damaged");
    EXPECT_EQ(ReadBytes(data + kConnectionsFileName), "");
    std::vector<CTaskRecord> tasks;
    EXPECT_EQ(LoadTaskList(data + kTaskListFileName, tasks), 0);

    EXPECT_EQ(CopyDefaultDataFiles(temp / "missing", "", failed), -1);
    EXPECT_EQ(failed, temp / ("missing/" + std::string(kOptionsFileName)));
}
