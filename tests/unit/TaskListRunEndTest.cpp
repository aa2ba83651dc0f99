/*
 * Checks that storing a run's end time and result in one task of an encrypted task list gives the
 * same bytes whichever writer does it. LoadingWriter works out the expected bytes by changing the
 * document tree in memory. Each case then hands the same input to StreamLastRun, which either
 * rewrites the file or declines it, and to SaveLastRun, whose outcome has to match the tree's. A
 * writer may replace the file, so the input is written afresh before each call. A second test cuts
 * the write with a file-size limit.
 */
#include "datafiles/TaskListRunEnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/TaskListFile.h"
#include "model/TaskItemList.h"
#include "support/FileSizeLimit.h"
#include "support/PrintedTaskLists.h"
#include "support/TempFolder.h"

using testsupport::FileSizeLimit;
using testsupport::FilesLeftIn;
using testsupport::PrintedList;
using testsupport::ReadBytes;
using testsupport::Replaced;
using testsupport::SampleTask;
using testsupport::TempFolder;
using testsupport::WriteBytes;
using namespace std::string_literals;

namespace {

// What the loading writer makes of the file: its result, and the bytes it leaves.
std::pair<int, std::string> LoadingWriter(const std::string& path, const std::string& password,
                                          int32_t taskId, int64_t time, int32_t result) {
    CDataDocument doc;
    // A file that does not load, has no usable root or lacks the task gives -1 together with the
    // bytes already on disk, because a failed store has to leave the file as it was.
    if (doc.LoadFile(path, password, "TaskLists") != 0 || doc.GoRoot(true) != 0 ||
        doc.GoPath("Task" + std::to_string(taskId)) != 0) {
        return {-1, ReadBytes(path)};
    }
    // The group may be missing from the task, as in the case "no RunTime group", so the path is
    // created before the keys are set in it.
    doc.GoPathCreate(kRunTimeGroup);
    SetRunEndKeys(doc, time, result);
    std::string bytes;
    // The result is encoded into memory and the file at `path` is not written. The check is an
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(doc.EncodeBytes(password, bytes), 0);
    return {0, bytes};
}

class TaskListRunEndTest : public testsupport::TaskListFolderTest {
  protected:
    // Names in the folder besides the given ones: what a writer left.
    std::vector<std::string> Leftovers(const std::set<std::string>& made) {
        // Callers name the files they made and also the lock file, which may stay behind; whatever
        // else is found, such as a temporary file, makes the returned list non-empty.
        return FilesLeftIn(temp_.Path(), made);
    }
};

}  // namespace

// Whatever form the file has, storing a run's end leaves the bytes (and the result) that
// loading, changing and saving the tree gives; files exactly as printed take the stream, every
// other form the loading writer.
TEST_F(TaskListRunEndTest, EveryFormEndsAsTheLoadingWriterLeavesIt) {
    // Task 5 stands between two others, so a change that spills over its edges shows in the bytes.
    // The names hold markup characters, non-ASCII letters, a control byte and a byte that is not
    // UTF-8, which a rewrite has to carry through unchanged.
    const std::vector<CTaskRecord> three = {SampleTask(3, "first"),
                                            SampleTask(5, "Zoë <5> & 'x'", 40),
                                            SampleTask(8, "last \x01 \xFF byte")};
    const std::string printed = PrintedList(three);
    // Task 5's "RunTime" group as printed (the schedule, then the run's end).
    const size_t task5 = printed.find("    <Task5>\r\n");
    // The search starts at task 5's opening tag, since task 3 before it prints a "RunTime" group
    // as well. Had the tag not been found, this search would start at npos and fail too, so the
    // one assertion below covers both.
    const size_t groupStart = printed.find("        <RunTime>\r\n", task5);
    const std::string groupEnd = "        </RunTime>\r\n";
    ASSERT_NE(groupStart, std::string::npos);
    // The piece runs from the group's indentation through the line end after its closing tag, so
    // replacing it with an empty string removes whole lines and leaves the layout around it
    // intact.
    const std::string runTime5 = printed.substr(
        groupStart, printed.find(groupEnd, groupStart) + groupEnd.size() - groupStart);
    // Makes sure that the piece belongs to task 5, whose sample run time is 1005, before the cases
    // below are built from it.
    ASSERT_NE(runTime5.find("<LastRunTime>1005</LastRunTime>"), std::string::npos);
    // A 200 KB script of many lines, so that texts and lines lie across the pieces read.
    CTaskRecord script = SampleTask(5, "script", 3000);
    for (int i = 0; i < 4000; ++i)
        script.SQLCmdEnd += "INSERT INTO t VALUES (" + std::to_string(i) + ", 'x&y');\r\n";
    // The text ends in a word instead of a line end because reading trims blanks at a text's ends;
    // the script has to compare equal after it is read back at the end of this test.
    script.SQLCmdEnd += "END";
    const std::string large = PrintedList({SampleTask(1, "one"), script, SampleTask(9, "nine")});

    // One input form, the task to change and what StreamLastRun should answer. When `plain` and
    // `bytes` are both empty the file itself is empty, which is the last case.
    struct Case {
        const char* name;
        std::string plain;  // encrypted with the data-file password unless `bytes` is set
        int32_t task;
        TaskListRewrite streamed;
        std::string bytes = {};
    };
    const auto saved = TaskListRewrite::kSaved;
    const auto loaded = TaskListRewrite::kNotStreamed;
    // Odd content inside the task's own "RunTime" group still streams, as do two elements with the
    // task's tag. A departure from the printed form elsewhere, even in another task's name, sends
    // the file to the loading writer. A missing task is declined as well, and the store then ends
    // with -1.
    const std::vector<Case> cases = {
        {"the middle task", printed, 5, saved},
        {"the first task", printed, 3, saved},
        {"the last task", printed, 8, saved},
        {"a large list", large, 5, saved},
        {"no RunTime group", Replaced(printed, runTime5, ""), 5, saved},
        {"an empty group", Replaced(printed, runTime5, "        <RunTime />\r\n"), 5, saved},
        {"a group of text", Replaced(printed, runTime5, "        <RunTime>x</RunTime>\r\n"), 5,
         saved},
        {"a group with one key and another",
         Replaced(printed, runTime5,
                  "        <RunTime>\r\n            <Other>o</Other>\r\n"
                  "            <LastRunResult>2</LastRunResult>\r\n        </RunTime>\r\n"),
         5, saved},
        {"a group with a key of children",
         Replaced(printed, runTime5,
                  "        <RunTime>\r\n            <LastRunTime>\r\n                <a>1</a>\r\n"
                  "            </LastRunTime>\r\n        </RunTime>\r\n"),
         5, saved},
        {"two elements of the task",
         Replaced(Replaced(printed, "<Task8>", "<Task5>"), "</Task8>", "</Task5>"), 5, saved},
        {"the task missing", printed, 77, loaded},
        {"another declaration", Replaced(printed, "encoding=\"utf-8\"", "encoding=\"Unicode\""), 5,
         loaded},
        {"tab indentation", Replaced(printed, "    <Task3>", "\t<Task3>"), 5, loaded},
        {"LF line ends", Replaced(printed, "<Count>\r\n", "<Count>\n"), 5, loaded},
        {"a text with a space at its end", Replaced(printed, ">first<", ">first <"), 5, loaded},
        {"a character reference", Replaced(printed, ">first<", ">&#65;<"), 5, loaded},
        {"a raw quote", Replaced(printed, ">first<", ">\"first\"<"), 5, loaded},
        {"a comment", Replaced(printed, "    <Task3>\r\n", "    <Task3>\r\n<!-- c -->\r\n"), 5,
         loaded},
        {"CDATA", Replaced(printed, ">first<", "><![CDATA[first]]><"), 5, loaded},
        {"the root in other case",
         Replaced(Replaced(printed, "<TaskLists>", "<tasklists>"), "</TaskLists>", "</tasklists>"),
         5, loaded},
        {"the task element empty", Replaced(printed, "    <Task3>", "    <Task5 />\r\n    <Task3>"),
         5, loaded},
        {"an element opened and closed",
         Replaced(printed, "<Count>", "<Gap>\r\n    </Gap>\r\n    <Count>"), 5, loaded},
        {"text after the root", printed + "\r\n", 5, loaded},
        {"a non-ASCII tag",
         Replaced(Replaced(printed, "<Count>", "<Cöunt>"), "</Count>", "</Cöunt>"), 5, loaded},
        {"another password", printed, 5, loaded, Encrypted(printed, "another")},
        {"plain text", printed, 5, loaded, printed},
        {"cut short", printed, 5, loaded, Encrypted(printed).substr(0, 4096)},
        {"a garbled block", printed, 5, loaded,
         [&] {
             // Changing one byte in the middle keeps the file's length valid, so the damage has to
             // be noticed from the content. The index needs a file longer than 2000 bytes.
             std::string b = Encrypted(printed);
             b[2000] ^= 0x55;
             return b;
         }()},
        {"padding of another writer", printed, 5, loaded,
         [&] {
             // Zero bytes before the count, as a writer without the standard's padding left it.
             size_t pad = 16 - printed.size() % 16;
             // A count of 1 would leave no room for zero bytes and would look just like standard
             // padding, so a whole block is added. With 15 bytes in the last block the count
             // becomes 17: 16 zeros and the byte 17, which again ends on a 16-byte boundary. With
             // 5 bytes it is 11: ten zeros and the byte 11.
             pad += pad == 1 ? 16 : 0;
             const std::string plain = printed + std::string(pad - 1, '\0') + char(pad);
             // The text now fills whole blocks, so Finish appends 16 bytes of padding of its own.
             // They are cut off below, which leaves the hand-made padding as the last bytes of the
             // file.
             CDataCipherStream cipher;
             std::string out;
             EXPECT_EQ(cipher.Start(CDataCipherStream::Direction::kEncrypt, password_), 0);
             EXPECT_EQ(cipher.Update(plain, out), 0);
             EXPECT_EQ(cipher.Finish(out), 0);
             return out.substr(0, out.size() - 16);  // without a padding block of its own
         }()},
        {"empty", "", 5, loaded, ""},
    };
    const std::string path = temp_.Path() + "tasks.tsk";
    const std::string reference = temp_.Path() + "reference.tsk";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes =
            c.bytes.empty() && !c.plain.empty() ? Encrypted(c.plain) : c.bytes;
        // The bytes are kept in a variable because the same input is written three times per case,
        // and because they are what a declined file must still hold.
        WriteBytes(path, bytes);
        EXPECT_EQ(StreamLastRun(path, c.task, 5000, kLastRunWithErrors), c.streamed);
        // Compared whole, not printed: the bytes are encrypted.
        if (c.streamed == loaded) {
            EXPECT_TRUE(ReadBytes(path) == bytes);
        }

        // StreamLastRun has already stored the run's end in the streamed cases, so the input is
        // put back; otherwise SaveLastRun would be tested on a file that holds the new values.
        WriteBytes(path, bytes);
        WriteBytes(reference, bytes);
        const auto expected = LoadingWriter(reference, password_, c.task, 5000, kLastRunWithErrors);
        EXPECT_EQ(SaveLastRun(path, c.task, 5000, kLastRunWithErrors), expected.first);
        // A comparison of encrypted bytes works because the same text and password encrypt to the
        // same bytes in both writers.
        EXPECT_TRUE(ReadBytes(path) == expected.second);
        EXPECT_EQ(Leftovers({"tasks.tsk", "reference.tsk", "tasks.tsk.lock"}),
                  std::vector<std::string>{});
    }

    // The list reads back with the run's end in its task and nothing else changed.
    WriteBytes(path, Encrypted(large));
    ASSERT_EQ(SaveLastRun(path, 5, 6000, kLastRunFailed), 0);
    std::vector<CTaskRecord> read;
    ASSERT_EQ(LoadTaskList(path, read), 0);
    ASSERT_EQ(read.size(), 3u);
    // The expected record is the original script with two fields changed, so a loss in its 3000
    // tables or its long text would show here too.
    CTaskRecord expected = script;
    expected.LastRunTime = 6000;
    expected.LastRunResult = kLastRunFailed;
    EXPECT_EQ(read[1], expected);
    EXPECT_EQ(read[0], SampleTask(1, "one"));
    EXPECT_EQ(read[2], SampleTask(9, "nine"));
}

// A write that the file system cuts (a file-size limit) leaves the old file and no temporary
// file; the next run's end goes through.
TEST_F(TaskListRunEndTest, ACutWriteLeavesTheOldFile) {
    const std::string path = temp_.Path() + "tasks.tsk";
    // The 5000 tables of the first task come before the task being changed, so much of the file
    // has to be copied before task 2 is reached.
    const std::string before =
        Encrypted(PrintedList({SampleTask(1, "one", 5000), SampleTask(2, "two")}));
    WriteBytes(path, before);

    // Storing a run's end hardly changes the size of the file, so a limit of half the old size is
    // sure to cut the new one.
    FileSizeLimit limit(before.size() / 2);
    ASSERT_TRUE(limit.Held());
    const TaskListRewrite streamed = StreamLastRun(path, 2, 7000, kLastRunFailed);
    const int whole = SaveLastRun(path, 2, 7000, kLastRunFailed);
    // Both results are kept in variables and checked after the limit is lifted, so that neither
    // the checks nor the later store run under it.
    ASSERT_TRUE(limit.Lift());

    // A failed write is told apart from a declined form: the file could be streamed, but the disk
    // did not take it.
    EXPECT_EQ(streamed, TaskListRewrite::kWriteFailed);
    EXPECT_EQ(whole, -1);
    EXPECT_TRUE(ReadBytes(path) == before);
    EXPECT_EQ(Leftovers({"tasks.tsk", "tasks.tsk.lock"}), std::vector<std::string>{});

    // Repeating the same call without the limit shows that the failed attempts left nothing
    // behind, such as a held lock, that blocks a later store.
    ASSERT_EQ(SaveLastRun(path, 2, 7000, kLastRunFailed), 0);
    std::vector<CTaskRecord> read;
    ASSERT_EQ(LoadTaskList(path, read), 0);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].LastRunTime, 7000);
    EXPECT_EQ(read[1].LastRunResult, kLastRunFailed);
}
