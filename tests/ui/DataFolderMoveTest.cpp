// Moving the data folder when the user changes who the program works for: nothing to do in
// place, every file and task folder copied, and a move that fails leaves every folder as it was.
#include <QTest>
#include <filesystem>

#include "app/frame/DataFolderMove.h"
#include "app/startup/DataFolderLock.h"
#include "datafiles/DataFolder.h"
#include "platform/RoleLock.h"
#include "support/AppTestFolders.h"
#include "support/UiTest.h"

using apptest::AppTestFolders;
using apptest::Exists;
using apptest::ReadBytes;
using apptest::WriteBytes;

namespace {

// The data folder as the program leaves it: data files, an error file, a task's run logs and
// its history, and a scratch file.
const std::vector<std::pair<std::string, std::string>> kDataTree = {
    {"options.dat", "options"},
    {"tasks.tsk", "tasks"},
    {"connections.dat", "connections"},
    {"Logs/errors.rpt", "errors"},
    {"Logs/Task7/logs.index", "index"},
    {"Logs/Task7/7-2024-1-5-13-45-10.log", "run log"},
    {"History/Task7/history.index", "history"},
};

// Gives MoveDataFolder the test's own temporary folders, in the order documents, shared, program,
// so a move stays within them.
CBaseFolders BaseOf(const AppTestFolders& folders) {
    return {folders.Documents(), folders.Shared(), folders.Program()};
}

// Every file below `folder` with its content, by relative path.
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> tree;
    // With the error code, a folder that does not exist gives an end iterator instead of an
    // exception, so its tree is an empty map.
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        // Folders leave no entry of their own, so an empty folder does not show in the map and
        // needs a separate check.
        if (entry.is_regular_file())
            tree[std::filesystem::relative(entry.path(), folder).string()] =
                ReadBytes(entry.path().string());
    }
    return tree;
}

}  // namespace

// Each test builds its own folders and points the global g_DataFolder at its documents data folder
// before the move, since the value left by an earlier test names another test's folder. An empty
// string from MoveDataFolder stands both for nothing to move and for a failed move, so the tests
// also check the folders, the work-for file or the locks.
class DataFolderMoveTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { apptest::UseTestPassword(); }

    void sameFolderChangesNothing() {
        AppTestFolders folders;
        const std::string data = folders.DocumentsDataFolder();
        QVERIFY(WriteBytes(data + "options.dat", "options"));
        g_DataFolder.Set(data);
        CDataFolderLock lock;
        QCOMPARE(lock.Take(data), int(kRoleTaken));
        // The data already lies in the documents folder and role 0 asks for it again. The empty
        // result alone would also fit a failure, so the checks below show that no work-for file
        // and no shared folder were made.
        QCOMPARE(MoveDataFolder(0, BaseOf(folders), lock), std::string());
        QCOMPARE(g_DataFolder.Get(), data);
        QVERIFY(!Exists(folders.WorkForPath()));
        QVERIFY(!Exists(folders.SharedDataFolder()));
    }

    void moveCopiesEveryTaskFolder_data() {
        QTest::addColumn<bool>("targetHoldsData");
        QTest::newRow("a target with data of its own is set aside") << true;
        QTest::newRow("a target with only the work-for file takes the data beside it") << false;
    }
    void moveCopiesEveryTaskFolder() {
        QFETCH(bool, targetHoldsData);
        AppTestFolders folders;
        const std::string data = folders.DocumentsDataFolder();
        for (const auto& [name, bytes] : kDataTree)
            QVERIFY(WriteBytes(data + name, bytes));
        // Kept out of kDataTree on purpose: the expected tree is built from that list, so a
        // scratch file copied to the target would make the comparison fail.
        QVERIFY(WriteBytes(data + "Temp/scratch", "scratch"));
        const std::string target = folders.SharedDataFolder();
        // This file lies in the shared data folder, so the target folder exists before the move in
        // both rows, even when it holds no data.
        QVERIFY(WriteBytes(folders.WorkForPath(), "0"));
        if (targetHoldsData)
            QVERIFY(WriteBytes(target + "tasks.tsk", "an older list"));
        g_DataFolder.Set(data);
        CDataFolderLock lock;
        QCOMPARE(lock.Take(data), int(kRoleTaken));

        QCOMPARE(MoveDataFolder(1, BaseOf(folders), lock), target);
        QCOMPARE(g_DataFolder.Get(), target);
        QCOMPARE(ReadBytes(folders.WorkForPath()), std::string("1"));
        std::map<std::string, std::string> moved = Tree(target);
        // The lock file is there because the program's lock moved to the target. It is no copied
        // data, so it leaves the comparison.
        moved.erase(kDataFolderLockName);
        moved.erase("WorkFor.dat");  // the shared folder is also the settings folder
        std::map<std::string, std::string> expected(kDataTree.begin(), kDataTree.end());
        QVERIFY(moved == expected);
        // The map lists files only, so the Temp folder, which arrives without its scratch file, is
        // checked by itself.
        QVERIFY(Exists(target + "Temp"));
        // The old folder stays whole; the older target is set aside, not lost.
        QVERIFY(Exists(data + "Temp/scratch"));
        QCOMPARE(ReadBytes(data + "Logs/Task7/logs.index"), std::string("index"));
        QStringList beside;
        for (const auto& entry :
             std::filesystem::directory_iterator(folders.Shared() + "/Quennex/MySQL"))
            beside << QString::fromStdString(entry.path().filename().string());
        // The target itself is one entry. A target with data adds the folder it was set aside as,
        // which makes two.
        QCOMPARE(beside.size(), targetHoldsData ? 2 : 1);
        if (targetHoldsData) {
            // With the target's own name removed, the one entry left of the two is the folder set
            // aside, so index 0 is valid.
            beside.removeAll(QStringLiteral("Pellarim"));
            QVERIFY(beside[0].startsWith(QStringLiteral("Pellarim.replaced-")));
            QCOMPARE(ReadBytes(folders.Shared() + "/Quennex/MySQL/" + beside[0].toStdString() +
                               "/tasks.tsk"),
                     std::string("an older list"));
        }
        // The program's lock moved with it.
        CRoleLock other;
        // The new folder must be locked and the old one free again: a lock left on the old folder
        // would give kRoleHeld in the second check.
        QCOMPARE(other.TryTake(target + kDataFolderLockName), int(kRoleHeld));
        QCOMPARE(other.TryTake(data + kDataFolderLockName), int(kRoleTaken));
    }

    void failedCopyLeavesEveryFolderAsItWas() {
        AppTestFolders folders;
        const std::string data = folders.DocumentsDataFolder();
        for (const auto& [name, bytes] : kDataTree)
            QVERIFY(WriteBytes(data + name, bytes));
        // A run log that cannot be copied: a folder where a file was expected... as the copy
        // meets something it cannot read.
        std::filesystem::remove(data + "connections.dat");
        // The plain file had to go first, because create_directories cannot make a folder where a
        // file has that name.
        std::filesystem::create_directories(data + "connections.dat");
        const std::string target = folders.SharedDataFolder();
        // Differs from the source's "tasks", so a file overwritten by a partly done move would
        // show in the comparison of the trees.
        QVERIFY(WriteBytes(target + "tasks.tsk", "the target's own"));
        QVERIFY(WriteBytes(folders.WorkForPath(), "0"));
        const auto targetBefore = Tree(target);
        g_DataFolder.Set(data);
        CDataFolderLock lock;
        QCOMPARE(lock.Take(data), int(kRoleTaken));

        QCOMPARE(MoveDataFolder(1, BaseOf(folders), lock), std::string());
        QCOMPARE(g_DataFolder.Get(), data);
        QVERIFY(Tree(target) == targetBefore);
        QCOMPARE(ReadBytes(folders.WorkForPath()), std::string("0"));
        int entries = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(folders.Shared() + "/Quennex/MySQL"))
            ++entries;
        QCOMPARE(entries, 1);  // no half-made copy beside it
        CRoleLock other;
        // After the failed move the program still holds the lock of the folder it goes on using.
        QCOMPARE(other.TryTake(data + kDataFolderLockName), int(kRoleHeld));
    }

    void targetInUseByAnotherCopyIsNotTaken() {
        AppTestFolders folders;
        const std::string data = folders.DocumentsDataFolder();
        QVERIFY(WriteBytes(data + "options.dat", "options"));
        const std::string target = folders.SharedDataFolder();
        QVERIFY(WriteBytes(target + "options.dat", "theirs"));
        CRoleLock otherCopy;
        // Held before the move starts and until the test ends, as a second running program would
        // hold it.
        QCOMPARE(otherCopy.TryTake(target + kDataFolderLockName), int(kRoleTaken));
        g_DataFolder.Set(data);
        CDataFolderLock lock;
        QCOMPARE(MoveDataFolder(1, BaseOf(folders), lock), std::string());
        QCOMPARE(ReadBytes(target + "options.dat"), std::string("theirs"));
    }
};

BRISKLYN_UI_TEST(DataFolderMoveTest);
#include "DataFolderMoveTest.moc"
