// Binary-log files from disk: the framing reader and the file converter, on the binary logs that
// Debian's mariadb-test-data package installs (written by MySQL 4.1 to 8.0 and MariaDB 5.5 to
// 10.6, some damaged on purpose) and on damaged copies of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine/binlog/BinlogFile.h"
#include "engine/binlog/BinlogFileConverter.h"

using ::testing::HasSubstr;

namespace {

const std::string kTestData = "/usr/share/mysql/mysql-test";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RecordingSink : public CMySQLCallBackBase {
  public:
    int OnSqlText(std::string text) override {
        body += text;
        return 1;
    }
    int OnMessage(int, std::string) override { return 1; }
    int OnProgress(int, int) override { return 1; }
    std::string body;
};

class RecordingConverter : public CBinlogFileConverter {
  public:
    using CBinlogFileConverter::CBinlogFileConverter;
    void OnProblem(const CBinlogFileProblem& p) override { problems.push_back(p); }
    std::vector<CBinlogFileProblem> problems;
};

struct Conversion {
    int rc = 0;
    std::string body;
    std::vector<CBinlogFileProblem> problems;
};

Conversion Convert(const std::string& path) {
    RecordingSink sink;
    CEngineOutput output;
    output.Sink = &sink;
    output.AppendDelimiter = 1;
    output.LineEnd = "\r\n";
    RecordingConverter converter(output);
    MYSQL* handle = mysql_init(nullptr);
    Conversion out;
    out.rc = converter.ConvertFile(path, handle);
    mysql_close(handle);
    out.body = sink.body;
    out.problems = converter.problems;
    return out;
}

// A file in a temporary folder, removed at the end of the test.
struct TempFile {
    explicit TempFile(const std::string& bytes) {
        char name[] = "/tmp/brisklyn-binlog-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            close(fd);
        }
    }
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

}  // namespace

// Which files of the test suite convert and which are refused, event by event, and why.
TEST(BinlogFile, FilesOfOtherServersConvertOrAreRefusedWithAReason) {
    struct Case {
        const char* file;
        std::vector<std::string> reasons;  // empty: every event converts
    };
    const Case cases[] = {
        {"std_data/mariadb-5.5-binlog.000001", {}},
        {"std_data/rpl/master-bin-seq_10.3.36.000001", {}},
        {"std_data/binlog_transaction.000001", {}},
        {"std_data/mdev-4645-binlog_checksum.binlog", {}},
        {"std_data/mdev-4645-binlog_none.binlog", {}},
        // A 5.1 fork whose headers carry 8 (and 12) more bytes, announced by the format.
        {"std_data/mdev-4645-binlog_group_id.binlog", {}},
        {"std_data/mdev-4645-binlog_group_id_checksum.binlog", {}},
        {"std_data/rpl/mysql-5.7.11-stm-temporal-round-binlog.000001", {}},
        {"std_data/rpl/mysql-8.0.13-stm-temporal-round-binlog.000001", {}},
        {"suite/binlog/std_data/write-partial-row.binlog", {}},
        {"suite/binlog/std_data/update-partial-row.binlog", {}},
        {"std_data/mdev35643_mysql_80_binlog.000001",
         {"compressed transaction payload", "partial JSON update"}},
        {"std_data/bug40482-bin.000001", {"incident"}},
        {"std_data/binlog_before_20574.bin", {"encrypted"}},
        {"std_data/bug11747416_32228_binlog.000001", {"cut short"}},
        {"std_data/mdev-39404-binlog.000001", {"checksum mismatch"}},
        {"std_data/corrupt-relay-bin.000624", {"status block runs past the event"}},
        {"suite/binlog/std_data/ver_trunk_row_v2.001", {}},
        // MySQL 4.1's LOAD DATA: its file and statement events (the block between them needs
        // no reason of its own).
        {"suite/binlog/std_data/binlog_old_version_4_1.000001", {"LOAD DATA", "LOAD DATA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Conversion got = Convert(kTestData + "/" + c.file);
        ASSERT_EQ(got.problems.size(), c.reasons.size());
        for (size_t i = 0; i < c.reasons.size(); ++i) {
            EXPECT_THAT(got.problems[i].Reason, HasSubstr(c.reasons[i]));
            EXPECT_GE(got.problems[i].Offset, 4u);
        }
        EXPECT_EQ(got.rc, c.reasons.empty() ? 0 : 1);
    }
    // A LOAD DATA of MySQL 5.1 (blocks, then the statement) loads the bytes its fragment carries.
    const Conversion load = Convert(kTestData + "/suite/binlog/std_data/ver_trunk_row_v2.001");
    EXPECT_THAT(load.body, HasSubstr("SET @BRISKLYN_LOAD_DATA_2 = 0x"));
    EXPECT_THAT(load.body, HasSubstr("LOAD DATA LOCAL INFILE 'BRISKLYN_LOAD_DATA_2' INTO TABLE "
                                     "`t3` FIELDS TERMINATED BY '\\t'"));
    const Conversion row = Convert(kTestData + "/suite/binlog/std_data/update-full-row.binlog");
    // (it assigns the one column its rows change)
    EXPECT_THAT(row.body, HasSubstr("SET @sql = CONCAT(\"UPDATE `test`.`ba` SET `\", @C3_2, "));
    EXPECT_THAT(row.body, HasSubstr(";\r\n"));
}

TEST(BinlogFile, DamagedCopiesAreRefusedAtTheirOffset) {
    // Written by MariaDB 10.3 with CRC32 checksums.
    const std::string original =
        ReadFile(kTestData + "/std_data/rpl/master-bin-seq_10.3.36.000001");
    ASSERT_GT(original.size(), 300u);
    // Offsets of the events: 4, then by their size fields.
    std::vector<uint64_t> offsets;
    CBinlogFileReader reader(original);
    std::string_view event;
    uint64_t offset = 0;
    while (reader.Next(event, offset) == CBinlogFileReader::kEvent)
        offsets.push_back(offset);
    ASSERT_GE(offsets.size(), 4u);

    // Cut inside the third event: the first two convert, the third is reported cut short.
    const TempFile truncated(original.substr(0, offsets[2] + 10));
    const Conversion cut = Convert(truncated.path);
    EXPECT_EQ(cut.rc, 1);
    ASSERT_EQ(cut.problems.size(), 1u);
    EXPECT_EQ(cut.problems[0].Offset, offsets[2]);
    EXPECT_THAT(cut.problems[0].Reason, HasSubstr("cut short"));
    EXPECT_EQ(cut.problems[0].File, truncated.path);

    // A flipped byte in the body of the largest event: its checksum fails, the rest converts.
    size_t largest = 1;
    for (size_t i = 1; i + 1 < offsets.size(); ++i) {
        if (offsets[i + 1] - offsets[i] > offsets[largest + 1] - offsets[largest])
            largest = i;
    }
    std::string flipped = original;
    flipped[offsets[largest] + 19 + 2] ^= 0x20;
    const TempFile damaged(flipped);
    const Conversion bad = Convert(damaged.path);
    EXPECT_EQ(bad.rc, 1);
    ASSERT_EQ(bad.problems.size(), 1u);
    EXPECT_EQ(bad.problems[0].Offset, offsets[largest]);
    EXPECT_THAT(bad.problems[0].Reason, HasSubstr("checksum"));

    // A size field flipped to a huge value, and a file that is no binary log.
    std::string huge = original;
    huge[offsets[2] + 12] = '\x7f';
    const TempFile hugeFile(huge);
    const Conversion h = Convert(hugeFile.path);
    ASSERT_EQ(h.problems.size(), 1u);
    EXPECT_EQ(h.problems[0].Offset, offsets[2]);
    const TempFile text("-- not a binary log\n");
    EXPECT_EQ(Convert(text.path).rc, 1);
    EXPECT_EQ(Convert("/nonexistent/binlog.000001").rc, 1);
}

TEST(BinlogFile, StreamedReadingGivesTheEventsOfTheWholeFile) {
    const std::string path = kTestData + "/std_data/mdev6020-mysql-bin.000001";
    const std::string bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 4u * 65536);
    std::vector<std::pair<uint64_t, std::string>> whole;
    CBinlogFileReader inMemory(bytes);
    std::string_view event;
    uint64_t offset = 0;
    while (inMemory.Next(event, offset) == CBinlogFileReader::kEvent) {
        whole.emplace_back(offset, std::string(event));
    }
    CMappedFileReader file;
    ASSERT_EQ(file.Open(path), 0);
    // One granule at a time, so that events straddle the chunks.
    CBinlogFileReader streamed(file, 1);
    size_t n = 0;
    int rc = 0;
    while ((rc = streamed.Next(event, offset)) == CBinlogFileReader::kEvent) {
        ASSERT_LT(n, whole.size());
        EXPECT_EQ(offset, whole[n].first);
        EXPECT_EQ(event, whole[n].second);
        ++n;
    }
    EXPECT_EQ(rc, CBinlogFileReader::kEnd);
    EXPECT_EQ(n, whole.size());
}
