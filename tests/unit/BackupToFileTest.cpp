/*
 * Plays the part of the backup engine against CBackupToFileCallBack, calling its event methods
 * directly, and checks the bytes that reach the disk. The order is open, texts, close, commit:
 * until the commit a file lies under a dotted name ending in .partial, where ReadPartial finds it,
 * and afterwards ReadAll reads it under its own name. The fixture gives each test an own folder, a
 * task item and one error text that its sinks share. Written files also go through CBackupFileSet
 * and the completeness and digest checks, so the writing and reading sides are held to one format.
 */
#include "tasks/sinks/BackupToFileSink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "datafiles/RecordQueue.h"
#include "engine/EngineEventCode.h"
#include "engine/dump/BackupFileHeader.h"
#include "engine/sql/BackupFileSet.h"
#include "model/TextHelpers.h"
#include "model/TimeHelpers.h"
#include "support/FileSizeLimit.h"
#include "support/LogQueues.h"
#include "tasks/host/TaskHost.h"
#include "tasks/sinks/BackupFileDigest.h"

namespace {

namespace fs = std::filesystem;
using testsupport::DrainLogQueues;
using testsupport::FileSizeLimit;

// Opens in binary so that "\r\n" reaches the comparisons untouched. A file that does not exist
// gives an empty string, not an exception, so a missing file shows up as a failed comparison.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Splits at "\n" only, so a "\r" stays at the end of its line and the tests can tell the two line
// ends apart. A final newline adds no empty line: "a\r\n\r\n" gives "a\r" and "\r".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// `text` without the digest line before its closing line (BackupFileDigest's test checks it).
std::string WithoutDigest(std::string text) {
    // Only the first digest line is cut, from its prefix up to and including its newline; a text
    // without one comes back unchanged. The cut leaves the closing line directly after the
    // content, which is the form the expected texts are written in.
    const size_t at = text.find(std::string(kContentDigestPrefix));
    if (at != std::string::npos)
        text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

// Turns a local wall clock time into the seconds the sink takes as its time code. The expected
// names and header lines spell out the same local time, so they hold in whatever time zone the
// tests run.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime find out whether daylight saving time applies on that day; a
    // fixed 0 or 1 could shift the result by an hour.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

class BackupToFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time in different
        // processes out of each other's folders.
        folder = fs::temp_directory_path() /
                 ("brisklyn-filewriter-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run with the same process id may have left, and does not create the folder
        // again: opening a backup file has to make it. Tests that need something in place
        // beforehand call create_directories themselves.
        fs::remove_all(folder);
        CTaskRecord task;
        task.Name = "Nightly";
        task.SourceServer.Host = "db.example";
        // Host and port come back as "db.example:3307" in the header's Host line, while %HOST% in
        // a file name gives the host alone.
        task.SourceServer.Port = 3307;
        item = std::make_unique<CTaskListItem>(task);
    }
    void TearDown() override {
        fs::remove_all(folder);
        DrainLogQueues();
    }

    // Ends with a slash because callers append a file name directly, as in Folder() +
    // "three_inc001.sql".
    std::string Folder() const { return folder.string() + "/"; }
    // What is written so far of `name`, still under its temporary name.
    std::string ReadPartial(const std::string& name) const {
        // The folder must exist, since directory_iterator throws otherwise; after a successful
        // open it does.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string n = entry.path().filename().string();
            // The temporary name is a dot, the final name, another dot, a part that is not
            // checked, and ".partial". The dots on both sides keep "x.sql" from matching the
            // temporary file of "ax.sql".
            if (n.rfind("." + name + ".", 0) == 0 && n.ends_with(".partial"))
                return ReadAll(entry.path());
        }
        // A marker instead of an empty string, so that "no temporary file" differs from "a
        // temporary file with nothing in it".
        return "<none>";
    }
    // Puts the sink's closed files in place.
    static void Commit(CBackupToFileCallBack& sink) {
        std::string refused;
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on to its own checks. The text in `refused` is shown to explain the failure.
        ASSERT_EQ(sink.CommitWrittenFiles(refused), 0) << refused;
    }

    fs::path folder;
    // Sinks get a pointer to this item, so it has to outlive them. Options changed through
    // WithTask apply to the sinks a test creates afterwards.
    std::unique_ptr<CTaskListItem> item;
    CLogRecord record;
    // Each sink of a fixture test gets this string's address, so the messages of several sinks add
    // up here. A loop that checks it per case has to clear it between cases once a case is
    // expected to fill it.
    std::string errors;
};

TEST_F(BackupToFileTest, TemplateExpandsTaskDateTimeAndDatabase) {
    CBackupToFileCallBack sink(item.get(), &record, &errors);
    const int64_t at = LocalTime(2024, 3, 5, 14, 7, 9);
    std::string name;
    // The last argument decides whether ".sql" is appended: true here, false in the calls below,
    // which give the bare name.
    ExpandFileNameTemplate(sink, name, "%TASKNAME%_%DATE%", at, true);
    EXPECT_EQ(name, "Nightly_2024-03-05.sql");
    ExpandFileNameTemplate(sink, name, "%TIME%_%HOST%", at, false);
    EXPECT_EQ(name, "14-07-09_db.example");
    sink.SetCurrentDatabase("../a/b");
    ExpandFileNameTemplate(sink, name, "%DATABASE%%DATABASE%", at, false);
    // Each dot and slash of the database name becomes an underscore, so "../a/b" turns into
    // "___a_b" and cannot lead out of the output folder. The host above keeps its dot. Using the
    // placeholder twice shows that each occurrence is replaced.
    EXPECT_EQ(name, "___a_b___a_b");
}

TEST_F(BackupToFileTest, HeaderLinesOfFullFilesAndFragments) {
    CBackupToFileCallBack sink(item.get(), &record, &errors);
    sink.TimeCode = LocalTime(2024, 3, 5, 14, 7, 9);
    ASSERT_EQ(sink.OpenBackupFile(Folder(), "a.sql", "10.11.6-MariaDB", 1), kFileDone);
    ASSERT_EQ(sink.OnSqlText("SELECT 1;\r\n"), 1);
    ASSERT_EQ(sink.CloseBackupFile(), kFileDone);
    // These files get no text, because only their headers matter. Opening them in the same sink is
    // what links them: nothing calls SetBehind here.
    for (const char* further : {"b.sql", "c.sql"}) {
        ASSERT_EQ(sink.OpenBackupFile(Folder(), further, "10.11.6-MariaDB", 1), kFileDone);
        ASSERT_EQ(sink.CloseBackupFile(), kFileDone);
    }
    // One commit puts all three closed files in place; before it none of them can be read under
    // its own name.
    Commit(sink);

    const std::string first = ReadAll(folder / "a.sql");
    const std::vector<std::string> lines = Lines(first);
    // The header takes indexes 0 to 16 with a bare "--" at each odd one, two blank lines follow at
    // 17 and 18, and the first statement stands at 19, so at least 20 lines are needed before
    // indexing.
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ(lines[0], "-- Brisklyn 5.8\r");
    EXPECT_EQ(lines[2], "-- Host: db.example:3307\r");
    EXPECT_EQ(lines[4], "-- MySQL Server Version: 10.11.6-MariaDB\r");
    EXPECT_EQ(lines[6], "-- 2024-03-05 14:07:09\r");  // the backup's time, not the clock's
    EXPECT_EQ(lines[8], "-- This is a full backup\r");
    EXPECT_EQ(lines[10], "-- Time Code: 20240305140709\r");
    // No SetBehind was called and this is the sink's first file, so both "Behind" lines keep their
    // label with nothing after it. The labels stay so that the later lines keep their places.
    EXPECT_EQ(lines[12], "-- Behind Time Code: \r");
    EXPECT_EQ(lines[14], "-- Behind File: \r");
    EXPECT_EQ(lines[16], "-- ------------------------------------------------------\r");
    for (int odd : {1, 3, 5, 7, 9, 11, 13, 15})
        EXPECT_EQ(lines[odd], "--\r") << odd;
    EXPECT_EQ(lines[17], "\r");
    EXPECT_EQ(lines[18], "\r");
    EXPECT_EQ(lines[19], "SELECT 1;\r");
    // Each further file of the same backup names the one written before it, without its
    // folder, and carries the same time.
    for (const auto& [name, before] : {std::pair{"b.sql", "a.sql"}, std::pair{"c.sql", "b.sql"}}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> further = Lines(ReadAll(folder / name));
        ASSERT_GE(further.size(), 17u);
        EXPECT_EQ(further[6], lines[6]);
        EXPECT_EQ(further[10], lines[10]);
        EXPECT_EQ(further[14], std::string("-- Behind File: ") + before + "\r");
    }

    // A fragment starts with a sink of its own, so it cannot know the earlier file by itself;
    // SetBehind hands over that file's name and time. The time shows up in the "Behind Time Code"
    // line as 20240305140709, next to the fragment's own 20240306010203.
    CBackupToFileCallBack fragment(item.get(), &record, &errors);
    fragment.BackupType = 2;
    fragment.TimeCode = LocalTime(2024, 3, 6, 1, 2, 3);
    fragment.SetBehind("full.sql", LocalTime(2024, 3, 5, 14, 7, 9));
    ASSERT_EQ(fragment.OpenBackupFile(Folder(), "c_diff001.sql", "8.0.36", 1), kFileDone);
    ASSERT_EQ(fragment.CloseBackupFile(), kFileDone);
    Commit(fragment);
    const std::vector<std::string> f = Lines(ReadAll(folder / "c_diff001.sql"));
    EXPECT_EQ(f[6], "-- 2024-03-06 01:02:03\r");
    EXPECT_EQ(f[8], "-- This is a differential backup fragment\r");
    EXPECT_EQ(f[10], "-- Time Code: 20240306010203\r");
    EXPECT_EQ(f[12], "-- Behind Time Code: 20240305140709\r");
    EXPECT_EQ(f[14], "-- Behind File: full.sql\r");
}

// What the writer puts at the top of its files is what the restore reads back: the bytes of
// a fragment's header, with the lines that tie it to its chain after the old ones and its end
// in the binary log before the closing line, and a full backup of three files with an
// incremental and a differential fragment ordered into a chain from the last fragment alone,
// with either line end.
TEST_F(BackupToFileTest, WrittenHeadersReadBackAsAChain) {
    // The option holds the escapes as typed, so "\\n" is a backslash and an "n", two characters.
    // `end` below is the real line end that the sink has to make of it.
    for (const char* lineEnd : {"\\r\\n", "\\n"}) {
        SCOPED_TRACE(lineEnd);
        // The file names are the same for both line ends, so the second round must start without
        // the files of the first.
        fs::remove_all(folder);
        const std::string end = std::string(lineEnd) == "\\n" ? "\n" : "\r\n";
        item->WithTask([&](CTaskRecord& task) {
            task.BackupOptions.AdvancedSettings.UseLinesTerminated = 1;
            task.BackupOptions.AdvancedSettings.LinesTerminated = lineEnd;
        });
        const int64_t full = LocalTime(2024, 3, 5, 14, 7, 9);
        const std::string chain = "0123456789abcdef0123456789abcdef";
        // This position joins the backup to its fragments: it is reported to the full backup's
        // sink and given to both fragments as LogStart. The restore side has to find the two equal
        // to see that no log is missing between them.
        const CBinlogPosition snapshot{"mysql-bin.000002", 4, 1709600000, 1};
        const CBinlogPosition read{"mysql-bin.000003", 777, 1709603000, 1};
        CBackupToFileCallBack sink(item.get(), &record, &errors);
        sink.TimeCode = full;
        sink.ChainId = chain;
        // Reported before any file is open, so the sink has to keep the position until it writes
        // the end of a file.
        sink.OnLogPosition(snapshot);
        sink.SetOutputFolder(Folder(), "%DATABASE%");
        for (const char* db : {"one", "two", "three"}) {
            // The order of events for one database: a new file, the start of the database, its
            // texts, the closing of the file. With "%DATABASE%" as template this gives one.sql,
            // two.sql and three.sql.
            sink.OnMessage(kEventNextBackupFile, db);
            sink.OnMessage(kEventDatabaseBegin, db);
            ASSERT_EQ(sink.OnSqlText("SELECT 1;" + end), 1);
            sink.OnMessage(kEventCloseBackupFile, db);
        }
        Commit(sink);
        const int64_t inc = LocalTime(2024, 3, 5, 15, 0, 0);
        CBackupToFileCallBack fragment(item.get(), &record, &errors);
        fragment.BackupType = kBackupIncremental;
        fragment.TimeCode = inc;
        // The fragment hangs on the last file of the full backup. The differential one below names
        // the same file, so the two are alternatives and neither stands behind the other.
        fragment.SetBehind("three.sql", full);
        fragment.ChainId = chain;
        fragment.LogStart = snapshot;
        ASSERT_EQ(fragment.OpenBackupFile(Folder(), "three_inc001.sql", "10.11.6-MariaDB", 1),
                  kFileDone);
        // Comes after the header is written and before the close, so it goes into the "Log End"
        // line near the file's end, while LogStart, set before the open, is in the header.
        fragment.OnLogPosition(read);
        ASSERT_EQ(fragment.CloseBackupFile(), kFileDone);
        Commit(fragment);
        CBackupToFileCallBack diff(item.get(), &record, &errors);
        diff.BackupType = kBackupDifferential;
        diff.TimeCode = LocalTime(2024, 3, 5, 16, 0, 0);
        diff.SetBehind("three.sql", full);
        diff.ChainId = chain;
        diff.LogStart = snapshot;
        ASSERT_EQ(diff.OpenBackupFile(Folder(), "three_diff001.sql", "10.11.6-MariaDB", 1),
                  kFileDone);
        ASSERT_EQ(diff.CloseBackupFile(), kFileDone);
        Commit(diff);

        const std::string bytes = ReadAll(folder / "three_inc001.sql");
        std::string golden;
        for (const char* line : {"-- Brisklyn 5.8",
                                 "--",
                                 "-- Host: db.example:3307",
                                 "--",
                                 "-- MySQL Server Version: 10.11.6-MariaDB",
                                 "--",
                                 "-- 2024-03-05 15:00:00",
                                 "--",
                                 "-- This is a incremental backup fragment",
                                 "--",
                                 "-- Time Code: 20240305150000",
                                 "--",
                                 "-- Behind Time Code: 20240305140709",
                                 "--",
                                 "-- Behind File: three.sql",
                                 "--",
                                 "-- ------------------------------------------------------",
                                 "-- Backup Chain: 0123456789abcdef0123456789abcdef",
                                 "-- Log Start: server 1, file created 1709600000, "
                                 "mysql-bin.000002:4",
                                 "",
                                 "",
                                 "-- Log End: server 1, file created 1709603000, "
                                 "mysql-bin.000003:777",
                                 "-- End of the backup file"})
            golden += line + end;
        // The whole file is compared, so an added, lost or moved line fails. The digest line is
        // taken out first because its value depends on all the bytes above it.
        EXPECT_EQ(WithoutDigest(bytes), golden);
        EXPECT_EQ(CheckBackupFileComplete(Folder() + "three_inc001.sql"), kBackupFileComplete);

        for (const char* last : {"three_inc001.sql", "three_diff001.sql"}) {
            SCOPED_TRACE(last);
            CBackupFileSet set;
            EXPECT_EQ(set.AddFile(Folder() + last, 0, nullptr, ""), 3);
            // The headers lead from the fragment to three.sql, then two.sql, then one.sql, and the
            // set lists them oldest first with the fragment last. Both fragments lie in the
            // folder, yet each set has only four entries: the one that was not asked for must stay
            // out.
            ASSERT_EQ(set.Entries.size(), 4u);
            EXPECT_EQ(set.Entries[0].FileName, "one.sql");
            EXPECT_EQ(set.Entries[1].FileName, "two.sql");
            EXPECT_EQ(set.Entries[1].BehindFile, "one.sql");
            EXPECT_EQ(set.Entries[2].FileName, "three.sql");
            EXPECT_EQ(set.Entries[2].BehindFile, "two.sql");
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(set.Entries[i].TimeCode, "20240305140709");
            EXPECT_EQ(set.Entries[3].FileName, last);
            EXPECT_EQ(set.Entries[3].Kind, std::string(last).find("inc") != std::string::npos
                                               ? kBackupFileIncremental
                                               : kBackupFileDifferential);
            EXPECT_EQ(set.Entries[3].BehindTimeCode, "20240305140709");
            for (const CBackupFileEntry& entry : set.Entries)
                EXPECT_EQ(entry.ChainId, chain);
            EXPECT_EQ(set.Entries[2].LogEnd, LogPointText(snapshot));
            // The fragment has to start exactly where the full backup's log position ends, here
            // mysql-bin.000002:4; a difference would mean changes lost or applied twice.
            EXPECT_EQ(set.Entries[3].LogStart, set.Entries[2].LogEnd);
        }
    }
}

TEST_F(BackupToFileTest, HeaderKeepsItsLinesWhateverTheLineEnd) {
    CTaskRecord task;
    task.BackupOptions.AdvancedSettings.UseLinesTerminated = 1;
    task.BackupOptions.AdvancedSettings.LinesTerminated = "\\n";
    CTaskListItem unixItem(task);
    CBackupToFileCallBack lf(&unixItem, &record, &errors);
    // BuildFileHeader needs no open file, so the header can be checked without writing anything.
    // The missing "\r" shows that the task's own line end is used.
    EXPECT_EQ(Lines(lf.BuildFileHeader())[8], "-- This is a full backup");

    // A ";" ends no line. Used in the header it would run all the comment lines together into one,
    // so the header falls back to "\r\n", as the "\r" expected below shows.
    task.BackupOptions.AdvancedSettings.LinesTerminated = ";";
    CTaskListItem oddItem(task);
    CBackupToFileCallBack odd(&oddItem, &record, &errors);
    odd.BackupType = 1;
    const std::vector<std::string> lines = Lines(odd.BuildFileHeader());
    // The built header stops at its dashed line, index 16. The two blank lines seen in written
    // files are not part of it.
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[8], "-- This is a incremental backup fragment\r");
}

TEST_F(BackupToFileTest, BufferWritesEachFullBatchWhenTheNextStatementArrives) {
    CBackupToFileCallBack sink(item.get(), &record, &errors);
    sink.BatchSize = 2;
    ASSERT_EQ(sink.OpenBackupFile(Folder(), "x.sql", "v", 1), kFileDone);
    // The header is on the disk as soon as the file is open, before any batch, so its length can
    // be used to cut it off every later reading.
    const std::string header = ReadPartial("x.sql");
    auto body = [&] { return ReadPartial("x.sql").substr(header.size()); };
    const char* statements[] = {"s1;\n", "s2;\n", "s3;\n", "s4;\n", "s5;\n"};
    // What the file holds after each statement. With a batch of 2, s1 and s2 fill a batch but stay
    // in memory until s3 arrives; s3 and s4 likewise wait for s5. The fifth statement therefore
    // reaches the file only at the close.
    const char* expected[] = {"", "", "s1;\ns2;\n", "s1;\ns2;\n", "s1;\ns2;\ns3;\ns4;\n"};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(sink.OnSqlText(statements[i]), 1);
        EXPECT_EQ(body(), expected[i]) << i;
    }
    ASSERT_EQ(sink.CloseBackupFile(), kFileDone);
    EXPECT_EQ(WithoutDigest(body()), "s1;\ns2;\ns3;\ns4;\ns5;\n-- End of the backup file\r\n");
    EXPECT_FALSE(fs::exists(folder / "x.sql"));  // complete, but not in place yet
    Commit(sink);
    EXPECT_EQ(WithoutDigest(ReadAll(folder / "x.sql").substr(header.size())),
              "s1;\ns2;\ns3;\ns4;\ns5;\n-- End of the backup file\r\n");
    EXPECT_EQ(ReadPartial("x.sql"), "<none>");
}

// Without batches the texts reach the file a block at a time: whatever the sizes, the file ends
// with every text whole and in order under a digest that matches, what is on the disk is
// always the texts' beginning, and no more than a block waits in memory; a run throttled by a
// delay writes each text at once.
TEST_F(BackupToFileTest, WithoutBatchesTextsReachTheFileInBlocksWholeAndInOrder) {
    // The sink's own block size, so the cases stay at its edges if that size changes.
    constexpr size_t kBlock = kFileWriteBytes;
    struct Case {
        const char* what;
        std::vector<size_t> sizes;
        int32_t delay = 0;
    };
    // The sizes sit around the edge of a block. Four quarters fill it exactly, and the 10 bytes
    // after them must start a new one; kBlock - 1 followed by 2 makes one byte more than fits; 3 *
    // kBlock + 7 never fits at all. No text leaves only the header and the closing lines.
    const std::vector<Case> cases = {
        {"a run with a delay", {10, 20, kBlock / 2}, 1},
        {"small texts that fill the block exactly, then one more",
         {kBlock / 4, kBlock / 4, kBlock / 4, kBlock / 4, 10}},
        {"one byte past the block", {kBlock - 1, 2, 5}},
        {"a text of exactly a block between small ones", {100, kBlock, 100}},
        {"a text of several blocks first", {3 * kBlock + 7, 1, kBlock / 2}},
        {"no text", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBackupToFileCallBack sink(item.get(), &record, &errors);
        sink.DelayMilliseconds = c.delay;
        const std::string name = "b" + std::to_string(++n) + ".sql";
        ASSERT_EQ(sink.OpenBackupFile(Folder(), name, "v", 1), kFileDone);
        // Taken right after the open, while the temporary file holds the header alone.
        const size_t header = ReadPartial(name).size();
        std::string expected;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            // Each text of a case has its own letter, so texts that are swapped, repeated or lost
            // change the comparison. Every size is at least 1, which back() below needs; a text of
            // size 1 is just the newline.
            std::string text(c.sizes[i], static_cast<char>('a' + i % 26));
            text.back() = '\n';
            expected += text;
            ASSERT_EQ(sink.OnSqlText(text), 1) << i;
            const std::string body = ReadPartial(name).substr(header);
            // Compares only as much as has been written so far. A body longer than what was sent
            // fails too, because substr then gives a shorter string.
            EXPECT_EQ(body, expected.substr(0, body.size())) << i;
            // The difference is what still waits in memory. With a delay it must be 0 after each
            // text; otherwise it may reach one block, so after the first text of 3 * kBlock + 7
            // bytes at least 2 * kBlock + 7 must be in the file.
            EXPECT_LE(expected.size() - body.size(), c.delay > 0 ? 0 : kBlock) << i;
        }
        ASSERT_EQ(sink.CloseBackupFile(), kFileDone);
        Commit(sink);
        const std::string written = WithoutDigest(ReadAll(folder / name).substr(header));
        EXPECT_EQ(written, expected + "-- End of the backup file\r\n");
        EXPECT_EQ(CheckBackupFileDigest((folder / name).string()), kDigestMatches);
        EXPECT_EQ(errors, "");
    }
}

// A file that cannot take what is written (the disk full, here a limit on the file's size) stops
// the engine with the file named in the error, whether the write fails while the texts come or
// only when the last block goes at the close; what was written is then removed, and no file is
// left under any name.
TEST_F(BackupToFileTest, AWriteThatFailsStopsTheRunAndLeavesNoFile) {
    struct Case {
        const char* what;
        int texts;
        bool failsAtClose;
    };
    // 10002 bytes, against a limit of 16384. Three of them, 30006 bytes, pass the limit but still
    // fit in the sink's memory, so the failure waits for the close. A thousand come to about 10 MB
    // and force a write while texts arrive.
    const std::string text = std::string(10000, 'x') + ";\n";
    for (const Case& c :
         {Case{"while the texts come", 1000, false}, Case{"at the close", 3, true}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        errors.clear();
        CBackupToFileCallBack sink(item.get(), &record, &errors);
        sink.BackupType = kBackupIncremental;
        ASSERT_EQ(sink.OpenBackupFile(Folder(), "x.sql", "v", 1), kFileDone);
        // Set after the open, so that the header goes through and only the texts meet the limit.
        FileSizeLimit limit(16384);
        // Without the limit in force both cases would write their files successfully and prove
        // nothing.
        ASSERT_TRUE(limit.Held());
        int taken = 0;
        while (taken < c.texts && sink.OnSqlText(text) == 1)
            ++taken;
        // The close is called only if all texts were accepted. In the first case the loop has
        // stopped early, and `closed` keeps a value that is not checked there.
        const int closed = taken == c.texts ? sink.CloseBackupFile() : kFileDone;
        // Lifted before the first check on the results, so that a failing check can write its
        // report without running into the limit.
        limit.Lift();
        if (c.failsAtClose) {
            EXPECT_EQ(taken, c.texts);
            EXPECT_EQ(closed, kFileFailed);
        } else {
            EXPECT_LT(taken, c.texts);
            EXPECT_EQ(sink.ErrorFlag, 1);
            // A return of 0 is what tells the engine to stop. It stays 0 for later texts, even a
            // small one, and for progress steps.
            EXPECT_EQ(sink.OnSqlText("SELECT 1;\n"), 0);
            EXPECT_EQ(sink.OnProgress(1, 0), 0);
        }
        // The message names the file by its final name, although the write went to the temporary
        // one, and gives the system's text for EFBIG.
        EXPECT_NE(errors.find("Failed to write file: \"" + Folder() + "x.sql\"! " +
                              std::system_category().message(EFBIG)),
                  std::string::npos)
            << errors;
        std::string writtenFolder;
        std::vector<std::string> written;
        sink.GetWrittenFiles(writtenFolder, written);
        EXPECT_TRUE(written.empty());
        // In the first case no CloseBackupFile came before this call, and still no temporary file
        // may stay behind.
        sink.DeleteWrittenFiles();
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

// A fragment keeps the statements of the selected database only, also those the classifier
// cannot name (they act on the database of the last USE), and the DELIMITER lines; a full
// backup keeps everything.
TEST_F(BackupToFileTest, FragmentsKeepOnlyTheSelection) {
    // "mine" is selected with one table in its list, "other" is switched off. The filter has to
    // decide from these entries, not from which databases turn up in the log.
    item->WithTask([](CTaskRecord& task) {
        CDatabaseItem mine;
        mine.Name = "mine";
        mine.BackupNewContents = 1;
        mine.arrTableList = {CDatabaseObjectItem{kObjectTable, "t", kSelectAll, 0}};
        CDatabaseItem other;
        other.Name = "other";
        other.SelectState = kSelectNone;
        task.BackupOptions.arrDatabase = {mine, other};
    });
    // Each text with whether a fragment keeps it. The same "TRUNCATE t" is dropped after USE
    // `other` and kept after USE `mine`, because it names no database. A named database wins over
    // the current one: the INSERT into `mine`.`t` stays under `other`, and the UPDATE of other.t
    // goes under `mine`. The DELIMITER lines around other.p stay although the procedure goes.
    const std::vector<std::pair<const char*, bool>> statements = {
        {"BEGIN;\r\n", true},
        {"USE `other`;\r\n", false},
        {"SET TIMESTAMP = 1;\r\n", true},
        // A statement framed by DELIMITER lines keeps its frame, under any current database.
        {"DELIMITER $$\r\n", true},
        {"CREATE PROCEDURE mine.p() BEGIN SELECT 1; END$$\r\n", true},
        {"DELIMITER ;\r\n", true},
        {"DELIMITER $$\r\n", true},
        {"CREATE PROCEDURE other.p() BEGIN SELECT 1; END$$\r\n", false},
        {"DELIMITER ;\r\n", true},
        {"TRUNCATE t;\r\n", false},
        {"INSERT INTO other.t VALUES (1);\r\n", false},
        {"INSERT INTO `mine`.`t` VALUES (1);\r\n", true},
        {"USE `mine`;\r\n", true},
        {"TRUNCATE t;\r\n", true},
        {"/*!40000 ALTER TABLE `t` DISABLE KEYS */;\r\n", true},
        {"UPDATE other.t SET a = 1;\r\n", false},
        {"COMMIT;\r\n", true},
    };
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        CBackupToFileCallBack sink(item.get(), &record, &errors);
        sink.BackupType = type;
        const std::string name = "f" + std::to_string(type) + ".sql";
        ASSERT_EQ(sink.OpenBackupFile(Folder(), name, "v", 1), kFileDone);
        const std::string header = ReadPartial(name);
        std::string expected;
        for (const auto& [text, kept] : statements) {
            // A text that is left out still returns 1, because 0 would stop the engine.
            ASSERT_EQ(sink.OnSqlText(text), 1);
            // Type 0 is the full backup, which filters nothing, so its expected text is the whole
            // input.
            if (kept || type == 0)
                expected += text;
        }
        ASSERT_EQ(sink.CloseBackupFile(), kFileDone);
        Commit(sink);
        EXPECT_EQ(WithoutDigest(ReadAll(folder / name).substr(header.size())),
                  expected + "-- End of the backup file\r\n");
    }
}

// What only frames statements that a fragment leaves out goes with them: a transaction that
// keeps nothing goes whole, a timestamp or a USE that served only statements left out goes;
// the session settings stay, for the statements after them.
TEST_F(BackupToFileTest, FragmentsLeaveOutWhatOnlyFramedTheStatementsLeftOut) {
    item->WithTask([](CTaskRecord& task) {
        CDatabaseItem mine;
        mine.Name = "mine";
        mine.BackupNewContents = 1;
        task.BackupOptions.arrDatabase = {mine};
    });
    // BEGIN, SET TIMESTAMP and USE count only once a statement that needs them is kept. In the
    // fourth case the INSERT into other.t takes timestamp 1 with it, while BEGIN and USE `mine`
    // stay for the INSERT into t, which has timestamp 2. A list across both databases is
    // rewritten: "other.x, t, `mine`.y" becomes "`t`, `mine`.`y`". A rename from one database to
    // the other cannot be split, so it is left out and reported.
    const struct {
        const char* what;
        std::vector<std::string> in;
        std::string out;
        std::vector<std::string> errors;  // each in the run's error records
    } cases[] = {
        {"a transaction whose rows were left out", {"BEGIN;", "COMMIT;"}, "", {}},
        {"a transaction of statements left out",
         {"BEGIN;", "SET TIMESTAMP = 1;", "USE `mine`;", "INSERT INTO other.t VALUES (1);",
          "SET TIMESTAMP = 2;", "USE `mine`;", "INSERT INTO other.t VALUES (2);", "COMMIT;"},
         "",
         {}},
        {"its settings stay",
         {"BEGIN;", "SET TIMESTAMP = 1;", "SET @@session.sql_mode=1;",
          "INSERT INTO other.t VALUES (1);", "ROLLBACK;"},
         "SET @@session.sql_mode=1;",
         {}},
        {"a kept statement after statements left out",
         {"BEGIN;", "SET TIMESTAMP = 1;", "USE `mine`;", "INSERT INTO other.t VALUES (1);",
          "SET TIMESTAMP = 2;", "INSERT INTO t VALUES (2);", "COMMIT;"},
         "BEGIN;USE `mine`;SET TIMESTAMP = 2;INSERT INTO t VALUES (2);COMMIT;",
         {}},
        {"outside a transaction, up to the end of the file",
         {"SET TIMESTAMP = 1;", "DROP TABLE other.t;", "SET TIMESTAMP = 2;",
          "SET @@session.time_zone='+00:00';", "DROP TABLE other.u;"},
         "SET @@session.time_zone='+00:00';",
         {}},
        {"statements of no database",
         {"BEGIN;", "SET TIMESTAMP = 1;", "SELECT 1;", "COMMIT;"},
         "BEGIN;SET TIMESTAMP = 1;SELECT 1;COMMIT;",
         {}},
        // Logged without a default database, so no USE of its own: the last USE is not its.
        {"a TRUNCATE of another database's table",
         {"SET TIMESTAMP = 1;", "USE `mine`;", "INSERT INTO t VALUES (1);", "SET TIMESTAMP = 2;",
          "TRUNCATE `other`.t;", "SET TIMESTAMP = 3;", "TRUNCATE TABLE t;"},
         "SET TIMESTAMP = 1;USE `mine`;INSERT INTO t VALUES (1);SET TIMESTAMP = 3;TRUNCATE TABLE "
         "t;",
         {}},
        // Each statement counts for the database whose table it names.
        {"statements on another database's tables while this one is current",
         {"SET TIMESTAMP = 1;", "USE `mine`;", "CREATE INDEX io ON other.o (v);",
          "DROP INDEX io ON `other`.o;", "ALTER TABLE other.o ADD w INT;",
          "RENAME TABLE other.a TO other.b;",
          "SET STATEMENT max_statement_time=9 FOR DELETE FROM "
          "other.o;"},
         "",
         {}},
        {"lists of tables of both databases: the own part stays",
         {"USE `mine`;", "DROP TABLE IF EXISTS other.x, t, `mine`.y;",
          "RENAME TABLE t1 TO t2, other.a TO other.b;"},
         "USE `mine`;DROP TABLE IF EXISTS `t`, `mine`.`y`;RENAME TABLE `t1` TO `t2`;",
         {}},
        {"renames between the databases are left out and named",
         {"USE `mine`;", "RENAME TABLE other.x TO t, u TO other.u, v TO w;",
          "ALTER TABLE w RENAME TO other.w;"},
         "USE `mine`;RENAME TABLE `v` TO `w`;",
         {"`other`.`x` to `mine`.`t`", "`mine`.`u` to `other`.`u`", "`mine`.`w` to `other`.`w`"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBackupToFileCallBack sink(item.get(), &record, &errors);
        sink.BackupType = kBackupIncremental;
        // A small batch makes the longer cases cross batch borders, so lines that frame a
        // statement must be held correctly even if the statement comes in a later batch.
        sink.BatchSize = 2;
        const std::string name = "f" + std::to_string(++n) + ".sql";
        ASSERT_EQ(sink.OpenBackupFile(Folder(), name, "v", 1), kFileDone);
        const std::string header = ReadPartial(name);
        for (const std::string& text : c.in)
            ASSERT_EQ(sink.OnSqlText(text + "\n"), 1);
        ASSERT_EQ(sink.CloseBackupFile(), kFileDone);
        Commit(sink);
        std::string written = WithoutDigest(ReadAll(folder / name).substr(header.size()));
        // Takes the closing line off by its length. The digest line is gone already, so only the
        // statements that were kept remain; a case that keeps nothing leaves an empty string.
        written.erase(written.size() - std::string("-- End of the backup file\r\n").size());
        // The newlines were added only when the texts were sent, so they are removed to match the
        // expected strings.
        EXPECT_EQ(ReplaceAll(written, "\n", ""), c.out);
        for (const std::string& error : c.errors)
            EXPECT_NE(errors.find(error), std::string::npos) << errors;
        if (c.errors.empty()) {
            EXPECT_EQ(errors, "");
        }
        // The next case may expect no errors at all, so nothing of this one may remain.
        errors.clear();
    }
}

// One file per database, and none for a database the engine could not read (no event 0
// between its 20 and 21: it was skipped with its own error record); each file names the one
// kept before it.
TEST_F(BackupToFileTest, OneFilePerDatabaseWithDistinctNamesAndAllDeletedOnFailure) {
    CBackupToFileCallBack sink(item.get(), &record, &errors);
    // The template has no %DATABASE%, so all databases would get the same name; the sink has to
    // add the database itself to keep the files apart.
    sink.SetOutputFolder(Folder(), "%TASKNAME%_%DATE%_%TIME%");
    fs::create_directories(folder);
    std::ofstream(folder / "older.sql") << "kept";
    // Plays a database that cannot be selected: its file is announced, the failure event comes
    // where the begin event would, and a text still follows. That text must be accepted, yet no
    // file may come of it.
    auto skip = [&](const char* db) {
        sink.OnMessage(kEventNextBackupFile, db);
        sink.OnMessage(kEventFailSelectDatabase, db);
        ASSERT_EQ(sink.OnSqlText("SET NAMES utf8;\r\n"), 1);
        sink.OnMessage(kEventCloseBackupFile, db);
    };
    skip("gone");
    EXPECT_EQ(sink.DatabasesRead, 0);
    for (const char* db : {"one", "two", "a/../b"}) {
        // The skipped database falls between "one" and "two", so the file of "two" must name that
        // of "one" as the file before it, not a file that was never kept.
        if (std::string(db) == "two")
            skip("lost");
        sink.OnMessage(kEventNextBackupFile, db);
        ASSERT_EQ(sink.ErrorFlag, 0);
        sink.OnMessage(kEventDatabaseBegin, db);
        ASSERT_EQ(sink.OnSqlText(std::string("USE ") + db + ";\r\n"), 1);
        sink.OnMessage(1, db);
        EXPECT_EQ(sink.CurrentDatabase(), db);  // one file per database keeps the name
        // The closing event comes with an empty text here, so the sink has to clear the current
        // database from its own state.
        sink.OnMessage(kEventCloseBackupFile, "");
        EXPECT_EQ(sink.CurrentDatabase(), "");
    }
    Commit(sink);
    std::string out;
    std::vector<std::string> files;
    sink.GetWrittenFiles(out, files);
    EXPECT_EQ(out, Folder());
    ASSERT_EQ(files.size(), 3u);
    for (const std::string& path : files) {
        EXPECT_EQ(fs::path(path).parent_path(), folder);
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    EXPECT_NE(files[0], files[1]);
    // The name "a/../b" appears with its slash turned into an underscore, and the parent_path
    // check above confirms that the file stayed directly in the output folder.
    EXPECT_NE(files[2].find("a_"), std::string::npos);
    EXPECT_EQ(sink.DatabasesRead, 3);
    size_t onDisk = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        onDisk += entry.path().filename() != "older.sql" ? 1 : 0;
    EXPECT_EQ(onDisk, 3u);  // nothing of "gone" and "lost"
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string before = i == 0 ? "" : fs::path(files[i - 1]).filename().string();
        // Index 14 is the "Behind File" line. It is blank for files[0], names files[0] in files[1]
        // and files[1] in files[2].
        EXPECT_EQ(Lines(ReadAll(files[i]))[14], "-- Behind File: " + before + "\r") << i;
    }

    // The files are committed by now and are deleted all the same, so a run that fails late can
    // still take back what it put in place. Only files this sink wrote may go: older.sql has to
    // survive, and the list of written files is empty afterwards.
    sink.DeleteWrittenFiles();
    for (const std::string& path : files)
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(folder / "older.sql"));
    sink.GetWrittenFiles(out, files);
    EXPECT_TRUE(files.empty());
}

// A file of an earlier run under the same name stays until the new one is complete and put in
// its place. Within one run a name is written once: a second file of that name would take the
// first one's temporary file; a folder of that name could not be replaced at the end.
TEST_F(BackupToFileTest, AnEarlierFileOfTheNameIsReplacedOnlyWhenTheNewOneIsInPlace) {
    fs::create_directories(folder / "taken.sql");
    std::ofstream(folder / "x.sql") << "earlier run";
    CBackupToFileCallBack sink(item.get(), &record, &errors);
    ASSERT_EQ(sink.OpenBackupFile(Folder(), "x.sql", "8.0", 1), kFileDone);
    ASSERT_EQ(sink.OnSqlText("SELECT 1;\r\n"), 1);
    ASSERT_EQ(sink.CloseBackupFile(), kFileDone);
    // The new file is closed and complete, but its name still belongs to the earlier run until the
    // commit. A run that fails before then leaves the old backup readable.
    EXPECT_EQ(ReadAll(folder / "x.sql"), "earlier run");

    struct Refused {
        const char* name;
        int error;
    };
    // Both names are refused at the open, before any text is dumped for them, not at the commit.
    // x.sql is refused only now that this sink has written it; the file of the earlier run did not
    // stop the first open.
    for (const Refused& r : {Refused{"x.sql", EEXIST}, Refused{"taken.sql", EISDIR}}) {
        EXPECT_EQ(sink.OpenBackupFile(Folder(), r.name, "8.0", 1), kFileFailed) << r.name;
        EXPECT_EQ(sink.OpenError(), r.error) << r.name;
    }
    // The two refused opens must not spoil the file closed before them, which is still put in
    // place.
    Commit(sink);
    EXPECT_NE(ReadAll(folder / "x.sql").find("SELECT 1;"), std::string::npos);
    EXPECT_EQ(ReadPartial("x.sql"), "<none>");
}

TEST_F(BackupToFileTest, FileThatCannotBeCreatedStopsTheEngine) {
    fs::create_directories(folder);
    std::ofstream(folder / "blocker") << "a file where a folder should be";
    CBackupToFileCallBack sink(item.get(), &record, &errors);
    // The folder is given without a final slash and the template without a database; the name in
    // the error below, "/x_db.sql", shows that the sink adds both.
    sink.SetOutputFolder((folder / "blocker").string(), "x");
    sink.OnMessage(kEventNextBackupFile, "db");
    // The event call gives no result to the engine, so the failed open is kept in ErrorFlag and
    // makes the next text or progress step return 0.
    EXPECT_EQ(sink.ErrorFlag, 1);
    EXPECT_EQ(sink.OnSqlText("SELECT 1;\n"), 0);
    EXPECT_EQ(sink.OnProgress(1, 0), 0);
    // The file it tried is named, and that it was its folder that could not be made.
    EXPECT_NE(errors.find("Failed to create file: \"" + (folder / "blocker").string() +
                          "/x_db.sql\"! Its folder could not be made: Not a directory."),
              std::string::npos)
        << errors;
}

TEST_F(BackupToFileTest, StopRequestCancelsAtTheNextTextOrProgressStep) {
    CTaskWorkerParam run(nullptr, nullptr, 1);
    CBackupToFileCallBack sink(item.get(), &record, &errors, &run);
    ASSERT_EQ(sink.OpenBackupFile(Folder(), "x.sql", "v", 1), kFileDone);
    EXPECT_EQ(sink.OnSqlText("SELECT 1;\n"), 1);
    EXPECT_EQ(sink.OnProgress(0, 4), 1);
    EXPECT_EQ(sink.OnProgress(1, 1), 1);
    // One step out of the four announced makes 25 percent, stored in the task item where others
    // can read it.
    EXPECT_EQ(item->Progress.load(), 25);
    run.RequestStop();
    // RequestStop itself changes nothing in the sink. The sink notices the request at its next
    // call, returns 0 and sets Cancelled, and from then on it accepts no more text.
    EXPECT_EQ(sink.OnProgress(1, 0), 0);
    EXPECT_EQ(sink.Cancelled, 1);
    EXPECT_EQ(sink.OnSqlText("SELECT 2;\n"), 0);
    // The steps that fail because the stop cut the session say nothing: "User cancel." alone
    // tells what happened.
    errors.clear();
    sink.OnMessage(kEventFailUnlockTables, "unlock tables");
    sink.OnMessage(kEventFailSelectTable, "select table");
    EXPECT_EQ(errors, "");
}

}  // namespace

// Every file carries the digest of what it holds, taken as it was written: the file as
// written passes, and any change to the bytes above the digest line is told, wherever it is.
TEST(BackupFileDigest, TellsEveryChangeOfTheWrittenContent) {
    // This test does not use the fixture, so it makes its own folder, task and error text, and
    // cleans up at its end.
    const fs::path folder =
        fs::temp_directory_path() / ("brisklyn-digest-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    CTaskRecord task;
    task.Name = "Nightly";
    CTaskListItem item(task);
    CLogRecord record;
    std::string errors;
    CBackupToFileCallBack sink(&item, &record, &errors);
    // With three texts, the first two are written when the third arrives and the last one at the
    // close, so the digest has to run on across several writes.
    sink.BatchSize = 2;
    ASSERT_EQ(sink.OpenBackupFile(folder.string() + "/", "d.sql", "v", 1), kFileDone);
    for (const char* text : {"INSERT INTO t VALUES (1,'inc2');\n", "COMMIT;\n", "s3;\n"})
        ASSERT_EQ(sink.OnSqlText(text), 1);
    // Gives the file a "Log End" line, so the cases below can show that the digest covers it as
    // well as the statements.
    sink.OnLogPosition(CBinlogPosition{"mysql-bin.000001", 4, 1, 1709600000});
    ASSERT_EQ(sink.CloseBackupFile(), kFileDone);
    std::string refused;
    ASSERT_EQ(sink.CommitWrittenFiles(refused), 0) << refused;
    const std::string path = (folder / "d.sql").string();
    const std::string written = ReadAll(path);
    const size_t digestLine = written.find(std::string(kContentDigestPrefix));
    ASSERT_NE(digestLine, std::string::npos);
    // The digest line stands between the log end and the closing line.
    EXPECT_TRUE(written.substr(digestLine).ends_with("\r\n-- End of the backup file\r\n"));
    EXPECT_NE(written.rfind(std::string(kLogEndPrefix), digestLine), std::string::npos);

    const std::string firstDigit(1, written[digestLine + kContentDigestPrefix.size()]);
    // Picks a digit that surely differs: "0" becomes "1" and anything else becomes "0", so the
    // altered digest can never equal the written one.
    const std::string otherDigit = firstDigit == "0" ? "1" : "0";
    // Starts from the file as written each time, so the changes of different cases do not add up.
    // `what` has to occur in it: the check names the missing text before replace throws on npos.
    auto replaced = [&](const std::string& what, const std::string& by) {
        std::string text = written;
        const size_t at = text.find(what);
        EXPECT_NE(at, std::string::npos) << what;
        return text.replace(at, what.size(), by);
    };
    struct Case {
        const char* title;
        std::string bytes;
        int result;
    };
    // The edited value keeps its length, so the size alone would not give it away. The cut joins
    // the text before "inc2" to "s3;" and leaves the digest and closing lines whole, so the file
    // still looks finished and only the digest tells. Blank lines after the closing line do not
    // count. A file without a digest line is reported as absent, not as changed.
    const std::vector<Case> cases = {
        {"as written", written, kDigestMatches},
        {"blank lines after the closing line", written + "\r\n\r\n", kDigestMatches},
        {"a value edited", replaced("'inc2'", "'EVL2'"), kDigestMismatch},
        {"a statement removed", replaced("COMMIT;\n", ""), kDigestMismatch},
        {"a header line changed", replaced("-- Time Code: ", "-- Time Code:  "), kDigestMismatch},
        {"the log end changed", replaced("mysql-bin.000001:4", "mysql-bin.000001:5"),
         kDigestMismatch},
        {"the line ends changed", replaced("s3;\n", "s3;\r\n"), kDigestMismatch},
        {"the digest changed",
         replaced(std::string(kContentDigestPrefix) + firstDigit,
                  std::string(kContentDigestPrefix) + otherDigit),
         kDigestMismatch},
        {"cut inside a value, the closing lines kept",
         written.substr(0, written.find("inc2")) + written.substr(written.find("s3;\n")),
         kDigestMismatch},
        {"no digest line (an earlier build)",
         written.substr(0, digestLine) + "-- End of the backup file\r\n", kDigestAbsent},
        {"no closing line", written.substr(0, digestLine), kDigestAbsent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Binary mode writes the bytes of the case exactly. The temporary stream is closed at the
        // end of this statement, so the content is in the file before the check reads it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(CheckBackupFileDigest(path), c.result);
    }
    // A file that cannot be opened has its own result, separate from one that can be read but has
    // no digest.
    EXPECT_EQ(CheckBackupFileDigest((folder / "none.sql").string()), kDigestUnreadable);
    fs::remove_all(folder);
    DrainLogQueues();
}
