// The bytes of a LOAD DATA file in a fragment go with the statement that loads them: written, in
// their place and unchanged, when it is kept; gone, with the assignment that frees them, when it
// is left out. What is held beyond the filter's memory waits in a temporary file and must come
// back the same, in the same order; a temporary file that cannot be made stops the output.
#include "tasks/sinks/SelectionFilter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/LogQueues.h"
#include "support/StoredCodeAnswers.h"
#include "tasks/host/TaskHost.h"
#include "tasks/sinks/BackupToFileSink.h"

namespace {

// Takes each of `statements` (without terminators) through `filter`, writing nowhere.
void TakeAll(CSelectionFilter& filter, const std::vector<std::string>& statements,
             CFilterRecords& records) {
    const CSelectionFilter::Writer write = [](std::string) { return true; };
    for (const std::string& statement : statements)
        EXPECT_TRUE(filter.Take(statement + ";", statement.size(), write, records));
}

CBackupObjectsBlock MineOnly() {
    CDatabaseItem mine;
    mine.Name = "mine";
    mine.BackupNewContents = 1;
    CBackupObjectsBlock objects;
    objects.arrDatabase = {mine};
    return objects;
}

// `statements` (without terminators) through a filter that keeps `heldInMemory` bytes of held
// texts in memory, then its end: what it wrote, each text followed by ";".
std::string Filtered(const std::vector<std::string>& statements, size_t heldInMemory) {
    CSelectionFilter filter(heldInMemory);
    filter.SetSelection(MineOnly());
    std::string written;
    const CSelectionFilter::Writer write = [&](std::string text) {
        written += text;
        return true;
    };
    CFilterRecords records;
    for (const std::string& statement : statements) {
        EXPECT_TRUE(filter.Take(statement + ";", statement.size(), write, records))
            << filter.Failure();
    }
    EXPECT_TRUE(filter.Finish(write)) << filter.Failure();
    EXPECT_TRUE(records.Errors.empty());
    return written;
}

std::string Block(int file, const std::string& bytes, bool first) {
    const std::string name = "@BRISKLYN_LOAD_DATA_" + std::to_string(file);
    return first ? "SET " + name + " = 0x" + bytes
                 : "SET " + name + " = CONCAT(" + name + ", 0x" + bytes + ")";
}

std::string Load(int file, const std::string& table) {
    return "LOAD DATA LOCAL INFILE 'BRISKLYN_LOAD_DATA_" + std::to_string(file) + "' INTO TABLE " +
           table;
}

std::string Freed(int file) {
    return "SET @BRISKLYN_LOAD_DATA_" + std::to_string(file) + " = NULL";
}

std::string Joined(const std::vector<std::string>& statements) {
    std::string text;
    for (const std::string& statement : statements)
        text += statement + ";";
    return text;
}

TEST(SelectionFilter, AFilesBytesGoWithTheStatementThatLoadsThem) {
    // Blocks of a few hundred bytes, each beyond the smallest memory below.
    auto bytes = [](char c) { return std::string(400, c); };
    const std::string big = "SET @v = '" + std::string(300, 'v') + "'";
    struct Case {
        const char* what;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"a file loaded into a kept table",
         {"BEGIN", Block(1, bytes('A'), true), Block(1, bytes('B'), false),
          Block(1, bytes('C'), false), "SET TIMESTAMP = 5", "USE `mine`", Load(1, "t"), Freed(1),
          "COMMIT"},
         {"BEGIN", Block(1, bytes('A'), true), Block(1, bytes('B'), false),
          Block(1, bytes('C'), false), "SET TIMESTAMP = 5", "USE `mine`", Load(1, "t"), Freed(1),
          "COMMIT"}},
        {"a file loaded into a table left out",
         {"BEGIN", Block(1, bytes('A'), true), Block(1, bytes('B'), false), "SET TIMESTAMP = 5",
          "USE `mine`", Load(1, "other.t"), Freed(1), "COMMIT"},
         {}},
        // Servers of old wrote no BEGIN around it.
        {"a file loaded outside a transaction into a table left out",
         {Block(3, bytes('A'), true), Block(3, bytes('B'), false), "SET TIMESTAMP = 5",
          Load(3, "`other`.`t`"), Freed(3), "SET TIMESTAMP = 6", "INSERT INTO mine.t VALUES (1)"},
         {"SET TIMESTAMP = 6", "INSERT INTO mine.t VALUES (1)"}},
        {"two files of one transaction, the first left out",
         {"BEGIN", Block(1, bytes('A'), true), Block(1, bytes('B'), false), Load(1, "other.t"),
          Freed(1), Block(2, bytes('C'), true), Block(2, bytes('D'), false),
          "SET @@session.sql_mode=1", Load(2, "mine.t"), Freed(2), "COMMIT"},
         {"BEGIN", Block(2, bytes('C'), true), Block(2, bytes('D'), false),
          "SET @@session.sql_mode=1", Load(2, "mine.t"), Freed(2), "COMMIT"}},
        {"the settings held beside a file left out stay, in their order",
         {"BEGIN", big, Block(1, bytes('A'), true), "SET @@session.sql_mode=1",
          Block(1, bytes('B'), false), big + "2", Load(1, "other.t"), Freed(1), "COMMIT"},
         {big, "SET @@session.sql_mode=1", big + "2"}},
        // The source's LOAD DATA failed after its blocks were logged: nothing loads them.
        {"blocks no statement loads",
         {"BEGIN", Block(4, bytes('A'), true), Freed(4), "COMMIT"},
         {Freed(4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All in memory, all on the disk, and some of each.
        for (const size_t memory : {CSelectionFilter::kHeldInMemory, size_t{0}, size_t{700}}) {
            SCOPED_TRACE(memory);
            EXPECT_EQ(Filtered(c.in, memory), Joined(c.out));
        }
    }
}

TEST(SelectionFilter, ATemporaryFileThatCannotBeMadeStopsTheOutput) {
    // A fragment's writer, its file open.
    CTaskRecord task;
    task.BackupOptions = MineOnly();
    CTaskListItem item(task);
    CLogRecord record;
    std::string runErrors;
    CBackupToFileCallBack sink(&item, &record, &runErrors);
    sink.BackupType = kBackupIncremental;
    const std::string folder = ::testing::TempDir() + "brisklyn-filter-spill";
    ASSERT_EQ(sink.OpenBackupFile(folder, "f.sql", "v", 1), kFileDone);

    const char* old = std::getenv("TMPDIR");
    const std::string kept = old != nullptr ? old : "";
    setenv("TMPDIR", "/dev/null/brisklyn", 1);  // a folder nobody can make
    // The filter alone: the block that does not fit in memory is refused, and why is told.
    CSelectionFilter filter(10);
    filter.SetSelection(MineOnly());
    CFilterRecords records;
    const CSelectionFilter::Writer write = [](std::string) { return true; };
    EXPECT_TRUE(filter.Take("BEGIN;", 5, write, records));
    const std::string block = Block(1, std::string(40, 'A'), true);
    EXPECT_FALSE(filter.Take(block + ";", block.size(), write, records));
    EXPECT_NE(filter.Failure().find("temporary file"), std::string::npos) << filter.Failure();
    // The writer: the run gets the error and stops, its file unfinished.
    int taken = sink.OnSqlText("BEGIN;\n");
    const std::string bytes(64 << 10, 'A');
    for (int i = 0; i < 40 && taken == 1; ++i)
        taken = sink.OnSqlText(Block(1, bytes, i == 0) + ";\n");
    if (old != nullptr)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(sink.ErrorFlag, 1);
    EXPECT_NE(runErrors.find("cannot be kept in a temporary file"), std::string::npos) << runErrors;
    sink.DeleteWrittenFiles();
    std::filesystem::remove_all(folder);
    testsupport::DrainLogQueues();
}

// What a statement logged as text reaches through triggers and routines, against the selection
// of `mine`: a write across it either way and a kept statement's read of a left-out table are
// errors, told once a run with their way; a left-out statement's read of a kept table is none;
// SQL built from a text is a notice; a question the source did not answer is an error; a body
// the login cannot see goes to the run's one record.
TEST(SelectionFilter, WhatTriggersReachAcrossTheSelectionIsToldOnceWithItsWay) {
    binlogtest::CStoredCodeAnswers code;
    for (const char* table : {"t", "lg"})
        code.AddTable("mine", table);
    for (const char* table : {"o", "lo"})
        code.AddTable("other", table);
    code.AddTrigger(
        "other", "o", "o_ai", kChangeInsert,
        "BEGIN INSERT INTO mine.lg VALUES (1); SELECT COUNT(*) INTO @n FROM mine.t; END");
    code.AddTrigger("mine", "t", "t_ai", kChangeInsert,
                    "BEGIN SELECT COUNT(*) INTO @n FROM other.lo; CALL other.hidden(); CALL dyn(); "
                    "END");
    code.AddRoutine("other", "hidden", RoutineKind::kProcedure, "", false);
    code.AddRoutine("mine", "dyn", RoutineKind::kProcedure, "BEGIN PREPARE s FROM @q; END");
    code.FailDatabase("gone");
    CTriggerReach reach(code);
    CSelectionFilter filter;
    filter.SetSelection(MineOnly());
    filter.SetTriggerReach(&reach);
    CFilterRecords records;
    for (int i = 0; i < 2; ++i) {
        TakeAll(filter,
                {"INSERT INTO `other`.`o` VALUES (1)", "INSERT INTO `mine`.`t` VALUES (1)",
                 "INSERT INTO `gone`.`x` VALUES (1)"},
                records);
    }
    const std::string t = "A statement on the table `mine`.`t` runs triggers that ";
    const std::string tWay = " (`mine`.`t` -> trigger `mine`.`t_ai` -> ";
    EXPECT_EQ(records.Errors,
              (std::vector<std::string>{
                  "A statement on the table `other`.`o`, which the selection leaves out, runs "
                  "triggers that write the table `mine`.`lg`, which the selection keeps "
                  "(`other`.`o` -> trigger `other`.`o_ai` -> `mine`.`lg`): the statement was left "
                  "out, and what they wrote there is missing.",
                  t + "read the table `other`.`lo`, which the selection leaves out" + tWay +
                      "`other`.`lo`): the statement was kept, and fails where that table is "
                      "missing.",
                  t + "call the procedure `other`.`hidden`, which the selection leaves out" + tWay +
                      "procedure `other`.`hidden`): the statement was kept, and fails where that "
                      "routine is missing.",
                  "A statement on the table `gone`.`x` runs the triggers of the table "
                  "`gone`.`x`, which the source did not answer questions about "
                  "(`gone`.`x`): whether the statement reaches across the selection is not "
                  "known."}));
    EXPECT_EQ(records.Notices,
              (std::vector<std::string>{
                  t +
                  "run the procedure `mine`.`dyn`, which runs SQL built from a text (PREPARE "
                  "or EXECUTE)" +
                  tWay +
                  "procedure `mine`.`dyn`): that SQL cannot be read; the server does not run "
                  "it inside a trigger or a stored function."}));
    // The body the login cannot see is no answer: the run's one record names its database and
    // the grant.
    EXPECT_EQ(filter.UnseenRecord(),
              "The task's login cannot see all the triggers and routines that the statements "
              "logged as text run (the routines of `other`): what they write there was not "
              "followed, and whether those statements reach across the selection is not known. "
              "The grant that lets the login see them: GRANT SELECT ON `mysql`.`proc` TO "
              "`u`@`%`.");
}

// A change that foreign keys may follow, when the source does not answer which cascade: no
// cascade found is no answer, and the run's record says so; a change none may follow (an
// INSERT) asks nothing.
TEST(SelectionFilter, CascadesTheSourceDidNotAnswerAboutAreNoNone) {
    binlogtest::CStoredCodeAnswers code;
    code.AddTable("mine", "t");
    code.AddTable("other", "o");
    code.FailCascades();
    CTriggerReach reach(code);
    CSelectionFilter filter;
    filter.SetSelection(MineOnly());
    filter.SetTriggerReach(&reach);
    CFilterRecords records;
    TakeAll(filter, {"INSERT INTO `other`.`o` VALUES (1)"}, records);
    EXPECT_EQ(filter.UnseenRecord(), "");
    TakeAll(filter, {"DELETE FROM `other`.`o` WHERE id = 1"}, records);
    EXPECT_EQ(records.Errors, std::vector<std::string>{});
    EXPECT_EQ(filter.UnseenRecord(),
              "The source did not answer which foreign keys follow the changes of the tables they "
              "refer to (ON DELETE or ON UPDATE CASCADE or SET NULL): whether changes of tables "
              "the selection leaves out changed tables it keeps, which the server does not log, "
              "is not known.");
}

// A statement the log changed the triggers of after it, in a way it does not tell: an error
// where the selection keeps something of its database, a notice where it keeps nothing of it.
TEST(SelectionFilter, TriggersTheLogDoesNotTellAreAnErrorInsideTheSelection) {
    binlogtest::CStoredCodeAnswers code;
    code.AddTable("mine", "t");
    CBinlogCodeChanges changes;
    changes.NoteStatement("DROP TABLE mine.gone, other.gone", "mine", 20);
    CBinlogPlace place = 10;
    CTriggerReach reach(code);
    reach.FollowLog(&changes, &place);
    CSelectionFilter filter;
    filter.SetSelection(MineOnly());
    filter.SetTriggerReach(&reach);
    CFilterRecords records;
    TakeAll(filter,
            {"INSERT INTO `mine`.`gone` VALUES (1)", "INSERT INTO `other`.`gone` VALUES (1)"},
            records);
    const std::string told =
        " runs the triggers of the table `%`.`gone` (`%`.`gone`), which "
        "changed after the statement in a way the binary log does not tell "
        "(the table was dropped): whether the statement reaches across the "
        "selection is not known.";
    const auto on = [&](const std::string& database) {
        std::string text = "A statement on the table `" + database + "`.`gone`" + told;
        for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%'))
            text.replace(at, 1, database);
        return text;
    };
    EXPECT_EQ(records.Errors, std::vector<std::string>{on("mine")});
    EXPECT_EQ(records.Notices, std::vector<std::string>{on("other")});
}

}  // namespace
