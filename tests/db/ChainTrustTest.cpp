// A restore runs a chain only when every file of it is the file that was written, in its place:
// a middle fragment cut inside a value (its closing lines kept), edited, short of one
// transaction, taken from another chain, or under another fragment's name is refused with its
// name and what is wrong with it, before anything runs on the destination (the task's own
// script included). The chain as written, and one of an earlier build without digests,
// restore; so does a chain whose files were compressed one by one, all or some.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/dump/BackupFileHeader.h"
#include "support/TaskRuns.h"
#include "support/TestArchives.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;
using roundtrip::Value;
using taskruns::kSecond;

class ChainTrust : public taskruns::TwoServerTaskTest {
  protected:
    // The incremental file task `id` of the database, into `folder` (task.sql, task_inc001.sql,
    // ...).
    CTaskRecord FileTask(int32_t id, const std::string& folder) {
        MakeTask(kTaskBackupToFiles);
        task.ID = id;
        task.BackupOptions.BackupType = kBackupIncremental;
        task.BackupFilesOptions.DataToNewPath = folder;
        task.BackupFilesOptions.CreateNewFolderStoringFiles = 0;
        return task;
    }

    void RunOnce(CTaskRecord& backup, const std::string& changes) {
        if (!changes.empty())
            Exec(source, changes);
        taskruns::NextSecond();
        ASSERT_EQ(taskruns::RunTask(backup, errors), kTaskRunSucceeded) << errors;
    }

    // A copy of the chain in `from` under data/`name`/, with `damage` done to its files there.
    std::string Variant(const std::string& from, const std::string& name,
                        const std::function<void(const std::string&)>& damage) {
        const std::string folder = data.Path() + name + "/";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const auto& file : std::filesystem::directory_iterator(from))
            std::filesystem::copy_file(file.path(), folder + file.path().filename().string());
        damage(folder);
        return folder;
    }

    // Restores the chain through `newest` into the second server, whose database holds only
    // the marker table; the task's script before the files would add to the marker.
    int Restore(const std::string& newest) {
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        Exec(target, "CREATE DATABASE " + Quoted(db));
        Exec(target, "CREATE TABLE " + Quoted(db) + ".marker (id INT)");
        Exec(target, "INSERT INTO " + Quoted(db) + ".marker VALUES (7)");
        testsupport::DrainLogQueues();
        CTaskRecord restore = taskruns::RestoreTask({newest}, kSecond);
        restore.UseSQLCmd = 1;
        restore.UseSQLCmdBegin = 1;
        restore.UseSQLCmdEnd = 0;
        restore.SQLCmdBegin = "INSERT INTO " + Quoted(db) + ".marker VALUES (8);";
        return taskruns::RunRestoreTask(restore, errors);
    }

    std::string Marker() {
        return Value(target, "SELECT GROUP_CONCAT(id ORDER BY id) FROM " + Quoted(db) + ".marker");
    }
    std::string Rows(CMySQLSession& session) {
        return Value(session, "SELECT GROUP_CONCAT(id, v ORDER BY id) FROM " + Quoted(db) + ".t");
    }

    std::string errors;
};

void Rewrite(const std::string& path, const std::function<std::string(std::string)>& change) {
    testsupport::WriteBytes(path, change(testsupport::ReadBytes(path)));
}

TEST_F(ChainTrust, ADamagedOrMisplacedMiddleFragmentIsRefusedBeforeAnythingRuns) {
    Exec(source, "CREATE TABLE " + Quoted(db) + ".t (id INT PRIMARY KEY, v VARCHAR(20))");
    Exec(source, "INSERT INTO " + Quoted(db) + ".t VALUES (1, 'full')");
    const std::string mine = data.Path() + "mine/";
    const std::string theirs = data.Path() + "theirs/";
    CTaskRecord chain = FileTask(11, mine);
    ASSERT_NO_FATAL_FAILURE(RunOnce(chain, ""));
    ASSERT_NO_FATAL_FAILURE(RunOnce(chain, "INSERT INTO " + Quoted(db) + ".t VALUES (2, 'inc1')"));
    Exec(source, "INSERT INTO " + Quoted(db) + ".t VALUES (3, 'inc2')");
    ASSERT_NO_FATAL_FAILURE(RunOnce(chain, "INSERT INTO " + Quoted(db) + ".t VALUES (4, 'inc2b')"));
    ASSERT_NO_FATAL_FAILURE(RunOnce(chain, "INSERT INTO " + Quoted(db) + ".t VALUES (5, 'inc3')"));
    // Another chain of the same task name, with files of the same names.
    CTaskRecord other = FileTask(12, theirs);
    for (int run = 0; run < 3; ++run)
        ASSERT_NO_FATAL_FAILURE(RunOnce(other, ""));
    const std::string expected = Rows(source);
    ASSERT_EQ(expected, "1full,2inc1,3inc2,4inc2b,5inc3");

    struct Case {
        const char* title;
        std::function<void(const std::string&)> damage;
        const char* refusal;
    };
    const std::string changed = "The backup file task_inc002.sql was changed after it was written";
    const std::vector<Case> cases = {
        {"cut inside a value, its closing lines kept",
         [](const std::string& folder) {
             Rewrite(folder + "task_inc002.sql", [](std::string text) {
                 const size_t value = text.find("'inc2'");
                 const size_t end = text.rfind(std::string(kLogEndPrefix));
                 EXPECT_NE(value, std::string::npos);
                 EXPECT_NE(end, std::string::npos);
                 return text.substr(0, value + 3) + "\r\n" + text.substr(end);
             });
         },
         changed.c_str()},
        {"a value edited",
         [](const std::string& folder) {
             Rewrite(folder + "task_inc002.sql", [](std::string text) {
                 const size_t value = text.find("'inc2'");
                 EXPECT_NE(value, std::string::npos);
                 return text.replace(value, 6, "'EVL2'");
             });
         },
         changed.c_str()},
        {"one transaction removed",
         [](const std::string& folder) {
             Rewrite(folder + "task_inc002.sql", [](std::string text) {
                 const size_t value = text.find("'inc2b'");
                 const size_t start = text.rfind("START TRANSACTION", value);
                 const size_t commit = text.find("COMMIT", value);
                 EXPECT_NE(start, std::string::npos);
                 EXPECT_NE(commit, std::string::npos);
                 const size_t lineEnd = text.find('\n', commit);
                 return text.erase(start, lineEnd + 1 - start);
             });
         },
         changed.c_str()},
        {"a fragment of another chain in its place",
         [&](const std::string& folder) {
             std::filesystem::copy_file(theirs + "task_inc002.sql", folder + "task_inc002.sql",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         "The backup file task_inc003.sql does not continue the backup file task_inc002.sql: "
         "it belongs to another backup chain."},
        {"two fragments under each other's names",
         [](const std::string& folder) {
             std::filesystem::rename(folder + "task_inc001.sql", folder + "swap");
             std::filesystem::rename(folder + "task_inc002.sql", folder + "task_inc001.sql");
             std::filesystem::rename(folder + "swap", folder + "task_inc002.sql");
         },
         "The backup file task_inc003.sql does not continue the backup file task_inc002.sql: it "
         "follows the backup of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string folder = Variant(mine, "case", c.damage);
        EXPECT_EQ(Restore(folder + "task_inc003.sql"), kTaskRunFailed);
        EXPECT_THAT(errors, ::testing::HasSubstr(c.refusal));
        EXPECT_THAT(errors, ::testing::Not(::testing::HasSubstr("lacks")));
        EXPECT_EQ(Marker(), "7");
    }

    // The chain as written restores; so does one of an earlier build, whose files carry no
    // digest.
    EXPECT_EQ(Restore(mine + "task_inc003.sql"), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Rows(target), expected);
    const std::string older = Variant(mine, "older", [](const std::string& folder) {
        for (const auto& file : std::filesystem::directory_iterator(folder)) {
            Rewrite(file.path().string(), [](std::string text) {
                const size_t line = text.find(std::string(kContentDigestPrefix));
                EXPECT_NE(line, std::string::npos);
                return text.erase(line, text.find('\n', line) + 1 - line);
            });
        }
    });
    EXPECT_EQ(Restore(older + "task_inc003.sql"), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Rows(target), expected);
}

// Each file compressed on its own (as log rotation leaves them), all or some, given whole or
// found in the folder: the chain restores as its plain files do.
TEST_F(ChainTrust, AChainCompressedFileByFileRestores) {
    Exec(source, "CREATE TABLE " + Quoted(db) + ".t (id INT PRIMARY KEY, v VARCHAR(20))");
    Exec(source, "INSERT INTO " + Quoted(db) + ".t VALUES (1, 'full')");
    const std::string plain = data.Path() + "plain/";
    CTaskRecord chain = FileTask(11, plain);
    ASSERT_NO_FATAL_FAILURE(RunOnce(chain, ""));
    ASSERT_NO_FATAL_FAILURE(RunOnce(chain, "INSERT INTO " + Quoted(db) + ".t VALUES (2, 'inc1')"));
    ASSERT_NO_FATAL_FAILURE(RunOnce(chain, "INSERT INTO " + Quoted(db) + ".t VALUES (3, 'inc2')"));
    const std::string expected = Rows(source);
    const std::vector<std::string> names = {"task.sql", "task_inc001.sql", "task_inc002.sql"};

    // How each file of the chain is kept: plain, "x.sql.gz" or "x.zip".
    enum class Kept { kPlain, kGz, kZip };
    auto keep = [&](const std::string& folder, size_t i, Kept how) {
        const std::string path = folder + names[i];
        if (how == Kept::kPlain)
            return path;
        const std::string bytes = testsupport::ReadBytes(path);
        std::filesystem::remove(path);
        if (how == Kept::kGz) {
            testsupport::WriteBytes(path + ".gz", testsupport::GzipBytes(bytes));
            return path + ".gz";
        }
        const std::string zip = path.substr(0, path.size() - 4) + ".zip";
        EXPECT_TRUE(testsupport::WriteZip(zip, {testsupport::FileItem(names[i], bytes)}));
        return zip;
    };
    struct Case {
        const char* title;
        std::vector<Kept> kept;  // of each file, oldest first
        bool allGiven;           // every file given, newest first; else the newest alone
    };
    const std::vector<Case> cases = {
        {"every file gzipped, all given", {Kept::kGz, Kept::kGz, Kept::kGz}, true},
        {"every file gzipped, the newest given", {Kept::kGz, Kept::kGz, Kept::kGz}, false},
        {"only the newest gzipped", {Kept::kPlain, Kept::kPlain, Kept::kGz}, false},
        {"the older files gzipped", {Kept::kGz, Kept::kGz, Kept::kPlain}, false},
        {"zipped and gzipped, all given", {Kept::kZip, Kept::kGz, Kept::kZip}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<std::string> given;
        const std::string folder = Variant(plain, "kept", [&](const std::string& at) {
            for (size_t i = 0; i < names.size(); ++i)
                given.insert(given.begin(), keep(at, i, c.kept[i]));
        });
        if (!c.allGiven)
            given.resize(1);
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        CTaskRecord restore = taskruns::RestoreTask(given, kSecond);
        EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunSucceeded) << errors;
        EXPECT_EQ(Rows(target), expected);
    }
}

// A chain begun while the database holds no table yet: its full backup holds the database
// alone and the run succeeds; the chain, with the table its fragment creates, restores.
TEST_F(ChainTrust, AChainBegunOnADatabaseWithoutTablesRestores) {
    const std::string folder = data.Path() + "empty/";
    CTaskRecord chain = FileTask(11, folder);
    ASSERT_NO_FATAL_FAILURE(RunOnce(chain, ""));
    EXPECT_EQ(errors, "");
    ASSERT_TRUE(std::filesystem::exists(folder + "task.sql"));
    Exec(source, "CREATE TABLE " + Quoted(db) + ".t (id INT PRIMARY KEY, v VARCHAR(20))");
    ASSERT_NO_FATAL_FAILURE(RunOnce(chain, "INSERT INTO " + Quoted(db) + ".t VALUES (1, 'inc1')"));
    target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
    CTaskRecord restore = taskruns::RestoreTask({folder + "task_inc001.sql"}, kSecond);
    EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Rows(target), "1inc1");
}

}  // namespace
