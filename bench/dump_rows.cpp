// Row formatting and table dumping speed (see bench/README.md).
//   brisklyn-dump-rows-bench        formats synthetic rows in memory: the row formatter against
//                                   a per-value formatter that allocates (the usual way)
//   brisklyn-dump-rows-bench ROWS   also dumps a table of ROWS rows from the first test server
//                                   (BRISKLYN_TEST_* settings) into a sink that only counts,
//                                   and reports the peak memory before and after
#include <mysql.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/dump/DumperRowFormat.h"
#include "engine/session/MySQLSession.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The process's high-water mark, in kilobytes on Linux. It never falls, so a later reading shows
// growth only where a step went above everything before it.
long PeakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A typical row: an id, a price, a name with the odd quote, a time, a small blob, a NULL.
struct SyntheticRows {
    // Five strings a row, in column order; rows holds pointers into them, so storage must neither
    // grow nor change once rows is filled, and a copy of the struct would still point into the
    // original.
    std::vector<std::string> storage;
    std::vector<std::vector<const char*>> rows;
    std::vector<std::vector<unsigned long>> lengths;

    explicit SyntheticRows(int count) {
        storage.reserve(static_cast<size_t>(count) * 5);
        for (int i = 0; i < count; ++i) {
            storage.push_back(std::to_string(100000 + i));
            // Row 1234 gets the id 101234 and the price 234.34; row 5 gets 5.5, as the decimals
            // are not padded.
            storage.push_back(std::to_string(i % 1000) + "." + std::to_string(i % 100));
            storage.push_back("Customer's name number " + std::to_string(i) + " \"quoted\"");
            storage.push_back("2024-03-01 12:34:56");
            std::string blob(200, '\0');
            // Steps of 7 taken modulo 256 do not repeat within 200 bytes, so a blob holds 200
            // different byte values, among them ones that need escaping. Byte 3 of row 2 is 62 +
            // 21 = 83.
            for (size_t b = 0; b < blob.size(); ++b)
                blob[b] = static_cast<char>((i * 31 + b * 7) & 0xFF);
            storage.push_back(blob);
        }
        // A second loop, because the pointers may be taken only when storage has its final size: a
        // string that moved would leave its pointer dangling.
        for (int i = 0; i < count; ++i) {
            const std::string* s = &storage[static_cast<size_t>(i) * 5];
            // The sixth value is SQL NULL as the client library hands it over: a null pointer with
            // length 0.
            rows.push_back(
                {s[0].c_str(), s[1].c_str(), s[2].c_str(), s[3].c_str(), s[4].data(), nullptr});
            lengths.push_back({s[0].size(), s[1].size(), s[2].size(), s[3].size(), s[4].size(), 0});
        }
    }
};

MYSQL_FIELD Field(enum_field_types type, unsigned int flags, unsigned int charsetnr) {
    MYSQL_FIELD f{};
    f.type = type;
    f.flags = flags;
    f.charsetnr = charsetnr;
    return f;
}

// The straightforward formatter: a string per value, the client library's escaper into a
// temporary, the statement grown by concatenation.
std::string NaiveRow(MYSQL* m, const std::vector<const char*>& row,
                     const std::vector<unsigned long>& lengths, const MYSQL_FIELD* fields) {
    std::string out = "(";
    for (size_t i = 0; i < row.size(); ++i) {
        if (i != 0)
            out += ",";
        std::string value;
        // NULL is tested before anything else, since there are no bytes to read behind a null
        // pointer.
        if (row[i] == nullptr) {
            value = "NULL";
        } else if ((fields[i].flags & kNumericFlag) != 0) {
            value = std::string(row[i], lengths[i]);
        } else {
            // The escaper may double each byte and adds a terminating NUL, so it needs 2 * length
            // + 1 bytes; a 200-byte blob gets 403. The resize then cuts the string to the length
            // the escaper returned.
            std::string escaped(2 * lengths[i] + 3, '\0');
            escaped.resize(mysql_real_escape_string(m, escaped.data(), row[i], lengths[i]));
            value = "\"" + escaped + "\"";
        }
        out += value;
    }
    return out + ")";
}

// Times both formatters over the same rows, five rounds each, with ten rows to an INSERT. Both
// loops build the same statement text around the rows, so the difference in time comes from
// formatting and from how the text is grown.
void FormatInMemory() {
    const int count = 200000;
    const int rounds = 5;
    SyntheticRows data(count);
    const MYSQL_FIELD fields[] = {Field(MYSQL_TYPE_LONG, kNumericFlag, 63),
                                  Field(MYSQL_TYPE_NEWDECIMAL, kNumericFlag, 63),
                                  Field(MYSQL_TYPE_VAR_STRING, 0, 8),
                                  Field(MYSQL_TYPE_DATETIME, 0, 63),
                                  Field(MYSQL_TYPE_BLOB, 0, 63),
                                  Field(MYSQL_TYPE_LONG, kNumericFlag, 63)};
    CRowFormat format;
    format.Setup(fields, 6, ",", '"', false, {}, "");
    size_t bytes = 0;
    auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        CTextBuffer body;
        for (int i = 0; i < count; ++i) {
            // Rows 0 to 9 make one statement: a comma goes before each row but the first, and row
            // 9 closes it. As 200000 is a multiple of 10, no round ends with an open statement,
            // whose bytes would go uncounted.
            if (i % 10 != 0)
                body.Append(',');
            // The cast drops the const of the pointers to fit MYSQL_ROW. The same rows serve the
            // later rounds and the other formatter, so AppendRow must not write through them.
            format.AppendRow(body, const_cast<MYSQL_ROW>(data.rows[i].data()),
                             data.lengths[i].data());
            if (i % 10 == 9) {
                std::string line;
                // The fixed text around the rows is 26 bytes, so with 40 spare the line is
                // allocated once.
                line.reserve(body.Size() + 40);
                line += "INSERT INTO `t` VALUES ";
                line += body.View();
                line += ";\r\n";
                bytes += line.size();
                body.Clear();
            }
        }
    }
    const double ours = Seconds(start);

    // This handle is never connected; it exists because the escaper takes one. Its setup stays
    // outside the timed span.
    MYSQL* m = mysql_init(nullptr);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1");
    size_t naiveBytes = 0;
    start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        std::string body;
        for (int i = 0; i < count; ++i) {
            if (i % 10 != 0)
                body += ",";
            body += NaiveRow(m, data.rows[i], data.lengths[i], fields);
            if (i % 10 == 9) {
                const std::string line = "INSERT INTO `t` VALUES " + body + ";\r\n";
                naiveBytes += line.size();
                body.clear();
            }
        }
    }
    const double naive = Seconds(start);
    mysql_close(m);
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("in memory: %d rows x %d, %.1f MB of statements\n", count, rounds, mb);
    std::printf("  row formatter : %6.3f s  %7.1f MB/s  %5.2f M rows/s\n", ours, mb / ours,
                count * rounds / ours / 1e6);
    // The yes means that both formatters made the same number of bytes.
    std::printf("  per-value     : %6.3f s  %7.1f MB/s  %5.2f M rows/s  (same output: %s)\n", naive,
                static_cast<double>(naiveBytes) / 1e6 / naive, count * rounds / naive / 1e6,
                naiveBytes == bytes ? "yes" : "no");
}

// Counts the statements and keeps none of their text, so the peak memory measured around a dump is
// not the sink's doing.
class CountingSink : public CMySQLCallBackBase {
  public:
    int OnSqlText(std::string text) override {
        bytes += text.size();
        ++statements;
        return 1;
    }
    int OnMessage(int code, std::string text) override {
        std::fprintf(stderr, "event %d %s\n", code, text.c_str());
        return 1;
    }
    int OnProgress(int, int) override { return 1; }
    size_t bytes = 0;
    size_t statements = 0;
};

// An unset variable becomes an empty string, since std::string cannot be built from a null
// pointer; for the port, atoi then gives 0.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

int DumpFromServer(long rows) {
    CConnectionBlock c;
    c.Host = Env("BRISKLYN_TEST_HOST");
    c.Port = std::atoi(Env("BRISKLYN_TEST_PORT").c_str());
    c.Username = Env("BRISKLYN_TEST_USER");
    c.Password = Env("BRISKLYN_TEST_PASSWORD");
    c.ResolveCharsetChoice();
    CMySQLSession s;
    if (s.Open(c) != 0) {
        std::fprintf(stderr, "no server (BRISKLYN_TEST_* settings)\n");
        return 1;
    }
    // A run that was cut off may have left its database behind; the table must start out empty.
    s.Execute("DROP DATABASE IF EXISTS bench_dump_rows");
    s.Execute("CREATE DATABASE bench_dump_rows");
    s.SelectDatabase("bench_dump_rows");
    s.Execute(
        "CREATE TABLE t (id INT PRIMARY KEY, price DECIMAL(10,2), name VARCHAR(80), "
        "at DATETIME, data BLOB, note VARCHAR(20)) CHARSET=latin1");
    auto start = Clock::now();
    // The server makes the rows itself from MariaDB's sequence tables (1000 rows read
    // seq_1_to_1000), so none of them pass through this process before its memory is measured. Row
    // 1234 gets the price 234.25.
    s.Execute(
        "INSERT INTO t SELECT seq, seq % 1000 + 0.25, CONCAT('Customer''s name ', seq, "
        "' \"quoted\"'), '2024-03-01 12:34:56', RANDOM_BYTES(200), NULL FROM seq_1_to_" +
        std::to_string(rows));
    std::printf("server: %ld rows inserted in %.1f s\n", rows, Seconds(start));

    CountingSink sink;
    CBackupObjectsBlock block;
    CMySQLDumper& d = s.Dumper;
    d.Sink = &sink;
    d.Options = block.AdvancedSettings;
    d.LineEnd = "\r\n";
    // Read after the insert and right before the dump, so that a rise in the second reading comes
    // from the dump.
    const long before = PeakKilobytes();
    start = Clock::now();
    const int rc = d.DumpTable(block, "t", 1, 1);
    const double took = Seconds(start);
    const long after = PeakKilobytes();
    const double mb = static_cast<double>(sink.bytes) / 1e6;
    std::printf("  DumpTable rc %d: %zu statements, %.1f MB in %.2f s: %.1f MB/s, %.2f M rows/s\n",
                rc, sink.statements, mb, took, mb / took, rows / took / 1e6);
    std::printf("  peak memory %ld kB before, %ld kB after\n", before, after);
    s.Execute("DROP DATABASE bench_dump_rows");
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    // The server dump first, so that its peak memory is not hidden by the synthetic rows.
    int rc = 0;
    if (argc > 1)
        rc = DumpFromServer(std::atol(argv[1]));
    // Runs even when the server dump failed; the exit code stays that of the dump, or 0 when none
    // was asked for.
    FormatInMemory();
    return rc;
}
