#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/TaskElement.h"
#include "datafiles/TaskListFile.h"
#include "model/TaskItemList.h"
#include "platform/RoleLock.h"
#include "support/TempFolder.h"

using testsupport::ReadBytes;
using testsupport::TempFolder;

namespace {

const std::string kFixtures = std::string(BRISKLYN_FIXTURES) + "/datafiles/";

// Fills every field that the layout names with random values that survive a save and a load
// (texts without white space at either end, sizes within the signed 64-bit range).
class RandomFiller {
  public:
    explicit RandomFiller(std::mt19937& rng) : rng_(rng) {}

    void Int32(const char*, int32_t& f) { f = static_cast<int32_t>(rng_()); }
    void Int16(const char*, int16_t& f) { f = static_cast<int16_t>(rng_()); }
    void Int64(const char*, int64_t& f) { f = static_cast<int64_t>(Wide()); }
    void UInt64(const char*, uint64_t& f) { f = Wide() >> 1; }
    void Text(const char*, std::string& f) { f = RandomText(); }
    template <class Body>
    void Group(const char*, Body&& body) {
        body();
    }
    template <class Item, class Body>
    void List(const char*, std::vector<Item>& items, Body&& body) {
        items.assign(rng_() % 4, Item{});
        for (Item& item : items)
            body(item);
    }
    void TextList(const char*, std::vector<std::string>& items) {
        items.clear();
        for (unsigned n = rng_() % 4; n > 0; --n)
            items.push_back(RandomText());
    }

  private:
    uint64_t Wide() { return (uint64_t{rng_()} << 32) | rng_(); }
    std::string RandomText() {
        static const char* const kPieces[] = {"a",
                                              "Z",
                                              "0",
                                              " ",
                                              "\t",
                                              "\n",
                                              "<",
                                              ">",
                                              "&",
                                              "\"",
                                              "'",
                                              "&amp;",
                                              "&#65;",
                                              "\xC3\xA9",
                                              "\xE4\xB8\xAD",
                                              "\xF0\x9F\x98\x80",
                                              "%DATE%",
                                              "\\r\\n",
                                              "/"};
        std::string text;
        for (unsigned n = rng_() % 10; n > 0; --n)
            text += kPieces[rng_() % std::size(kPieces)];
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        while (!text.empty() && blank(text.front()))
            text.erase(0, 1);
        while (!text.empty() && blank(text.back()))
            text.pop_back();
        return text;
    }

    std::mt19937& rng_;
};

CTaskRecord RandomTask(std::mt19937& rng, int32_t id, int32_t type) {
    CTaskRecord task;
    RandomFiller filler(rng);
    VisitTaskRecord(filler, task);
    task.ID = id;
    task.Type = type;
    return task;
}

// The task of task-element.xml.
CTaskRecord GoldenTask() {
    CTaskRecord t;
    t.ID = 7;
    t.Name = "Nightly <full>";
    t.Type = 3;
    t.SoureBackupList = {{"a.sql", "/b/a.sql", UINT64_MAX, 1700000000, 1, ""}};
    t.SourceServer.Host = "src";
    t.DestinationServer.Host = "dst";
    CDatabaseItem db;
    db.Name = "shop";
    db.arrTableList = {{0, "orders", 3, 0}};
    db.arrViewList = {{1, "v_orders", 3, 0}};
    db.arrTriggerList = {{2, "t_orders", 3, 0}};
    db.arrStoredProcedures = {{3, "p_orders", 3, 0}};
    db.arrFunctions = {{4, "f_orders", 3, 0}};
    db.arrEvents = {{5, "e_orders", 3, 0}};
    t.BackupOptions.arrDatabase = {db};
    t.BackupFilesOptions.Email.ToList = {{"To", "to@example.com"}};
    t.BackupFilesOptions.Email.CCList = {{"Cc", "cc@example.com"}};
    t.BackupFilesOptions.Email.BCCList = {{"Bcc", "bcc@example.com"}};
    t.SchedulerData.WeekWhatDayOfWeek = -1;
    t.SchedulerData.MonthlyDayOfMonth = 15;
    t.LastRunTime = (int64_t{1} << 32) + 5;
    t.LastRunResult = kLastRunFailed;
    t.SQLStatements = {"SELECT 1;"};
    return t;
}

class TaskListFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(GetDataFilePassword(password_), 0);
        g_DataFolder.Set(temp_.Path());
        g_TaskItemList.FreeTaskItemList();
        path_ = temp_ / "tasks.tsk";
    }
    void TearDown() override { g_TaskItemList.FreeTaskItemList(); }

    void SetTaskList(const std::vector<CTaskRecord>& tasks) {
        g_TaskItemList.FreeTaskItemList();
        for (const CTaskRecord& t : tasks)
            ASSERT_TRUE(g_TaskItemList.AddTaskItem(CTaskListItem(t)));
    }

    std::string Plain() {
        CDataDocument doc;
        EXPECT_EQ(doc.LoadFile(path_, password_, "TaskLists"), 0);
        std::string xml;
        doc.GetXml(xml);
        return xml;
    }

    void WriteXml(const std::string& xml) {
        CDataDocument doc;
        ASSERT_EQ(doc.LoadBytes(xml, "", ""), 0);
        ASSERT_EQ(doc.SaveFile(path_, password_), 0);
    }

    // Tags of the root's children.
    std::vector<std::string> RootTags() {
        CDataDocument doc;
        EXPECT_EQ(doc.LoadFile(path_, password_, "TaskLists"), 0);
        std::vector<std::string> tags;
        const int count = doc.ChildCount();
        for (int i = 0; i < count; ++i) {
            doc.GoRoot(true);
            doc.GoChild(i);
            tags.push_back(doc.CurrentTag());
        }
        return tags;
    }

    // Tags of the children of the element at `path` (below the root).
    std::vector<std::string> ChildTags(const std::string& path) {
        CDataDocument doc;
        EXPECT_EQ(doc.LoadFile(path_, password_, "TaskLists"), 0);
        EXPECT_EQ(doc.GoPath(path), 0) << path;
        std::vector<std::string> tags;
        const int count = doc.ChildCount();
        for (int i = 0; i < count; ++i) {
            doc.GoChild(i);
            tags.push_back(doc.CurrentTag());
            doc.GoParent();
        }
        return tags;
    }

    TempFolder temp_;
    std::string password_;
    std::string path_;
};

// Reads the task element at the root's child 1 of a literal task list.
CTaskRecord ReadElement(const std::string& taskXml) {
    CDataDocument doc;
    EXPECT_EQ(doc.LoadBytes("<TaskLists><Count/>" + taskXml + "</TaskLists>", "", "TaskLists"), 0);
    EXPECT_EQ(doc.GoChild(1), 0);
    CTaskRecord task;
    EXPECT_EQ(ReadTaskNode(doc, task), 0);
    EXPECT_EQ(doc.CurrentTag(), "TaskLists");
    return task;
}

}  // namespace

TEST_F(TaskListFile, KeyOrderMatchesTheGoldenText) {
    SetTaskList({GoldenTask()});
    ASSERT_EQ(SaveTaskList(path_, temp_.Path()), 0);
    EXPECT_EQ(Plain(), ReadBytes(kFixtures + "task-element.xml"));

    // A single task sent alone: the root "Task" is the element, "General" first, "ID" first.
    CDataDocument doc;
    doc.NewDocument("Task");
    ASSERT_EQ(WriteTaskNode(GoldenTask(), doc), 0);
    ASSERT_EQ(doc.GoChild(0), 0);
    EXPECT_EQ(doc.CurrentTag(), "General");
    ASSERT_EQ(doc.GoChild(0), 0);
    EXPECT_EQ(doc.CurrentTag(), "ID");
}

// How the last run ended is a key of its own beside LastRunTime, read by name: a task list
// written before it existed reads as runs that succeeded, and a reader that does not know the
// key passes over it as over any key it does not know.
TEST_F(TaskListFile, LastRunResultIsAKeyOlderListsDoWithout) {
    EXPECT_EQ(
        ReadElement("<Task1><RunTime><LastRunTime>5</LastRunTime></RunTime></Task1>").LastRunResult,
        kLastRunSucceeded);
    const CTaskRecord failed = ReadElement(
        "<Task1><RunTime><LastRunTime>5</LastRunTime><LastRunResult>-1</LastRunResult>"
        "<SomethingNewer>3</SomethingNewer></RunTime></Task1>");
    EXPECT_EQ(failed.LastRunResult, kLastRunFailed);
    EXPECT_EQ(failed.LastRunTime, 5);
}

TEST_F(TaskListFile, RandomTasksRoundTripForEveryType) {
    std::mt19937 rng(20240305);
    for (int round = 0; round < 3; ++round) {
        std::vector<CTaskRecord> tasks;
        for (int32_t type = 0; type <= 6; ++type)
            tasks.push_back(RandomTask(rng, type + 1, type));
        SetTaskList(tasks);
        // A new file: the last round's later runs in the file would be kept by the save.
        std::remove(path_.c_str());
        ASSERT_EQ(SaveTaskList(path_, temp_.Path()), 0);
        std::vector<CTaskRecord> loaded;
        ASSERT_EQ(LoadTaskList(path_, loaded), 0);
        ASSERT_EQ(loaded.size(), tasks.size());
        for (size_t i = 0; i < tasks.size(); ++i)
            EXPECT_EQ(loaded[i], tasks[i]) << i;

        // The same through an append and through updates in place with other random values.
        const CTaskRecord extra = RandomTask(rng, 50, round);
        ASSERT_EQ(AppendTask(extra, temp_.Path(), path_), 0);
        for (int32_t type = 0; type <= 6; ++type) {
            tasks[type] = RandomTask(rng, type + 1, 6 - type);
            ASSERT_EQ(UpdateTaskInFile(path_, tasks[type]), 0);
        }
        tasks.push_back(extra);
        ASSERT_EQ(LoadTaskList(path_, loaded), 0);
        ASSERT_EQ(loaded.size(), tasks.size());
        for (size_t i = 0; i < tasks.size(); ++i)
            EXPECT_EQ(loaded[i], tasks[i]) << i;
    }
}

TEST_F(TaskListFile, ReadingRule) {
    struct Case {
        const char* what;
        std::string xml;
        void (*check)(const CTaskRecord&);
    };
    const Case cases[] = {
        {"-12abc", "<T><General><ID>-12abc</ID></General></T>",
         [](const CTaskRecord& t) { EXPECT_EQ(t.ID, -12); }},
        {"letters", "<T><General><ID>abc</ID></General></T>",
         [](const CTaskRecord& t) { EXPECT_EQ(t.ID, 0); }},
        {"2147483648", "<T><General><ID>2147483648</ID><Type>-2147483649</Type></General></T>",
         [](const CTaskRecord& t) {
             EXPECT_EQ(t.ID, INT_MAX);
             EXPECT_EQ(t.Type, INT_MIN);
         }},
        {"only General", "<T><General><ID>3</ID></General></T>",
         [](const CTaskRecord& t) {
             CTaskRecord expected;
             expected.ID = 3;
             EXPECT_EQ(t, expected);
             EXPECT_EQ(t.DestNewDBName, "%DATABASE%_%DATE%_%TIME%");
         }},
        {"Total above items",
         "<T><DataBase><SoureBackupList><Total>3</Total><Item><Type>2</Type></Item>"
         "<Item><FileName>b</FileName></Item></SoureBackupList></DataBase></T>",
         [](const CTaskRecord& t) {
             ASSERT_EQ(t.SoureBackupList.size(), 2u);
             EXPECT_EQ(t.SoureBackupList[0].Type, 2);
             EXPECT_EQ(t.SoureBackupList[1].Type, -1);  // not the item before it
             EXPECT_EQ(t.SoureBackupList[1].FileName, "b");
         }},
        {"Total below items",
         "<T><DataBase><SoureBackupList><Total>1</Total><Item/><Item/></SoureBackupList>"
         "</DataBase></T>",
         [](const CTaskRecord& t) { EXPECT_EQ(t.SoureBackupList.size(), 1u); }},
        {"no Total",
         "<T><DataBase><SoureBackupList><Item/><Item/></SoureBackupList></DataBase></T>",
         [](const CTaskRecord& t) { EXPECT_TRUE(t.SoureBackupList.empty()); }},
        {"huge Total",
         "<T><DataBase><SoureBackupList><Total>2147483647</Total><Item/></SoureBackupList>"
         "</DataBase></T>",
         [](const CTaskRecord& t) { EXPECT_EQ(t.SoureBackupList.size(), 1u); }},
        {"size beyond int64",
         "<T><DataBase><SoureBackupList><Total>2</Total><Item><Size>18446744073709551615</Size>"
         "</Item><Item><Size>-5</Size></Item></SoureBackupList></DataBase></T>",
         [](const CTaskRecord& t) {
             ASSERT_EQ(t.SoureBackupList.size(), 2u);
             EXPECT_EQ(t.SoureBackupList[0].Size, uint64_t{INT64_MAX});
             EXPECT_EQ(t.SoureBackupList[1].Size, 0u);
         }},
        {"database items",
         "<T><Backup><BackupOptions><arrDatabase><Total>2</Total>"
         "<Item><Name>a</Name><arrViewList><Total>1</Total><Item><Name>v</Name></Item>"
         "</arrViewList></Item><Item><Name>b</Name></Item></arrDatabase>"
         "<AdvancedSettings><Where>x&lt;1 &amp; y=&apos;z&apos;</Where></AdvancedSettings>"
         "</BackupOptions></Backup></T>",
         [](const CTaskRecord& t) {
             const auto& dbs = t.BackupOptions.arrDatabase;
             ASSERT_EQ(dbs.size(), 2u);
             ASSERT_EQ(dbs[0].arrViewList.size(), 1u);
             EXPECT_EQ(dbs[0].arrViewList[0].Type, 0);
             EXPECT_EQ(dbs[0].arrViewList[0].SelectState, 3);
             EXPECT_TRUE(dbs[1].arrViewList.empty());
             EXPECT_EQ(t.BackupOptions.AdvancedSettings.MaxPacketSize, 1048576);
             EXPECT_EQ(t.BackupOptions.AdvancedSettings.Where, "x<1 & y='z'");
         }},
        {"no BackupOptions, BackupFilesOptions read",
         "<T><Backup><BackupFilesOptions><DataToNew>1</DataToNew><SMTP><Port>99</Port></SMTP>"
         "<FtpConnect><Host>h</Host></FtpConnect></BackupFilesOptions></Backup></T>",
         [](const CTaskRecord& t) {
             EXPECT_EQ(t.BackupOptions, CBackupObjectsBlock());
             EXPECT_EQ(t.BackupFilesOptions.DataToNew, 1);
             EXPECT_EQ(t.BackupFilesOptions.UseFTP, 1);
             EXPECT_EQ(t.BackupFilesOptions.SMTP.Port, 25);  // only SMTPPort is read
             EXPECT_EQ(t.BackupFilesOptions.FtpConnect.Host, "h");
             EXPECT_EQ(t.BackupFilesOptions.FtpConnect.ProxyServer.Port, 80);
         }},
        {"schedule",
         "<T><RunTime><SchedulerData><WeekWhatDayOfWeek>65537</WeekWhatDayOfWeek>"
         "<MonthlyDayOfMonth>9</MonthlyDayOfMonth><LastRunDateTime>5</LastRunDateTime>"
         "</SchedulerData></RunTime></T>",
         [](const CTaskRecord& t) {
             EXPECT_EQ(t.SchedulerData.WeekWhatDayOfWeek, 1);
             EXPECT_EQ(t.SchedulerData.MonthlyDayOfMonth, 0);
             EXPECT_EQ(t.SchedulerData.LastRunDateTime, 5);
             EXPECT_EQ(t.LastRunTime, 0);
         }},
        {"32MonthlyDayOfMonth",
         "<T><RunTime><SchedulerData><32MonthlyDayOfMonth>15</32MonthlyDayOfMonth>"
         "<WeekWhatDayOfWeek>-1</WeekWhatDayOfWeek></SchedulerData>"
         "<LastRunTime>4294967301</LastRunTime></RunTime></T>",
         [](const CTaskRecord& t) {
             EXPECT_EQ(t.SchedulerData.MonthlyDayOfMonth, 15);
             EXPECT_EQ(t.SchedulerData.WeekWhatDayOfWeek, -1);
             EXPECT_EQ(t.LastRunTime, 4294967301);
         }},
        {"statements",
         "<T><SQL_comment><SQLStatements><Total>3</Total>"
         "<Item><SQLStatements>one</SQLStatements></Item><Item/>"
         "<Item><SQLStatements></SQLStatements></Item></SQLStatements></SQL_comment>"
         "<En_Disable/></T>",
         [](const CTaskRecord& t) {
             EXPECT_EQ(t.SQLStatements, (std::vector<std::string>{"one", ""}));
             EXPECT_EQ(t.Enable, 1);
             EXPECT_EQ(t.Deleted, 0);
         }},
        {"name trimmed", "<T><General><Name>  padded name </Name></General></T>",
         [](const CTaskRecord& t) { EXPECT_EQ(t.Name, "padded name"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(ReadElement(c.xml));
    }
    // The key that begins with digits is written and read back as it stands, and -1 in the
    // 16-bit field is written back as the same text.
    CTaskRecord t;
    t.SchedulerData.MonthlyDayOfMonth = 15;
    t.SchedulerData.WeekWhatDayOfWeek = -1;
    CDataDocument doc;
    doc.NewDocument("Task");
    ASSERT_EQ(WriteTaskNode(t, doc), 0);
    std::string bytes;
    ASSERT_EQ(doc.EncodeBytes("", bytes), 0);
    EXPECT_NE(bytes.find("<32MonthlyDayOfMonth>15</32MonthlyDayOfMonth>"), std::string::npos);
    EXPECT_NE(bytes.find("<WeekWhatDayOfWeek>-1</WeekWhatDayOfWeek>"), std::string::npos);
    CDataDocument back;
    ASSERT_EQ(back.LoadBytes(bytes, "", "Task"), 0);
    CTaskRecord read;
    ReadTaskNode(back, read);
    EXPECT_EQ(read, t);
}

TEST_F(TaskListFile, UpdateInPlace) {
    CTaskRecord a = GoldenTask();
    a.SoureBackupList = {{"1", "", 1, 1, 1, ""}, {"2", "", 2, 2, 2, ""}, {"3", "", 3, 3, 3, ""}};
    SetTaskList({a});
    ASSERT_EQ(SaveTaskList(path_, temp_.Path()), 0);

    // A missing id leaves the file byte for byte.
    const std::string before = ReadBytes(path_);
    CTaskRecord ghost = a;
    ghost.ID = 99;
    EXPECT_EQ(UpdateTaskInFile(path_, ghost), -1);
    EXPECT_EQ(ReadBytes(path_), before);

    CTaskRecord b = a;
    b.Name = "renamed";
    b.SoureBackupList.resize(1);
    b.BackupFilesOptions.Email.CCList.clear();
    b.SQLStatements = {"A", "B"};
    b.SourceServer.Port = 3307;
    ASSERT_EQ(UpdateTaskInFile(path_, b), 0);
    const std::string once = ReadBytes(path_);
    std::vector<CTaskRecord> loaded;
    ASSERT_EQ(LoadTaskList(path_, loaded), 0);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], b);

    // Rebuilt lists are the last children of their groups.
    EXPECT_EQ(ChildTags("Task7/DataBase").back(), "SoureBackupList");
    EXPECT_EQ(ChildTags("Task7/Backup/BackupOptions").back(), "arrDatabase");
    const auto email = ChildTags("Task7/Backup/BackupFilesOptions/Email");
    EXPECT_EQ(std::vector<std::string>(email.end() - 3, email.end()),
              (std::vector<std::string>{"ToList", "CCList", "BCCList"}));
    EXPECT_EQ(ChildTags("Task7/SQL_comment").back(), "SQLStatements");

    // A second update with the same record gives the same text.
    ASSERT_EQ(UpdateTaskInFile(path_, b), 0);
    CDataDocument first;
    ASSERT_EQ(first.LoadBytes(once, password_, "TaskLists"), 0);
    std::string firstXml;
    first.GetXml(firstXml);
    EXPECT_EQ(Plain(), firstXml);
}

TEST_F(TaskListFile, UpdateAddsMissingGroupsAndKeepsUnknownKeys) {
    CTaskRecord t;
    t.ID = 5;
    SetTaskList({t});
    ASSERT_EQ(SaveTaskList(path_, temp_.Path()), 0);
    {
        // Take "Compress" out, plant a key the layout does not know in "General" and one in a
        // list item.
        CDataDocument doc;
        ASSERT_EQ(doc.LoadFile(path_, password_, "TaskLists"), 0);
        ASSERT_EQ(doc.GoPath("Task5/Backup/BackupFilesOptions/Compress"), 0);
        ASSERT_EQ(doc.RemoveCurrent(), 0);
        ASSERT_EQ(doc.GoPath("Task5/General"), 0);
        ASSERT_EQ(doc.NewChild("Extra", "kept"), 0);
        ASSERT_EQ(doc.GoRoot(true), 0);
        ASSERT_EQ(doc.GoPath("Task5/DataBase/SoureBackupList"), 0);
        ASSERT_EQ(doc.UpdateChildContent("Total", "1"), 0);
        ASSERT_EQ(doc.EnterNewChild("Item"), 0);
        ASSERT_EQ(doc.NewChild("Odd", "gone"), 0);
        ASSERT_EQ(doc.SaveFile(path_, password_), 0);
    }
    t.BackupFilesOptions.Compress.Level = 9;
    t.Name = "n";
    ASSERT_EQ(UpdateTaskInFile(path_, t), 0);

    const auto files = ChildTags("Task5/Backup/BackupFilesOptions");
    EXPECT_EQ(files.back(), "Compress");
    EXPECT_EQ(ChildTags("Task5/Backup/BackupFilesOptions/Compress").size(), 7u);
    EXPECT_EQ(ChildTags("Task5/General"),
              (std::vector<std::string>{"ID", "Name", "Type", "Comments", "Extra"}));
    EXPECT_NE(Plain().find("<Extra>kept</Extra>"), std::string::npos);
    EXPECT_EQ(Plain().find("gone"), std::string::npos);  // left with its list

    std::vector<CTaskRecord> loaded;
    ASSERT_EQ(LoadTaskList(path_, loaded), 0);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], t);
}

// A file that is there but cannot be read is never written over; a missing one is written
// from the task list, which holds the task already.
TEST_F(TaskListFile, UnloadableFileIsKeptAndAMissingOneWrittenFromTheTaskList) {
    CTaskRecord a;
    a.ID = 4;
    a.Name = "from memory";
    SetTaskList({a});
    CTaskRecord b = a;
    b.Name = "changed";
    // Damaged bytes, and a file of another root under the right password.
    testsupport::WriteBytes(path_, "damaged");
    const std::string damaged = testsupport::ReadBytes(path_);
    WriteXml("<Connections><Count/></Connections>");
    for (const std::string& unreadable : {damaged, testsupport::ReadBytes(path_)}) {
        testsupport::WriteBytes(path_, unreadable);
        EXPECT_EQ(UpdateTaskInFile(path_, b), -1);
        EXPECT_EQ(AppendTask(a, temp_.Path(), path_), -1);
        EXPECT_EQ(testsupport::ReadBytes(path_), unreadable);
    }

    std::remove(path_.c_str());
    ASSERT_EQ(UpdateTaskInFile(path_, b), 0);
    std::vector<CTaskRecord> loaded;
    ASSERT_EQ(LoadTaskList(path_, loaded), 0);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].Name, "from memory");
    std::remove(path_.c_str());
    CTaskRecord c;
    c.ID = 8;
    ASSERT_EQ(AppendTask(c, temp_.Path(), path_), 0);  // c is not in the list
    ASSERT_EQ(LoadTaskList(path_, loaded), 0);
    EXPECT_EQ(loaded.size(), 1u);
}

TEST_F(TaskListFile, WholeFileOperations) {
    std::vector<CTaskRecord> tasks(3);
    tasks[0].ID = 4, tasks[1].ID = 9, tasks[2].ID = 12;
    SetTaskList(tasks);
    ASSERT_EQ(SaveTaskList(path_, temp_.Path()), 0);
    EXPECT_EQ(RootTags(), (std::vector<std::string>{"Count", "Task4", "Task9", "Task12"}));
    EXPECT_EQ(ChildTags("Count"), (std::vector<std::string>{"Total", "Version"}));
    EXPECT_EQ(ReadCountValue("TaskLists", "Total", path_), 3);

    CTaskRecord added;
    added.ID = 20;
    ASSERT_EQ(AppendTask(added, temp_.Path(), path_), 0);
    EXPECT_EQ(RootTags().back(), "Task20");
    EXPECT_EQ(ReadCountValue("TaskLists", "Total", path_), 4);
    EXPECT_EQ(ChildTags("Count"), (std::vector<std::string>{"Total", "Version"}));

    // Marking: an id that is missing changes nothing, also for the ids before it.
    const std::string before = ReadBytes(path_);
    EXPECT_EQ(MarkTasksDeleted("1", path_, {4, 99}), -1);
    EXPECT_EQ(ReadBytes(path_), before);
    ASSERT_EQ(MarkTasksDeleted("1", path_, {4, 12}), 0);
    std::vector<CTaskRecord> loaded;
    ASSERT_EQ(LoadTaskList(path_, loaded), 0);
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_EQ(loaded[0].Deleted, 1);
    EXPECT_EQ(loaded[1].Deleted, 0);
    EXPECT_EQ(loaded[2].Deleted, 1);

    // Removing: a missing id removes nothing and Total keeps counting what is there.
    ASSERT_EQ(RemoveTasks(path_, {4, 77, 12}), 0);
    EXPECT_EQ(RootTags(), (std::vector<std::string>{"Count", "Task9", "Task20"}));
    EXPECT_EQ(ReadCountValue("TaskLists", "Total", path_), 2);
    ASSERT_EQ(LoadTaskList(path_, loaded), 0);
    EXPECT_EQ(loaded.size(), 2u);

    // Appending several, and an empty list that still rewrites Count.
    std::vector<CTaskRecord> more(2);
    more[0].ID = 30, more[1].ID = 31;
    ASSERT_EQ(AppendTasks(more, temp_.Path(), path_), 0);
    ASSERT_EQ(AppendTasks({}, temp_.Path(), path_), 0);
    EXPECT_EQ(ReadCountValue("TaskLists", "Total", path_), 4);

    SetTaskList({});
    ASSERT_EQ(SaveTaskList(path_, temp_.Path()), 0);
    EXPECT_EQ(RootTags(), (std::vector<std::string>{"Count"}));
    EXPECT_EQ(ReadCountValue("TaskLists", "Total", path_), 0);
}

// A run's end is stored in its task's element alone: another process's changes saved since
// this one read the file stay (another task, other keys of the same task). A file that is
// missing, cannot be read or lacks the task is not written. A whole-list save keeps a later run
// that another process stored.
TEST_F(TaskListFile, ARunsEndChangesOnlyItsTwoKeys) {
    std::vector<CTaskRecord> tasks(2);
    tasks[0].ID = 4, tasks[1].ID = 9;
    tasks[0].LastRunTime = 100;
    SetTaskList(tasks);
    ASSERT_EQ(SaveTaskList(path_, temp_.Path()), 0);
    // Meanwhile another process renamed task 4 and added task 12.
    CTaskRecord renamed = tasks[0];
    renamed.Name = "renamed elsewhere";
    ASSERT_EQ(UpdateTaskInFile(path_, renamed), 0);
    CTaskRecord added;
    added.ID = 12;
    ASSERT_EQ(AppendTask(added, temp_.Path(), path_), 0);

    ASSERT_EQ(SaveLastRun(path_, 4, 200, kLastRunFailed), 0);
    std::vector<CTaskRecord> loaded;
    ASSERT_EQ(LoadTaskList(path_, loaded), 0);
    ASSERT_EQ(loaded.size(), 3u);
    CTaskRecord expected = renamed;
    expected.LastRunTime = 200;
    expected.LastRunResult = kLastRunFailed;
    EXPECT_EQ(loaded[0], expected);
    EXPECT_EQ(loaded[1], tasks[1]);
    EXPECT_EQ(loaded[2], added);

    // A whole-list save from this process's memory, where task 4 last ran at 100, keeps the
    // later run of the file; for task 9 this process knows the later run.
    g_TaskItemList.FindTaskItem(9)->WithTask([](CTaskRecord& t) {
        t.LastRunTime = 300;
        t.LastRunResult = kLastRunWithErrors;
    });
    ASSERT_EQ(SaveLastRun(path_, 9, 250, kLastRunFailed), 0);
    ASSERT_EQ(SaveTaskList(path_, temp_.Path()), 0);
    ASSERT_EQ(LoadTaskList(path_, loaded), 0);
    ASSERT_GE(loaded.size(), 2u);
    EXPECT_EQ(std::make_pair(loaded[0].LastRunTime, loaded[0].LastRunResult),
              std::make_pair(int64_t(200), int32_t(kLastRunFailed)));
    EXPECT_EQ(std::make_pair(loaded[1].LastRunTime, loaded[1].LastRunResult),
              std::make_pair(int64_t(300), int32_t(kLastRunWithErrors)));

    // Nothing is written where the task is not, or the file cannot be read or is missing.
    const std::string before = ReadBytes(path_);
    EXPECT_EQ(SaveLastRun(path_, 77, 400, kLastRunSucceeded), -1);
    EXPECT_EQ(ReadBytes(path_), before);
    testsupport::WriteBytes(path_, "damaged");
    EXPECT_EQ(SaveLastRun(path_, 4, 400, kLastRunSucceeded), -1);
    EXPECT_EQ(ReadBytes(path_), "damaged");
    std::remove(path_.c_str());
    EXPECT_EQ(SaveLastRun(path_, 4, 400, kLastRunSucceeded), -1);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

// A new task's id comes from the file itself, under the task list's lock between processes:
// above every task of the file (also those another process added since this one read it) and
// at least the caller's lowest id. Another process that holds the lock is waited for.
TEST_F(TaskListFile, NewTasksTakeTheirIdsFromTheFileUnderItsLock) {
    const auto add = [&](int32_t lowestId, std::vector<int32_t>* placed = nullptr) {
        CTaskRecord task;
        task.Name = "new";
        return AppendNewTask(task, lowestId, temp_.Path(), path_, [&](CTaskRecord& t) {
            if (placed != nullptr)
                placed->push_back(t.ID);
            t.Name = "task-" + std::to_string(t.ID);
            return g_TaskItemList.AddTaskItem(CTaskListItem(t)) != nullptr;
        });
    };
    std::vector<int32_t> placed;
    ASSERT_EQ(add(3, &placed), 0);  // a missing file is written whole
    CTaskRecord other;
    other.ID = 7;  // another process's task, which this one never read
    ASSERT_EQ(AppendTask(other, temp_.Path(), path_), 0);
    ASSERT_EQ(add(4, &placed), 0);
    ASSERT_EQ(add(20, &placed), 0);
    EXPECT_EQ(placed, (std::vector<int32_t>{3, 8, 20}));
    EXPECT_EQ(RootTags(), (std::vector<std::string>{"Count", "Task3", "Task7", "Task8", "Task20"}));
    std::vector<CTaskRecord> loaded;
    ASSERT_EQ(LoadTaskList(path_, loaded), 0);
    EXPECT_EQ(loaded.back().Name, "task-20");

    const std::string before = ReadBytes(path_);
    CTaskRecord refused;
    EXPECT_EQ(AppendNewTask(refused, 0, temp_.Path(), path_, [](CTaskRecord&) { return false; }),
              -1);
    CTaskRecord rival = other;
    rival.Name = "another task";
    EXPECT_EQ(AppendTask(rival, temp_.Path(), path_), -1) << "an id the file holds already";
    EXPECT_EQ(ReadBytes(path_), before);

    CRoleLock otherProcess;  // a lock of its own open file, as another process would hold it
    ASSERT_EQ(otherProcess.TryTake(path_ + ".lock"), kRoleTaken);
    std::thread adding([&] { EXPECT_EQ(add(0), 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ReadBytes(path_), before) << "written while another process held the lock";
    otherProcess.Release();
    adding.join();
    // The id the refused task was given (21) stays given.
    EXPECT_EQ(RootTags().back(), "Task22");
    // The same task again (the service stored what its client hands it): it is there once.
    EXPECT_EQ(AppendTask(other, temp_.Path(), path_), 0);
    EXPECT_EQ(RootTags(),
              (std::vector<std::string>{"Count", "Task3", "Task7", "Task8", "Task20", "Task22"}));
    EXPECT_EQ(ReadCountValue("TaskLists", "Total", path_), 5);

    // A data folder that is not there yet (a first start): the writer makes it, then takes the
    // lock whose file lives in it.
    const std::string fresh = temp_ / "fresh/";
    g_DataFolder.Set(fresh);
    ASSERT_EQ(SaveTaskList(fresh + "tasks.tsk", fresh), 0);
    std::vector<CTaskRecord> saved;
    ASSERT_EQ(LoadTaskList(fresh + "tasks.tsk", saved), 0);
    EXPECT_EQ(saved.size(), g_TaskItemList.Count());
}

// The one task-id allocator of a data folder: an id once given is never given again, also
// after its task was deleted for good (by RemoveTasks, or by a whole-list save of a list that
// no longer holds it, as the service saves after a purge) and after the task list file itself
// was replaced; whoever asks (ReserveTaskId, AppendNewTask) gets the next. A file that cannot be
// read gives none.
CTaskRecord MakeTask(int32_t id, const std::string& name) {
    CTaskRecord task;
    task.ID = id;
    task.Name = name;
    return task;
}

TEST_F(TaskListFile, ADeletedTasksIdIsNeverGivenAgain) {
    SetTaskList({MakeTask(0, "bench A"), MakeTask(1, "bench B")});
    ASSERT_EQ(SaveTaskList(path_, temp_.Path()), 0);
    int32_t id = -1;
    ASSERT_EQ(PeekTaskId(path_, 0), 2);
    ASSERT_EQ(ReserveTaskId(path_, 0, id), 0);
    EXPECT_EQ(id, 2) << "above every task of the file";
    ASSERT_EQ(ReserveTaskId(path_, 0, id), 0);
    EXPECT_EQ(id, 3) << "a reserved id is not given twice, though no task holds it yet";

    ASSERT_EQ(RemoveTasks(path_, {1}), 0);  // "bench B" deleted for good
    SetTaskList({MakeTask(0, "bench A"), MakeTask(5, "bench C")});
    ASSERT_EQ(SaveTaskList(path_, temp_.Path()), 0);
    SetTaskList({MakeTask(0, "bench A")});  // the service's save after purging "bench C"
    ASSERT_EQ(SaveTaskList(path_, temp_.Path()), 0);
    EXPECT_EQ(RootTags(), (std::vector<std::string>{"Count", "Task0"}));
    ASSERT_EQ(ReserveTaskId(path_, 0, id), 0);
    EXPECT_EQ(id, 6);

    // An import replaces the file; the ids given stay given.
    std::remove(path_.c_str());
    CTaskRecord made;
    made.Name = "after the import";
    ASSERT_EQ(AppendNewTask(made, 0, temp_.Path(), path_,
                            [](CTaskRecord& t) {
                                return g_TaskItemList.AddTaskItem(CTaskListItem(t)) != nullptr;
                            }),
              0);
    EXPECT_EQ(made.ID, 7);

    testsupport::WriteBytes(path_, "written under another password");
    EXPECT_EQ(ReserveTaskId(path_, 0, id), -1);
    EXPECT_EQ(PeekTaskId(path_, 0), -1);
    CTaskRecord stored;
    EXPECT_EQ(ReadStoredTask(path_, 0, stored), -1);
}

TEST_F(TaskListFile, LoadFollowsTotal) {
    const std::string tasks =
        "<Task1><General><ID>1</ID></General></Task1>"
        "<Task2><General><ID>2</ID></General></Task2>"
        "<Task3><General><ID>3</ID></General></Task3>";
    std::vector<CTaskRecord> loaded;
    WriteXml("<TaskLists><Count><Total>2</Total></Count>" + tasks + "</TaskLists>");
    ASSERT_EQ(LoadTaskList(path_, loaded), 0);
    EXPECT_EQ(loaded.size(), 2u);
    WriteXml("<TaskLists><Count><Total>4</Total></Count>" + tasks + "</TaskLists>");
    EXPECT_EQ(LoadTaskList(path_, loaded), -1);
    EXPECT_EQ(loaded.size(), 3u);
    WriteXml("<TaskLists><Count><Total>-3</Total></Count>" + tasks + "</TaskLists>");
    EXPECT_EQ(LoadTaskList(path_, loaded), 0);
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(LoadTaskList(temp_ / "missing.tsk", loaded), -1);

    // Appending to a file without Count fails and saves nothing.
    WriteXml("<TaskLists>" + tasks + "</TaskLists>");
    const std::string before = ReadBytes(path_);
    CTaskRecord t;
    t.ID = 40;
    EXPECT_EQ(AppendTask(t, temp_.Path(), path_), -1);
    EXPECT_EQ(ReadBytes(path_), before);
}
