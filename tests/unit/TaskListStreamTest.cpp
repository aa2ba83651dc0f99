/*
 * Checks that a task list read as a stream gives the same tasks, result and count as one read
 * through its document tree. Each case alters the printed text or the encrypted bytes of a list,
 * then runs StreamTaskList, LoadTaskList and LoadTaskListTree on one file and compares them.
 * StreamTaskList must also say which way it went: read, read but short of its count, or not
 * streamed. The tree's reader is the reference, so odd input is judged by what the tree makes of
 * it and not by values written out in the cases.
 */
#include "datafiles/TaskListStream.h"

#include <gtest/gtest.h>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/TaskListFile.h"
#include "support/PrintedTaskLists.h"
#include "support/TempFolder.h"

using testsupport::PrintedList;
using testsupport::Replaced;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

// The sample task with its tables' selection states set, and a view.
CTaskRecord Task(int32_t id, const std::string& name, int tables = 0) {
    CTaskRecord t = testsupport::SampleTask(id, name, tables);
    // Taking the front needs a sample task that has a database even when it is asked for no
    // tables, as most callers here do by leaving `tables` at 0.
    CDatabaseItem& database = t.BackupOptions.arrDatabase.front();
    // The states run 0, 1, 2, 0 and so on, so neighbouring tables differ and a state given to the
    // wrong table is noticed; table 4, for example, gets 1.
    for (size_t i = 0; i < database.arrTableList.size(); ++i)
        database.arrTableList[i].SelectState = static_cast<int>(i % 3);
    CDatabaseObjectItem view;
    view.Type = kObjectView;
    view.Name = "v";
    database.arrViewList.push_back(view);
    return t;
}

// A script task whose texts print with the blanks that reading trims, and with what the
// printer escapes.
CTaskRecord Script(int32_t id) {
    // The bytes EF BF BE encode U+FFFE, which, like the control character 1B, XML 1.0 does not
    // allow as a character, so both need the printer's own escaping to come back.
    CTaskRecord t = Task(id, "script \xEF\xBF\xBE \x1B");
    t.Type = kTaskExecuteScript;
    // The statements cover a line end at the end, blanks at both ends, an empty text, a line end
    // inside, a text of nothing but a line end, and one that already looks escaped. The last must
    // come back literally and not be unescaped once too often.
    t.SQLStatements = {"SELECT 1;\n", "  two  ", "", "a\r\nb", "\r\n", "x &amp; &#65; \\x41"};
    t.SQLCmdMid = "CREATE TABLE t (a INT);\r\n";
    // A text of blanks alone reads back as an empty one, which the end of the first test relies
    // on.
    t.DestCurDBName = "   ";
    CSourceFileItem file;
    file.FileName = "a.sql";
    // This size is above 4294967295, the largest unsigned 32-bit number, so reading it through a
    // 32-bit type would lose its upper part.
    file.Size = 123456789012ULL;
    file.CreateDate = -5;
    // Two equal entries have to come back as two, so a reader must count the items and not merge
    // those that match.
    t.SoureBackupList = {file, file};
    CMailAddressItem to;
    to.Name = "Zoë";
    to.Address = "z@example.com";
    t.BackupFilesOptions.Email.ToList = {to};
    t.SchedulerData.WeekWhatDayOfWeek = -2;
    t.SchedulerData.MonthlyDayOfMonth = 31;
    return t;
}

// The indentation of the first line of `text` that holds `what`.
std::string IndentOf(const std::string& text, const std::string& what) {
    const size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    // On the first line rfind finds no line feed and gives npos; adding 1 wraps to 0, the start of
    // the text.
    const size_t line = text.rfind('\n', at) + 1;
    return text.substr(line, text.find_first_not_of(' ', line) - line);
}

// Adds nothing to the shared fixture, which supplies temp_ and password_; the separate name groups
// the tests of this suite.
class TaskListStreamTest : public testsupport::TaskListFolderTest {};

}  // namespace

// Whatever form the file has, the load gives the tasks and the result that reading its tree
// gives, and the count the tree's count; files laid out as printed are read as a stream.
TEST_F(TaskListStreamTest, EveryFormLoadsAsItsTreeReads) {
    // The numbers here serve as anchors for the cases below: four tasks make the list print a
    // count of 4, task 5 prints a table count of 40, and its last run is 1005. Changing them means
    // changing the texts that the cases replace.
    const std::vector<CTaskRecord> tasks = {Task(3, "first"), Task(5, "Zoë <5> & 'x'", 40),
                                            Task(8, "last \x01 \xFF byte"), Script(9)};
    const std::string printed = PrintedList(tasks);
    // Larger than a piece many times over, with a text of many lines across the pieces.
    CTaskRecord big = Task(2, "big", 3000);
    for (int i = 0; i < 4000; ++i)
        big.SQLCmdEnd += "INSERT INTO t VALUES (" + std::to_string(i) + ", 'x&y');\r\n";
    const std::string large = PrintedList({Task(1, "one"), big, Script(4)});
    // Task 3 as the program's own writers change it in place: its lists rebuilt as the last
    // children of their groups, a group and keys appended where they were missing.
    const std::string updated = [&] {
        const std::string path = temp_.Path() + "/updated.tsk";
        WriteBytes(path,
                   Encrypted(Replaced(printed, "<LastRunResult>0</LastRunResult>\r\n", "", 0)));
        // The record has the ID of the list's first task, so the update finds that element and
        // turns a plain sample task into a script task with other lists filled.
        CTaskRecord changed = Script(3);
        changed.Name = "changed";
        EXPECT_EQ(UpdateTaskInFile(path, changed), 0);
        // The updated file is loaded again and printed as plain text, since a case holds its text
        // unencrypted and encrypts it later.
        CDataDocument doc;
        EXPECT_EQ(doc.LoadFile(path, password_, "TaskLists"), 0);
        std::string xml;
        doc.GetXml(xml);
        return xml;
    }();
    // Guards the case "changed in place": without this list in the text, the update would not have
    // stored what the case is meant to read.
    ASSERT_NE(updated.find("<SQLStatements>"), std::string::npos);
    // The indentation is taken from the printed text, so that elements put in by the cases stand
    // at the depth the stream expects. "an empty list" is inserted without it and goes to the
    // tree, while "a list without children" has it and is streamed.
    const std::string list = IndentOf(printed, "<arrDatabase>");
    const std::string tables = IndentOf(printed, "<Total>40</Total>");
    const std::string group = IndentOf(printed, "<En_Disable>");
    // Cuts out the first "En_Disable" group with its indentation and last line end. The 15 is the
    // closing tag's 13 characters plus the two of the line end.
    const std::string enable = printed.substr(
        printed.find(group + "<En_Disable>"),
        printed.find("</En_Disable>\r\n") + 15 - printed.find(group + "<En_Disable>"));

    // One input form and the answer StreamTaskList should give for it. If `plain` and `bytes` are
    // both empty, the file is empty.
    struct Case {
        const char* name;
        std::string plain;  // encrypted with the data-file password unless `bytes` is set
        TaskListStreamLoad streamed;
        std::string bytes = {};
    };
    const auto read = TaskListStreamLoad::kRead;
    const auto tree = TaskListStreamLoad::kNotStreamed;
    // Layout decides more than meaning does. A second "Name" on its own line streams, but on the
    // same line it goes to the tree; unknown elements and wrong item counts stream as long as the
    // lines look printed. For the list's own count, 6 with four tasks gives kShort, while 2 with
    // four tasks is still kRead.
    const std::vector<Case> cases = {
        {"printed", printed, read},
        {"no tasks", PrintedList({}), read},
        {"a large list", large, read},
        {"changed in place", updated, read},
        {"keys missing", Replaced(printed, "<LastRunTime>1005</LastRunTime>", "<X />"), read},
        {"a second key of a tag",
         Replaced(printed, "<Name>first</Name>", "<Name>first</Name><Name>second</Name>"), tree},
        {"a second key on its own line",
         Replaced(printed, "            <Name>first</Name>\r\n",
                  "            <Name>first</Name>\r\n            <Name>second</Name>\r\n"),
         read},
        {"a second group of a tag",
         Replaced(printed, "        <Delete>\r\n",
                  "        <Delete>\r\n            <Deleted>1</Deleted>\r\n        </Delete>\r\n"
                  "        <Delete>\r\n"),
         read},
        {"a key with children",
         Replaced(printed, "            <Name>first</Name>\r\n",
                  "            <Name>\r\n                <a>1</a>\r\n            </Name>\r\n"),
         read},
        {"a group of text", Replaced(printed, "<En_Disable>", "<En_Disable>x</En_Disable>\r\n<Z>"),
         tree},
        {"a group of text on its line",
         Replaced(printed, enable,
                  group + "<En_Disable>x</En_Disable>\r\n" + group + "<En_Disable>\r\n" + group +
                      "    <Enable>7</Enable>\r\n" + group + "</En_Disable>\r\n"),
         read},
        {"an empty list", Replaced(printed, "<arrDatabase>", "<arrDatabase />\r\n<Q>"), tree},
        {"a list without children",
         Replaced(Replaced(printed, list + "<arrDatabase>\r\n",
                           list + "<arrDatabase />\r\n" + list + "<Gap>\r\n"),
                  "</arrDatabase>", "</Gap>"),
         read},
        {"unknown elements",
         Replaced(printed, "    <Task5>\r\n",
                  "    <Task5>\r\n        <Extra>\r\n            <Name>x</Name>\r\n"
                  "        </Extra>\r\n        <Odd />\r\n"),
         read},
        {"a list counting more items than it holds",
         Replaced(printed, "<Total>40</Total>", "<Total>45</Total>"), read},
        {"a list counting fewer items", Replaced(printed, "<Total>40</Total>", "<Total>7</Total>"),
         read},
        {"a list counting none", Replaced(printed, "<Total>40</Total>", "<Total>-3</Total>"), read},
        {"a list whose count is not first",
         Replaced(printed, tables + "<Total>40</Total>\r\n",
                  tables + "<Item />\r\n" + tables + "<Total>40</Total>\r\n"),
         tree},
        {"a list without its count", Replaced(printed, "<Total>40</Total>", "<Totals>40</Totals>"),
         read},
        {"an item without children",
         Replaced(printed, tables + "<Total>40</Total>\r\n",
                  tables + "<Total>40</Total>\r\n" + tables + "<Item>x</Item>\r\n"),
         read},
        {"the count above the tasks", Replaced(printed, "<Total>4</Total>", "<Total>6</Total>"),
         TaskListStreamLoad::kShort},
        {"the count below the tasks", Replaced(printed, "<Total>4</Total>", "<Total>2</Total>"),
         read},
        {"a count of text",
         Replaced(Replaced(printed, "    <Count>\r\n        <Total>4</Total>\r\n",
                           "    <Count>4</Count>\r\n    <Gone>\r\n"),
                  "    </Count>", "    </Gone>"),
         read},
        {"the count not first", Replaced(printed, "    <Count>", "    <Lead />\r\n    <Count>"),
         tree},
        {"a task element without children",
         Replaced(printed, "    <Task3>", "    <Task4 />\r\n    <Task3>"), read},
        {"a task element of another tag",
         Replaced(Replaced(printed, "<Task5>", "<Count>"), "</Task5>", "</Count>"), read},
        {"a text of blanks and a line end",
         Replaced(printed, "<Name>first</Name>", "<Name>\r\n            </Name>"), read},
        {"blanks around a text", Replaced(printed, ">first<", ">  first \t<"), read},
        {"a line end after an opening tag", Replaced(printed, ">first<", ">\r\n first<"), tree},
        {"another declaration", Replaced(printed, "encoding=\"utf-8\"", "encoding=\"Unicode\""),
         tree},
        {"tab indentation", Replaced(printed, "    <Task3>", "\t<Task3>"), tree},
        {"LF line ends", Replaced(printed, "<Count>\r\n", "<Count>\n"), tree},
        {"a character reference", Replaced(printed, ">first<", ">&#65;<"), tree},
        {"a raw quote", Replaced(printed, ">first<", ">\"first\"<"), tree},
        {"a raw control character", Replaced(printed, ">first<", ">fi\x01rst<"), tree},
        {"a NUL", Replaced(printed, ">first<", std::string(">fi\0rst<", 8)), tree},
        {"a byte that is no UTF-8", Replaced(printed, ">first<", ">fi\xFFrst<"), tree},
        {"a comment", Replaced(printed, "    <Task3>\r\n", "    <Task3>\r\n<!-- c -->\r\n"), tree},
        {"CDATA", Replaced(printed, ">first<", "><![CDATA[fi<r>st]]><"), tree},
        {"the root in other case",
         Replaced(Replaced(printed, "<TaskLists>", "<tasklists>"), "</TaskLists>", "</tasklists>"),
         tree},
        {"another root",
         Replaced(Replaced(printed, "<TaskLists>", "<Tasks>"), "</TaskLists>", "</Tasks>"), tree},
        {"an empty root",
         Replaced(printed, printed.substr(printed.find("<TaskLists>")), "<TaskLists />\r\n"), tree},
        {"text after the root", printed + "\r\n", tree},
        {"a closing tag that does not match", Replaced(printed, "</Task8>", "</Task9>"), tree},
        {"the root not closed", printed.substr(0, printed.rfind("</TaskLists>")), tree},
        {"a non-ASCII tag",
         Replaced(Replaced(printed, "<Count>", "<Cöunt>"), "</Count>", "</Cöunt>"), tree},
        {"another password", printed, tree, Encrypted(printed, "another")},
        {"plain text", printed, tree, printed},
        {"cut short", printed, tree, Encrypted(printed).substr(0, 4096)},
        {"cut in a large list", large, tree, Encrypted(large).substr(0, 200000)},
        {"a garbled block", printed, tree,
         [&] {
             std::string b = Encrypted(printed);
             b[2000] ^= 0x55;
             return b;
         }()},
        {"a garbled last block", printed, tree,
         [&] {
             // The damage lies in the last 16 bytes, so it can come to light after the tasks
             // before it have been read; the stream must still give up the whole result.
             std::string b = Encrypted(printed);
             b[b.size() - 3] ^= 0x55;
             return b;
         }()},
        {"empty", "", tree, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp_.Path() + "/tasks.tsk";
        WriteBytes(path, c.bytes.empty() && !c.plain.empty() ? Encrypted(c.plain) : c.bytes);

        // The vector starts with a task that is in none of the files, so a loader that appends to
        // it instead of replacing its content is caught.
        std::vector<CTaskRecord> streamed = {Task(77, "left over")};
        EXPECT_EQ(StreamTaskList(path, streamed), c.streamed);
        // A declined file must leave no tasks behind, even when some were read before the stream
        // met the part it could not take.
        if (c.streamed == tree) {
            EXPECT_TRUE(streamed.empty());
        }

        std::vector<CTaskRecord> loaded = {Task(77, "left over")};
        std::vector<CTaskRecord> fromTree = {Task(77, "left over")};
        // The return codes are compared with each other and not with fixed values, so files that
        // cannot be read have to fail alike on both paths.
        const int rc = LoadTaskList(path, loaded);
        EXPECT_EQ(rc, LoadTaskListTree(path, fromTree));
        EXPECT_TRUE(loaded == fromTree) << PrintedList(loaded) << "\n--- the tree's ---\n"
                                        << PrintedList(fromTree);
        // This also covers kShort: a list with fewer tasks than its count still hands over the
        // tasks it holds.
        if (c.streamed != tree) {
            EXPECT_TRUE(streamed == fromTree);
        }
        // The count is compared for every form, including those the stream declines, so
        // ReadTaskListTotal has to agree with the tree's count there as well.
        EXPECT_EQ(ReadTaskListTotal(path), ReadCountValue("TaskLists", "Total", path));
    }
    // The printed list reads back as the tasks it was printed from.
    const std::string path = temp_.Path() + "/tasks.tsk";
    WriteBytes(path, Encrypted(printed));
    std::vector<CTaskRecord> loaded;
    ASSERT_EQ(LoadTaskList(path, loaded), 0);
    std::vector<CTaskRecord> expected = tasks;
    // Comparing with the tree cannot show a mistake that both readers share, so here the tasks are
    // compared with the records they were printed from. Three of the script task's six statements
    // change: "SELECT 1;\n" loses its line end, "  two  " its blanks, and "\r\n" becomes empty.
    // The line end inside "a\r\nb" stays.
    for (CTaskRecord& task : expected) {
        // Reading trims the blanks at a text's ends and gives back every other byte.
        for (std::string& s : task.SQLStatements)
            s = s == "SELECT 1;\n" ? "SELECT 1;" : s == "  two  " ? "two" : s == "\r\n" ? "" : s;
        // ID 9 is the task made by Script, the one whose other texts end in a line end or hold
        // nothing but blanks.
        if (task.ID == 9) {
            task.SQLCmdMid = "CREATE TABLE t (a INT);";
            task.DestCurDBName = "";
        }
    }
    EXPECT_TRUE(loaded == expected) << PrintedList(loaded);
}

// A missing file, or one that cannot be opened, is no stream: the tree's reader reports it.
TEST_F(TaskListStreamTest, AFileThatCannotBeOpenedIsLeftToTheTree) {
    // The vector is filled beforehand so that the checks show it being emptied on failure; it is
    // filled again before the second call for the same reason.
    std::vector<CTaskRecord> tasks = {Task(1, "x")};
    EXPECT_EQ(StreamTaskList(temp_.Path() + "/none.tsk", tasks), TaskListStreamLoad::kNotStreamed);
    EXPECT_TRUE(tasks.empty());
    tasks = {Task(1, "x")};
    EXPECT_EQ(LoadTaskList(temp_.Path() + "/none.tsk", tasks), -1);
    EXPECT_TRUE(tasks.empty());
    // The folder's own path stands for something that exists but cannot be read as a file.
    EXPECT_EQ(StreamTaskList(temp_.Path(), tasks), TaskListStreamLoad::kNotStreamed);
    EXPECT_EQ(LoadTaskList(temp_.Path(), tasks), -1);
    // With no file there is no error value to look for: the count is simply 0.
    EXPECT_EQ(ReadTaskListTotal(temp_.Path() + "/none.tsk"), 0);
}
