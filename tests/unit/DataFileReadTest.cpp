// The files of the tasks' folders (run logs, run-log indexes, backup histories) are no longer
// looked at when a command starts: each is held to the data folder's rule when it is opened to
// be read. Whichever reader or writer meets a file that another user could have written, none
// of its bytes is taken and it is left as it is, and the refusal is said in the words of the
// data folder's check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/CountedFileStream.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFileRead.h"
#include "datafiles/DataFolder.h"
#include "datafiles/PrintedElementReader.h"
#include "datafiles/RunLogFiles.h"
#include "support/OtherUsers.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::TempFolder;

using testsupport::kNobody;
using testsupport::kSomeoneElse;

class DataFileRead : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(GetDataFilePassword(password_), 0);
        g_DataFolder.Set(data_);
        fs::create_directories(data_ + "Logs/t/");
        fs::create_directories(data_ + "History/t/");
        ASSERT_GT(AppendLogIndex("t/7.log", "100", index_), 0);
        CDataDocument log;
        ASSERT_EQ(log.LoadBytes("<Log_File><Count><Total>1</Total></Count><Log0><Time>5</Time>"
                                "<Type>0</Type><Info>hi</Info></Log0></Log_File>",
                                "", ""),
                  0);
        ASSERT_EQ(log.SaveFile(runLog_, password_), 0);
        chain_.Date = 1700000000;
        chain_.FileList = {"/b/full.sql"};
        ASSERT_EQ(AppendHistory(chain_, data_ + "History/t/", history_), 0);
    }
    void TearDown() override { g_DataFolder.Set(""); }

    TempFolder temp_;
    const std::string data_ = temp_ / "data/";
    const std::string index_ = data_ + "Logs/t/logs.index";
    const std::string runLog_ = data_ + "Logs/t/7.log";
    const std::string history_ = data_ + "History/t/history.index";
    std::string password_;
    CBackupHistoryRecord chain_;
};

struct Reader {
    const char* what;
    std::string path;
    std::function<bool()> read;  // true when the file's content was taken
};

std::vector<Reader> Readers(const std::string& index, const std::string& runLog,
                            const std::string& history, const std::string& password,
                            const CBackupHistoryRecord& chain) {
    return {
        {"the run-log index's count", index, [=] { return ReadCountTotal(index, "Index") == 1; }},
        {"the run-log index as a stream", index,
         [=] {
             int total = 0;
             int64_t elements = 0;
             return ScanCountedFile(index, {"Index", "Log_File"}, nullptr, total, elements) ==
                    CountedStream::kDone;
         }},
        {"the run-log index, added to", index,
         [=] { return AppendLogIndex("t/8.log", "200", index) > 0; }},
        {"a run log", runLog,
         [] {
             std::vector<CLogRecord> records;
             return LoadRunLog(records, "t/7.log") == 0 && records.size() == 1;
         }},
        {"a run log, added to", runLog,
         [] {
             CLogRecord record;
             record.LogInformation = "more";
             return AppendRunLogRecords({record}, "t/7.log") == 0;
         }},
        {"the backup history's newest chain", history,
         [=] {
             CBackupHistoryRecord last;
             return ReadLastHistory(history, last) == 0 && last.Date == chain.Date;
         }},
        {"the backup history, whole", history,
         [=] {
             std::vector<CBackupHistoryRecord> chains;
             return LoadHistory(history, chains) == 0 && !chains.empty();
         }},
        {"the backup history, its newest chain replaced", history,
         [=] {
             const std::string folder = history.substr(0, history.rfind('/') + 1);
             return ReplaceLastHistory(chain, folder, history) == 0;
         }},
        {"a data document", history,
         [=] {
             CDataDocument doc;
             return doc.LoadFile(history, password, "BackupHistory") == 0;
         }},
        {"the printed-element reader", history,
         [=] {
             CPrintedElementReader reader;
             CPrintedElement element;
             return reader.Open(history, password) &&
                    reader.Next(element) == CPrintedElementReader::Step::kElement;
         }},
    };
}

// Another user's file, or one others may write, is refused by every reader and writer when it
// is opened, and left as it was; the same file as its owner's alone is read and written.
TEST_F(DataFileRead, AFileOthersCouldHaveWrittenIsRefusedByEveryReader) {
    struct State {
        const char* what;
        mode_t mode;
        uid_t owner;
        std::string problem;  // after "the data file PATH "
    };
    std::vector<State> states = {
        {"open to others", 0666, ::geteuid(),
         "may be written by other users (every user); only its owner may write in it (chmod "
         "600)"},
        {"open to its group", 0620, ::geteuid(),
         "may be written by other users (the members of the group " +
             std::to_string(testsupport::SharedGroupOfTest()) +
             "); only its owner may write in it (chmod 600)"},
    };
    if (::geteuid() == 0)
        states.push_back({"another user's", 0600, kNobody, "belongs to another user"});
    for (const Reader& reader : Readers(index_, runLog_, history_, password_, chain_)) {
        SCOPED_TRACE(reader.what);
        for (const State& state : states) {
            SCOPED_TRACE(state.what);
            ASSERT_EQ(::chmod(reader.path.c_str(), state.mode), 0);
            if (::geteuid() == 0) {
                // A group others share: a group of its owner alone would count as its owner.
                ASSERT_EQ(
                    ::chown(reader.path.c_str(), state.owner,
                            state.owner == 0 ? testsupport::SharedGroupOfTest() : state.owner),
                    0);
            }
            const std::string before = ReadBytes(reader.path);
            EXPECT_FALSE(reader.read());
            EXPECT_EQ(ReadBytes(reader.path), before);
            const std::string problem = "the data file " + reader.path + " " + state.problem;
            EXPECT_EQ(DataFileReadRefusal(reader.path), problem);
            EXPECT_EQ(DataFileLoadProblem(reader.path), problem);
        }
        ASSERT_EQ(::chmod(reader.path.c_str(), 0600), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(reader.path.c_str(), 0, 0), 0);
        }
        EXPECT_TRUE(reader.read());
        EXPECT_EQ(DataFileReadRefusal(reader.path), "");
    }
}

// The rule is the data folder's: a file elsewhere (an exported file, a fixture) is read as
// before; and root reads no file of another user in any data folder, the one of the folder
// shared by all users included.
TEST_F(DataFileRead, TheRuleIsTheDataFolders) {
    const std::string elsewhere = temp_ / "elsewhere.index";
    fs::copy_file(history_, elsewhere);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0666), 0);
    CBackupHistoryRecord last;
    EXPECT_EQ(ReadLastHistory(elsewhere, last), 0);
    EXPECT_EQ(DataFileReadRefusal(elsewhere), "");

    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the data folder to another user";
    setenv("BRISKLYN_SHARED_DIR", (temp_ / "shared").c_str(), 1);
    const std::string shared = temp_ / "shared/Quennex/MySQL/Pellarim/";
    fs::create_directories(shared);
    fs::copy_file(history_, shared + "history.index");
    for (const std::string& path : {shared, shared + "history.index"})
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    g_DataFolder.Set(shared);
    EXPECT_NE(ReadLastHistory(shared + "history.index", last), 0);
    EXPECT_EQ(DataFileReadRefusal(shared + "history.index"),
              "the data file " + shared + "history.index belongs to another user");
    unsetenv("BRISKLYN_SHARED_DIR");
}

// No link below the data folder is followed: a data file, or a folder on the way to it, that
// is a link to one elsewhere is refused by every reader, and what it points at is left as it
// was.
TEST_F(DataFileRead, ALinkIsNeverFollowed) {
    const std::string elsewhere = temp_ / "elsewhere/";
    fs::create_directories(elsewhere);
    for (const Reader& reader : Readers(index_, runLog_, history_, password_, chain_)) {
        SCOPED_TRACE(reader.what);
        for (const bool folder : {false, true}) {
            const std::string path =
                folder ? reader.path.substr(0, reader.path.rfind('/')) : reader.path;
            const std::string moved = elsewhere + (folder ? "folder" : "file");
            fs::rename(path, moved);
            ASSERT_EQ(::symlink(moved.c_str(), path.c_str()), 0);
            const std::string before = ReadBytes(reader.path);
            EXPECT_FALSE(reader.read());
            EXPECT_EQ(ReadBytes(reader.path), before);
            if (!folder) {
                EXPECT_EQ(DataFileReadRefusal(reader.path),
                          "the path " + reader.path +
                              " is a symbolic link, and no link is followed there (remove it)");
            }
            fs::remove(path);
            fs::rename(moved, path);
        }
        EXPECT_TRUE(reader.read());
    }
}

// A file of the user's own that others may read (older builds wrote them under the umask) is
// made its owner's alone by the reader that meets it, which reads it; the data folder notes it
// once, for the run's log or the window to say.
TEST_F(DataFileRead, AFileOthersMayReadIsMadeItsOwnersAloneAndSaidOnce) {
    for (const Reader& reader : Readers(index_, runLog_, history_, password_, chain_)) {
        SCOPED_TRACE(reader.what);
        g_DataFolder.TakeMendedFiles();
        ASSERT_EQ(::chmod(reader.path.c_str(), 0644), 0);
        EXPECT_TRUE(reader.read());
        struct stat st {};
        ASSERT_EQ(::stat(reader.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(g_DataFolder.TakeMendedFiles(),
                  std::vector<std::string>{"The data file " + reader.path +
                                           " could be read by other users; it is now readable by "
                                           "its owner alone."});
    }
}

}  // namespace
