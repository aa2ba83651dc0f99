#include <gtest/gtest.h>

#include "datafiles/ConnectionsFile.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/OptionsFile.h"
#include "datafiles/TaskListFile.h"
#include "model/SavedConnections.h"
#include "support/TempFolder.h"

using testsupport::TempFolder;

TEST(DefaultDataFiles, WrittenFilesLoadAsAnEmptyStart) {
    TempFolder temp;
    const std::string folder = temp / "defaults";
    ASSERT_EQ(WriteDefaultDataFiles(folder), 0);

    CSystemOptions changed;
    changed.Key = 1;
    g_SystemOptions.Assign(changed);
    ASSERT_EQ(LoadOptions(folder + "/" + kOptionsFileName), 0);
    EXPECT_EQ(g_SystemOptions.Snapshot(), CSystemOptions());

    std::vector<CTaskRecord> tasks(1);
    ASSERT_EQ(LoadTaskList(folder + "/" + kTaskListFileName, tasks), 0);
    EXPECT_TRUE(tasks.empty());

    g_SavedConnections.Clear();
    const std::string connections = folder + "/" + kConnectionsFileName;
    ASSERT_EQ(LoadConnections(connections), 0);
    EXPECT_EQ(g_SavedConnections.Size(), 0u);
    EXPECT_EQ(ReadCountValue("Connections", "LastOrder", connections), -1);
}
