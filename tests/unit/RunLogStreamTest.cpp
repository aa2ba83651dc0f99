#include "datafiles/RunLogStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RunLogFiles.h"
#include "model/TaskItemList.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

using testsupport::FileSizeLimit;
using testsupport::FilesLeftIn;
using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;
using namespace std::string_literals;

namespace {

CLogRecord Record(const std::string& text, int64_t date = 1700000000, int32_t type = kLogGeneral) {
    CLogRecord r;
    r.CurrentTaskID = 7;
    r.LogType = type;
    r.LogInformation = text;
    r.Date = date;
    return r;
}

// The bytes of a run log holding `records`, printed in one piece.
std::string PrintedRunLog(const std::vector<CLogRecord>& records, const std::string& password) {
    CDataDocument doc;
    StartCountedDocument(doc, kRunLogRootTag);
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(AddRunLogEntry(doc, static_cast<int>(i), records[i]), 0);
    doc.GoPath("Count");
    doc.UpdateChildContent("Total", std::to_string(records.size()));
    std::string bytes;
    EXPECT_EQ(doc.EncodeBytes(password, bytes), 0);
    return bytes;
}

// The records as the loading reader reads them: rc, then Log0 .. Log<Total-1>.
std::pair<int, std::vector<CLogRecord>> LoadedRecords(const std::string& path,
                                                      const std::string& password) {
    CDataDocument doc;
    std::vector<CLogRecord> records;
    if (doc.LoadFile(path, password, kRunLogRootTag) != 0)
        return {-1, records};
    const int total = ReadLoadedCountValue(doc, "Total");
    for (int i = 0; i < total; ++i) {
        doc.GoRoot(true);
        if (doc.GoPath("Log" + std::to_string(i)) != 0)
            return {-1, records};
        CLogRecord record;
        ReadLogEntry(doc, record, false);
        records.push_back(record);
    }
    return {0, records};
}

std::string Encrypted(const std::string& plain, const std::string& password) {
    std::string cipher;
    EXPECT_EQ(EncryptDataBytes(plain, password, cipher), 0);
    return cipher;
}

class RunLogStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(GetDataFilePassword(password_), 0);
        g_DataFolder.Set(temp_.Path());
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
        std::filesystem::create_directories(temp_.Path() + "Logs/t");
    }
    void TearDown() override {
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
    }

    // The full path of a run log whose tail path is "t/<name>".
    std::string RunLogPath(const std::string& name) { return temp_.Path() + "Logs/t/" + name; }

    // Names in the run logs' folder other than the run logs the test made: what a writer left.
    std::vector<std::string> Leftovers(const std::set<std::string>& made) {
        return FilesLeftIn(temp_.Path() + "Logs/t", made);
    }

    TempFolder temp_;
    std::string password_;
};

}  // namespace

// Batch after batch, the streamed run log holds the bytes the printer would write for all its
// records at once, and its readers read every record back.
TEST_F(RunLogStreamTest, ManyBatchesPrintAsTheWholeDocumentWould) {
    const std::vector<std::string> texts = {
        "Backing up table `many`.`t00001`...",
        "",
        "<tag> & \"quoted\" 'apostrophe' ]]> &amp;",
        "two\r\nlines\nand a tab\there",
        "  spaces at both ends  ",
        "Zoë, 表, \xF0\x9F\x98\x80",
        "control \x01\x1f and NUL \0 inside"s,
        "bytes that are no UTF-8: \xFF\xFE\xC0\xAF and \xED\xA0\x80",
        "non-characters \xEF\xBF\xBE\xEF\xBF\xBF",
        "ends with a line feed\n",
    };
    const std::string longText = std::string(200000, 'x') + " a text longer than a read piece";
    const std::string path = RunLogPath("run.log");
    WriteBytes(path, PrintedRunLog({}, password_));

    std::vector<CLogRecord> all;
    const std::vector<size_t> batchSizes = {1, 3, 11, 1, 500, 2, 2000, 37};
    size_t next = 0;
    for (const size_t size : batchSizes) {
        std::vector<CLogRecord> batch;
        for (size_t i = 0; i < size; ++i, ++next) {
            const std::string text = next == 30 ? longText : texts[next % texts.size()];
            batch.push_back(Record(
                text + (next % 3 ? "" : " #" + std::to_string(next)),
                1700000000 + static_cast<int64_t>(next) * 97 - (next % 5 == 0 ? 1LL << 33 : 0),
                static_cast<int32_t>(next % 2)));
        }
        int added = -1;
        ASSERT_EQ(StreamRunLogEntries(path, batch, added), RunLogAppend::kAppended) << next;
        EXPECT_EQ(added, static_cast<int>(size));
        all.insert(all.end(), batch.begin(), batch.end());
        ASSERT_EQ(ReadBytes(path), PrintedRunLog(all, password_)) << "after " << next;
    }
    EXPECT_EQ(Leftovers({"run.log"}), std::vector<std::string>{});

    std::vector<CLogRecord> read;
    ASSERT_EQ(StreamRunLogRecords(path, read), RunLogRead::kRead);
    EXPECT_EQ(read, LoadedRecords(path, password_).second);
    ASSERT_EQ(LoadRunLog(read, "t/run.log"), 0);
    ASSERT_EQ(read.size(), all.size());
    EXPECT_EQ(CountRunLogEntries("t/run.log"), static_cast<int>(all.size()));
    for (size_t i = 0; i < all.size(); i += 37) {
        EXPECT_EQ(read[i].LogType, all[i].LogType) << i;
        EXPECT_EQ(read[i].Date, static_cast<int32_t>(static_cast<uint32_t>(all[i].Date))) << i;
    }
    EXPECT_EQ(read[0].LogInformation, texts[0] + " #0");
    EXPECT_EQ(read[4].LogInformation, "spaces at both ends");  // the reader trims, as ever
    EXPECT_EQ(read[30].LogInformation, longText + " #30");
    EXPECT_EQ(ExportRunLog("t/run.log", temp_ / "export.txt"), 0);
}

// A file that is not exactly as this program prints a run log is neither read nor rewritten
// by the stream: it is left as it was for the loading reader and writer, which read what they
// can and refuse the rest. Whatever the file, readers read what the loading reader reads.
TEST_F(RunLogStreamTest, FilesInAnotherFormAreLeftAsTheyAre) {
    const std::string printed =
        PrintedRunLog({Record("one"), Record("two"), Record("three")}, password_);
    std::string plain;
    ASSERT_EQ(DecryptDataBytes(printed, password_, plain), 0);
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = plain;
        EXPECT_NE(text.find(from), std::string::npos) << from;
        for (size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return Encrypted(text, password_);
    };
    struct Case {
        const char* name;
        std::function<std::string()> bytes;  // nullptr: no file
        bool readable;                       // the loading writer takes it
    };
    const std::vector<Case> cases = {
        {"another declaration",
         [&] { return replaced("encoding=\"utf-8\"", "encoding=\"Unicode\""); }, true},
        {"another indentation", [&] { return replaced("    <Count>", "\t<Count>"); }, true},
        {"all on one line",
         [&] {
             return Encrypted(
                 "<Log_File><Count><Total>1</Total></Count><Log0><Time>5</Time>"
                 "<Type>0</Type><Info>x</Info></Log0></Log_File>",
                 password_);
         },
         true},
        {"root in other letter case", [&] { return replaced("Log_File>", "LOG_FILE>"); }, true},
        {"an entry missing",
         [&] {
             std::string text = plain;
             const size_t from = text.find("    <Log1>");
             return Encrypted(text.erase(from, text.find("    <Log2>") - from), password_);
         },
         true},
        {"entries out of order",
         [&] {
             std::string text = plain;
             const size_t from = text.find("    <Log1>");
             const size_t to = text.find("    <Log2>");
             const std::string one = text.substr(from, to - from);
             text.erase(from, to - from);
             return Encrypted(text.insert(text.find("</Log_File>"), one), password_);
         },
         true},
        {"Total below the entries", [&] { return replaced("<Total>3<", "<Total>2<"); }, true},
        {"Total above the entries", [&] { return replaced("<Total>3<", "<Total>5<"); }, true},
        {"Total with leading zero", [&] { return replaced("<Total>3<", "<Total>03<"); }, true},
        {"Total with a sign", [&] { return replaced("<Total>3<", "<Total>+3<"); }, true},
        {"negative Total", [&] { return replaced("<Total>3<", "<Total>-3<"); }, true},
        {"a garbled block",
         [&] {
             // The block that holds the end of the second entry's closing tag: noise there
             // breaks the document.
             std::string b = printed;
             b[(plain.find("</Log1>") + 6) / 16 * 16 + 3] ^= 0x20;
             return b;
         },
         false},
        {"cut at a block", [&] { return printed.substr(0, printed.size() - 16); }, false},
        {"cut inside a block", [&] { return printed.substr(0, printed.size() - 5); }, false},
        {"another password", [&] { return Encrypted(plain, password_ + "x"); }, false},
        {"not encrypted", [&] { return plain; }, false},
        {"empty", [&] { return std::string(); }, false},
        {"missing", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = RunLogPath("odd.log");
        std::filesystem::remove(path);
        const std::string before = c.bytes ? c.bytes() : std::string();
        if (c.bytes)
            WriteBytes(path, before);
        const std::string name = c.name;
        const bool printed = name.find("entr") != std::string::npos;  // entries only are odd

        // Readers read it as the loading reader does, streamed or not.
        std::vector<CLogRecord> read;
        const int rc = LoadRunLog(read, "t/odd.log");
        const auto loaded = LoadedRecords(path, password_);
        EXPECT_EQ(rc, loaded.first);
        EXPECT_EQ(read, loaded.second);
        EXPECT_EQ(StreamRunLogRecords(path, read) == RunLogRead::kRead,
                  name == "Total below the entries");

        // The stream appends to the printed form whatever its entries, as the loading writer
        // would; it leaves any other file as it was.
        int added = -1;
        EXPECT_EQ(StreamRunLogEntries(path, {Record("new")}, added),
                  printed ? RunLogAppend::kAppended : RunLogAppend::kNotStreamed);
        EXPECT_EQ(added, printed ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(path), c.bytes != nullptr);
        EXPECT_EQ(Leftovers({"odd.log"}), std::vector<std::string>{});
        if (printed) {
            CDataDocument doc;
            ASSERT_EQ(doc.LoadBytes(before, password_, kRunLogRootTag), 0);
            const int total = ReadLoadedCountValue(doc, "Total");
            ASSERT_EQ(AddRunLogEntry(doc, total, Record("new")), 0);
            doc.GoPath("Count");
            doc.UpdateChildContent("Total", std::to_string(total + 1));
            std::string expected;
            ASSERT_EQ(doc.EncodeBytes(password_, expected), 0);
            EXPECT_EQ(ReadBytes(path), expected);
            continue;
        }
        if (!c.bytes)
            continue;
        EXPECT_EQ(ReadBytes(path), before);

        // The run's writer: the loading writer appends to what it can read and refuses the
        // rest, leaving it as it was.
        const int total = CountRunLogEntries("t/odd.log");
        EXPECT_EQ(AppendRunLogRecords({Record("new")}, "t/odd.log") == 0, c.readable);
        if (!c.readable) {
            EXPECT_EQ(ReadBytes(path), before);
            continue;
        }
        EXPECT_EQ(CountRunLogEntries("t/odd.log"), std::max(total, 0) + 1);
        ASSERT_EQ(AppendRunLogRecords({Record("next")}, "t/odd.log"), 0);
        EXPECT_EQ(CountRunLogEntries("t/odd.log"), std::max(total, 0) + 2);
        CDataDocument doc;
        ASSERT_EQ(doc.LoadFile(path, password_, kRunLogRootTag), 0);
        ASSERT_EQ(doc.GoChild(doc.ChildCount() - 1), 0);
        EXPECT_EQ(doc.CurrentTag(), "Log" + std::to_string(std::max(total, 0) + 1));
        EXPECT_EQ(doc.GetChildContent("Info"), "next");
    }
}

// A write that fails halfway (the file system refuses more bytes) leaves the old run log as it
// was and no temporary file; the next append goes through.
TEST_F(RunLogStreamTest, AFailedWriteLeavesTheOldRunLog) {
    const std::string path = RunLogPath("run.log");
    std::vector<CLogRecord> records;
    for (int i = 0; i < 2000; ++i)
        records.push_back(Record("entry " + std::to_string(i) + std::string(100, 'y')));
    const std::string before = PrintedRunLog(records, password_);
    WriteBytes(path, before);

    FileSizeLimit limit(before.size() / 2);
    ASSERT_TRUE(limit.Held());
    int added = -1;
    const RunLogAppend result = StreamRunLogEntries(path, {Record("lost")}, added);
    ASSERT_TRUE(limit.Lift());

    EXPECT_EQ(result, RunLogAppend::kWriteFailed);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(Leftovers({"run.log"}), std::vector<std::string>{});

    ASSERT_EQ(StreamRunLogEntries(path, {Record("kept")}, added), RunLogAppend::kAppended);
    records.push_back(Record("kept"));
    EXPECT_EQ(ReadBytes(path), PrintedRunLog(records, password_));
}

// Total stops at INT_MAX: the records past it are left out, as the loading writer leaves them.
TEST_F(RunLogStreamTest, TotalStopsAtItsLargestValue) {
    const std::string path = RunLogPath("full.log");
    std::string plain;
    ASSERT_EQ(DecryptDataBytes(PrintedRunLog({}, password_), password_, plain), 0);
    const size_t at = plain.find("<Total>0<");
    ASSERT_NE(at, std::string::npos);
    WriteBytes(path, Encrypted(plain.replace(at, 9, "<Total>2147483646<"), password_));
    int added = -1;
    ASSERT_EQ(StreamRunLogEntries(path, {Record("a"), Record("b"), Record("c")}, added),
              RunLogAppend::kAppended);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(CountRunLogEntries("t/full.log"), 2147483647);
    ASSERT_EQ(StreamRunLogEntries(path, {Record("d")}, added), RunLogAppend::kAppended);
    EXPECT_EQ(added, 0);
    CDataDocument doc;
    ASSERT_EQ(doc.LoadFile(path, password_, kRunLogRootTag), 0);
    EXPECT_EQ(doc.GoPath("Log2147483646"), 0);
    EXPECT_EQ(doc.GetChildContent("Info"), "a");
}
