/*
 * Checks that storing a whole task in an encrypted task list leaves the same bytes as loading the
 * tree, updating the element and saving. LoadingWriter computes those bytes through
 * CElementUpdater and VisitTaskRecord. Each case then runs StreamTaskUpdate, which must either
 * produce them or leave the file untouched, and UpdateTaskInFile, which must end the same way for
 * every form. The file is written afresh between the two calls. Further checks read a large list
 * back and cut a write with a file-size limit.
 */
#include "datafiles/TaskListUpdate.h"

#include <gtest/gtest.h>

#include <set>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/ElementWalkers.h"
#include "datafiles/TaskElement.h"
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

namespace {

// What the loading writer makes of the file: its result, and the bytes it leaves.
std::pair<int, std::string> LoadingWriter(const std::string& path, const std::string& password,
                                          const CTaskRecord& task) {
    CDataDocument doc;
    const std::string tag = "Task" + std::to_string(task.ID);
    // When the file does not load or the task is not in it, the expected outcome is -1 and an
    // unchanged file, so the bytes on disk are handed back.
    if (doc.LoadFile(path, password, "TaskLists") != 0 || doc.GoRoot(true) != 0 ||
        doc.GoPath(tag) != 0) {
        return {-1, ReadBytes(path)};
    }
    // With createGroups set, a task element that lacks a group can still take the whole record, as
    // in the case "a group missing".
    CElementUpdater updater(doc, tag, /*createGroups=*/true);
    VisitTaskRecord(updater, task);
    // The updater's code is read after the visit, so a failure at one of the visited fields is
    // reported here and not mistaken for a difference in bytes later.
    EXPECT_EQ(updater.Rc(), 0);
    std::string bytes;
    EXPECT_EQ(doc.EncodeBytes(password, bytes), 0);
    return {0, bytes};
}

// The plain text the loading writer prints for `plain` with `task` stored.
std::string TreeUpdated(const std::string& plain, const CTaskRecord& task) {
    // Works on text in memory and returns plain text, so a case can use an element that the
    // loading writer has already changed and encrypt it like the others. This shows that the
    // stream accepts the layout which that writer leaves behind.
    CDataDocument doc;
    const std::string tag = "Task" + std::to_string(task.ID);
    EXPECT_EQ(doc.LoadBytes(plain, "", "TaskLists"), 0);
    EXPECT_EQ(doc.GoPath(tag), 0);
    CElementUpdater updater(doc, tag, /*createGroups=*/true);
    VisitTaskRecord(updater, task);
    std::string xml;
    doc.GetXml(xml);
    return xml;
}

// `plain` with `from` replaced by `to` inside the element of task `id` only.
std::string InTask(const std::string& plain, int id, const std::string& from,
                   const std::string& to) {
    // Each task prints the same groups and empty lists, so a replacement over the whole text could
    // hit another task. Limiting it to the lines from the opening to the closing tag keeps the
    // other elements as printed.
    const std::string open = "    <Task" + std::to_string(id) + ">\r\n";
    const std::string close = "    </Task" + std::to_string(id) + ">\r\n";
    const size_t start = plain.find(open);
    // The end lies behind the closing tag's line end, so the last part of the result begins with a
    // whole line.
    const size_t end = plain.find(close, start) + close.size();
    EXPECT_NE(start, std::string::npos);
    return plain.substr(0, start) + Replaced(plain.substr(start, end - start), from, to) +
           plain.substr(end);
}

// A task whose selection grew to `tables` tables, with texts the printer escapes or that end
// with a line feed, and every list filled.
CTaskRecord Grown(int32_t id, int tables) {
    // The name holds markup, a non-ASCII letter and a control byte, so the length of the printed
    // text differs from that of the stored one.
    CTaskRecord task = SampleTask(id, "grown <" + std::to_string(id) + "> & 'é' \x02", tables);
    task.Comments = "ends with a line feed\n";
    // These blanks are written to the file as they are; reading trims them, as the check near the
    // end of the first test shows.
    task.DestNewDBName = "  blanks at both ends  ";
    // The first database of the sample task gets a view and a second database is added, so nested
    // lists grow as well as the table list.
    task.BackupOptions.arrDatabase[0].arrViewList.push_back({});
    task.BackupOptions.arrDatabase[0].arrViewList[0].Name = "v\xFF<>";
    CDatabaseItem second;
    second.Name = "second & \"quoted\"";
    task.BackupOptions.arrDatabase.push_back(second);
    // The empty statement in the middle has to keep its place as an item, and the tab inside the
    // quotes has to survive while the line end after it is trimmed on reading.
    task.SQLStatements = {"SELECT 1;", "", "SELECT '\t';\r\n"};
    task.SoureBackupList.push_back({});
    task.SoureBackupList[0].FileName = "a.sql";
    task.LastRunTime = 77;
    return task;
}

class TaskListUpdateTest : public testsupport::TaskListFolderTest {};

}  // namespace

// Whatever form the file has, storing a task leaves the bytes (and the result) that loading,
// updating and saving the tree gives; a printed file whose task element holds the layout takes
// the stream, every other form the loading writer.
TEST_F(TaskListUpdateTest, EveryFormEndsAsTheLoadingWriterLeavesIt) {
    // The middle task starts with 40 tables, so the cases can both grow the selection, to 300, and
    // empty it with a record that has no tables.
    const std::vector<CTaskRecord> three = {SampleTask(3, "first"),
                                            SampleTask(5, "Zoë <5> & 'x'", 40),
                                            SampleTask(8, "last \x01 \xFF byte")};
    const std::string printed = PrintedList(three);
    // A 200 KB script and 3,000 tables, so that texts and lines lie across the pieces read.
    CTaskRecord script = SampleTask(5, "script", 3000);
    for (int i = 0; i < 4000; ++i)
        script.SQLCmdEnd += "INSERT INTO t VALUES (" + std::to_string(i) + ", 'x&y');\r\n";
    script.SQLCmdEnd += "END";
    const std::string large = PrintedList({SampleTask(1, "one"), script, SampleTask(9, "nine")});
    // A sample task has no statements, so its list prints as a count of 0. The cases take this
    // exact text, indentation included, to remove, double or move the list; a change in the
    // printed layout has to be followed here.
    const std::string statements =
        "            <SQLStatements>\r\n                <Total>0</Total>\r\n"
        "            </SQLStatements>\r\n";
    const std::string enable =
        "        <En_Disable>\r\n            <Enable>1</Enable>\r\n        </En_Disable>\r\n";

    // One input form and the record to store in it. The record's ID selects the element, so
    // Grown(77, 3) stands for a task that the list does not hold.
    struct Case {
        const char* name;
        std::string plain;  // encrypted with the data-file password unless `bytes` is set
        CTaskRecord task;
        TaskListRewrite streamed;
        std::string bytes = {};
    };
    const auto saved = TaskListRewrite::kSaved;
    const auto loaded = TaskListRewrite::kNotStreamed;
    // Lists in the task's element may be empty, hold text or stand at the end of their group, and
    // the stream still rewrites them. Keys and groups are held to the layout: one that is missing,
    // unknown or out of order sends the file to the loading writer, as does a list that appears
    // twice. Blanks around a text in another task do no harm.
    const std::vector<Case> cases = {
        {"the middle task, its selection grown", printed, Grown(5, 300), saved},
        {"the first task", printed, Grown(3, 300), saved},
        {"the last task", printed, Grown(8, 300), saved},
        {"the only task", PrintedList({SampleTask(4, "only", 10)}), Grown(4, 2), saved},
        {"the selection emptied", printed, SampleTask(5, "none"), saved},
        {"a large list", large, Grown(5, 5000), saved},
        {"a task the loading writer stored before", TreeUpdated(printed, Grown(5, 30)),
         Grown(5, 500), saved},
        {"a list as an empty element",
         InTask(printed, 5, statements, "            <SQLStatements />\r\n"), Grown(5, 3), saved},
        {"a list of text",
         InTask(printed, 5, statements, "            <SQLStatements>x</SQLStatements>\r\n"),
         Grown(5, 3), saved},
        {"a list at its group's end",
         InTask(InTask(printed, 5, statements, ""), 5, "            <UseSQLCmd>",
                statements + "            <UseSQLCmd>"),
         Grown(5, 3), saved},
        {"blanks around another task's text", Replaced(printed, ">first<", ">  first\t<"),
         Grown(5, 3), saved},
        {"another task's key of blanks and a line end",
         Replaced(printed, "            <DestCurDBName />\r\n",
                  "            <DestCurDBName>\r\n            </DestCurDBName>\r\n"),
         Grown(5, 3), saved},
        {"two elements of the task",
         Replaced(Replaced(printed, "<Task8>", "<Task5>"), "</Task8>", "</Task5>"), Grown(5, 3),
         saved},
        {"an unknown key in the task",
         InTask(printed, 5, "            <Comments>",
                "            <Other>o</Other>\r\n"
                "            <Comments>"),
         Grown(5, 3), loaded},
        {"a key missing", InTask(printed, 5, "            <ID>5</ID>\r\n", ""), Grown(5, 3),
         loaded},
        {"a group missing", InTask(printed, 5, enable, ""), Grown(5, 3), loaded},
        {"a group without keys", InTask(printed, 5, enable, "        <En_Disable />\r\n"),
         Grown(5, 3), loaded},
        {"keys out of order",
         InTask(InTask(printed, 5, enable, ""), 5, "        <RunTime>",
                enable + "        <RunTime>"),
         Grown(5, 3), loaded},
        {"a key with children",
         InTask(printed, 5, "            <ID>5</ID>\r\n",
                "            <Type>\r\n                <a>1</a>\r\n            </Type>\r\n"),
         Grown(5, 3), loaded},
        {"a list twice", InTask(printed, 5, statements, statements + statements), Grown(5, 3),
         loaded},
        {"the task element empty", Replaced(printed, "    <Task3>", "    <Task5 />\r\n    <Task3>"),
         Grown(5, 3), loaded},
        {"the task missing", printed, Grown(77, 3), loaded},
        {"another declaration", Replaced(printed, "encoding=\"utf-8\"", "encoding=\"Unicode\""),
         Grown(5, 3), loaded},
        {"LF line ends", Replaced(printed, "<Count>\r\n", "<Count>\n"), Grown(5, 3), loaded},
        {"a comment", Replaced(printed, "    <Task3>\r\n", "    <Task3>\r\n<!-- c -->\r\n"),
         Grown(5, 3), loaded},
        {"the root in other case",
         Replaced(Replaced(printed, "<TaskLists>", "<tasklists>"), "</TaskLists>", "</tasklists>"),
         Grown(5, 3), loaded},
        {"another password", printed, Grown(5, 3), loaded, Encrypted(printed, "another")},
        {"plain text", printed, Grown(5, 3), loaded, printed},
        {"cut short", printed, Grown(5, 3), loaded, Encrypted(printed).substr(0, 4096)},
        {"empty", "", Grown(5, 3), loaded, ""},
    };
    const std::string path = temp_.Path() + "tasks.tsk";
    const std::string reference = temp_.Path() + "reference.tsk";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes =
            c.bytes.empty() && !c.plain.empty() ? Encrypted(c.plain) : c.bytes;
        // The reference copy is a separate file, so the expected outcome does not depend on what
        // the tested writers do to tasks.tsk.
        WriteBytes(reference, bytes);
        const auto expected = LoadingWriter(reference, password_, c.task);

        WriteBytes(path, bytes);
        // Both outcomes are checked at this point, before UpdateTaskInFile runs: a saved file must
        // equal the tree's bytes, and a declined one its own input. A wrong stream can therefore
        // not hide behind the loading writer.
        EXPECT_EQ(StreamTaskUpdate(path, c.task), c.streamed);
        // Compared whole, not printed: the bytes are encrypted.
        EXPECT_TRUE(ReadBytes(path) == (c.streamed == saved ? expected.second : bytes));

        // Puts the input back, because in the saved cases the stream has already stored the task.
        WriteBytes(path, bytes);
        EXPECT_EQ(UpdateTaskInFile(path, c.task), expected.first);
        EXPECT_TRUE(ReadBytes(path) == expected.second);
        // The lock file may remain, but a temporary file left by either writer fails the case.
        EXPECT_EQ(FilesLeftIn(temp_.Path(), {"tasks.tsk", "reference.tsk", "tasks.tsk.lock"}),
                  std::vector<std::string>{});
    }

    // The list reads back with the task as stored and the others as they were.
    WriteBytes(path, Encrypted(large));
    // Growing task 5 from 3000 to 5000 tables while replacing its long script moves task 9 to
    // another place in the file, which the last check here covers.
    const CTaskRecord grown = Grown(5, 5000);
    ASSERT_EQ(UpdateTaskInFile(path, grown), 0);
    std::vector<CTaskRecord> read;
    ASSERT_EQ(LoadTaskList(path, read), 0);
    ASSERT_EQ(read.size(), 3u);
    // The stored texts as reading gives them back (blanks trimmed, every other byte kept), and
    // the tree's reader agrees.
    std::vector<CTaskRecord> tree;
    ASSERT_EQ(LoadTaskListTree(path, tree), 0);
    EXPECT_EQ(read, tree);
    EXPECT_EQ(read[1].Name, "grown <5> & 'é' \x02");
    // The blanks were stored and are gone after reading, unlike the control byte at the end of the
    // name above, which is not a blank and stays.
    EXPECT_EQ(read[1].DestNewDBName, "blanks at both ends");
    EXPECT_EQ(read[1].BackupOptions.arrDatabase[0].arrTableList.size(), 5000u);
    EXPECT_EQ(read[1].BackupOptions.arrDatabase[1].Name, "second & \"quoted\"");
    // The third statement loses its line end but keeps the tab, and the empty one still counts, so
    // there are three items.
    EXPECT_EQ(read[1].SQLStatements, (std::vector<std::string>{"SELECT 1;", "", "SELECT '\t';"}));
    EXPECT_EQ(read[0], SampleTask(1, "one"));
    EXPECT_EQ(read[2], SampleTask(9, "nine"));
}

// A write that the file system cuts (a file-size limit) leaves the old file and no temporary
// file, and the loading writer is not tried on the same disk; the next store goes through.
TEST_F(TaskListUpdateTest, ACutWriteLeavesTheOldFile) {
    const std::string path = temp_.Path() + "tasks.tsk";
    // Neither task has tables, which keeps the old file small next to the 5000 tables stored
    // below.
    const std::string before = Encrypted(PrintedList({SampleTask(1, "one"), SampleTask(2, "two")}));
    WriteBytes(path, before);
    const CTaskRecord grown = Grown(2, 5000);

    // Four times the old size lets the new file get past the old one's length before it is cut, so
    // the failure comes in the middle of the write and not at its start.
    FileSizeLimit limit(before.size() * 4);
    ASSERT_TRUE(limit.Held());
    const TaskListRewrite streamed = StreamTaskUpdate(path, grown);
    const int whole = UpdateTaskInFile(path, grown);
    // The limit is lifted before the results are checked, since it would otherwise cut the later
    // store as well.
    ASSERT_TRUE(limit.Lift());

    // The answer has to differ from kNotStreamed, which would send the update on to the loading
    // writer; kWriteFailed ends it with -1.
    EXPECT_EQ(streamed, TaskListRewrite::kWriteFailed);
    EXPECT_EQ(whole, -1);
    EXPECT_TRUE(ReadBytes(path) == before);
    EXPECT_EQ(FilesLeftIn(temp_.Path(), {"tasks.tsk", "tasks.tsk.lock"}),
              std::vector<std::string>{});

    // The same store without the limit has to succeed, so the failed attempts must not have left
    // the file locked or changed.
    ASSERT_EQ(UpdateTaskInFile(path, grown), 0);
    std::vector<CTaskRecord> read;
    ASSERT_EQ(LoadTaskList(path, read), 0);
    ASSERT_EQ(read.size(), 2u);
    // Finding all 5000 tables shows that the new element was written in full and not cut at the
    // size where the earlier attempts stopped.
    EXPECT_EQ(read[1].BackupOptions.arrDatabase[0].arrTableList.size(), 5000u);
}
