// Statement splitter benchmark.
//
//   brisklyn-split-bench generate FILE MEGABYTES [SEED [ROWS]]
//       writes a reproducible dump body of about MEGABYTES MB (10^6 bytes) shaped like the
//       dumper's output: header comments, preamble, tables with multi-line CREATE TABLE and
//       INSERTs of ROWS rows each (0, the default: tables of 10, 1, 10 and 100 rows in turn;
//       10 is the dumper's default), escaped strings and hex blobs, routines and triggers
//       between DELIMITER lines, epilogue. The SQL is valid for MariaDB and MySQL.
//   brisklyn-split-bench split FILE [CHUNK_BYTES [BATCH]]
//       splits FILE as a restore does (SplitFile with the chunk size, default 10000000; a sink
//       that takes the statements out every BATCH statements, default 1000) and prints bytes,
//       statements, seconds, MB/s and the peak resident memory.
//   brisklyn-split-bench statements FILE [CHUNK_BYTES]
//       splits FILE the same way and writes every statement to standard output, each as its
//       delimiter, a NUL byte, the statement's bytes and a NUL byte: two builds split a file
//       the same when their outputs are the same bytes (compare them with cmp).
#include <sys/resource.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/SqlScriptParser.h"

namespace {

// ---- generation ----------------------------------------------------------------------------

class DumpWriter {
  public:
    DumpWriter(FILE* out, uint64_t seed) : out_(out), rng_(seed) {}

    // Bytes already flushed; what waits in buffer_ is not included, so a caller that needs the
    // exact size adds it or flushes first.
    uint64_t Written() const { return written_; }

    void Line(const std::string& s) {
        buffer_ += s;
        buffer_ += "\r\n";
        // The size is looked at after the line is added, so the buffer can pass 1 MiB by the
        // length of one INSERT.
        if (buffer_.size() >= (1 << 20))
            Flush();
    }
    void Flush() {
        std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
        written_ += buffer_.size();
        buffer_.clear();
    }

    void Header() {
        const char* lines[] = {"-- Brisklyn 5.8",
                               "--",
                               "-- Host: 127.0.0.1:3306",
                               "--",
                               "-- MySQL Server Version: 10.11.6-MariaDB",
                               "--",
                               "-- 2024-05-01 10:00:00",
                               "--",
                               "-- This is a full backup",
                               "--",
                               "-- Time Code: 20240501100000",
                               "--",
                               "-- Behind Time Code: ",
                               "--",
                               "-- Behind File: ",
                               "--",
                               "-- ------------------------------------------------------"};
        for (const char* l : lines)
            Line(l);
        // The old settings go into session variables that Footer reads back by the same names; a
        // setting added here needs its counterpart there.
        Line("SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT;");
        Line("SET CHARACTER_SET_CLIENT='utf8mb4';");
        Line("/*!40101 SET NAMES 'utf8mb4' */;");
        Line("/*!40101 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;");
        Line("/*!40101 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;");
        Line("/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;");
        Line(
            "CREATE DATABASE /*!32312 IF NOT EXISTS */ `bench_split` /*!40100 DEFAULT CHARACTER "
            "SET utf8mb4 */;");
        Line("USE `bench_split`;");
    }

    // Restores in the reverse order of Header. The closing Flush is what makes Written() count the
    // whole file when Generate prints it.
    void Footer() {
        Line("/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;");
        Line("/*!40101 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;");
        Line("/*!40101 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;");
        Line("SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT;");
        Flush();
    }

    // One table of about `bytes` bytes of rows, `perInsert` rows a statement.
    void Table(int k, uint64_t bytes, int perInsert) {
        const std::string name = "`t" + std::to_string(k) + "`";
        Line("DROP TABLE IF EXISTS " + name + ";");
        Line("CREATE TABLE IF NOT EXISTS " + name + " (");
        Line("  `id` int(11) NOT NULL,");
        // The semicolon inside the quoted comment must not end the statement; it tests that the
        // splitter follows quotes.
        Line("  `name` varchar(255) NOT NULL DEFAULT '' COMMENT 'shown; in lists',");
        Line("  `note` text,");
        Line("  `data` blob,");
        Line("  `price` decimal(12,2) DEFAULT NULL,");
        Line("  `created` datetime DEFAULT NULL,");
        Line("  PRIMARY KEY (`id`)");
        Line(") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;");
        Line("/*!40000 ALTER TABLE " + name + " DISABLE KEYS */;");
        Line("LOCK TABLES " + name + " WRITE;");
        // Flushed and buffered bytes together give the position in the output, so a flush in the
        // middle of the table does not disturb the count.
        const uint64_t start = Written() + buffer_.size();
        int id = 0;
        // Tested before each statement, so a table runs over its size by less than one INSERT. A
        // larger perInsert makes that overrun larger.
        while (Written() + buffer_.size() - start < bytes) {
            std::string s = "INSERT INTO " + name + " VALUES ";
            for (int r = 0; r < perInsert; ++r) {
                if (r > 0)
                    s += ',';
                // The ids count up from 1 across the statements of a table, which keeps the
                // primary key free of duplicates.
                Row(s, ++id);
            }
            s += ';';
            Line(s);
        }
        Line("UNLOCK TABLES;");
        Line("/*!40000 ALTER TABLE " + name + " ENABLE KEYS */;");
    }

    // Writes a trigger and a procedure whose bodies hold semicolons, so they come out whole only
    // if the splitter obeys the DELIMITER lines. The table must have been written before, as both
    // name it.
    void Routines(int k) {
        const std::string t = "`t" + std::to_string(k) + "`";
        const std::string n = std::to_string(k);
        Line("DELIMITER $$");
        Line("CREATE DEFINER=CURRENT_USER TRIGGER `trg" + n + "` BEFORE INSERT ON " + t +
             " FOR EACH ROW BEGIN");
        // The apostrophe in this comment must not open a string, and the semicolon must not end
        // anything.
        Line("  -- keep names short; they're shown in lists");
        Line("  SET NEW.name = LEFT(NEW.name, 200);");
        // The string literal opened here runs on into the next line, so its value is a semicolon
        // and a line break. A splitter that works line by line and forgets an open quote goes
        // wrong here.
        Line("  SET NEW.note = CONCAT(IFNULL(NEW.note, ''), ';");
        Line("');");
        Line("END$$");
        Line("DELIMITER ;");
        Line("DELIMITER $$");
        Line("CREATE DEFINER=CURRENT_USER PROCEDURE `count" + n + "`(OUT c INT)");
        Line("BEGIN");
        // A block comment over two lines, with a semicolon and quotes inside it that must count
        // for nothing.
        Line("  /* counts the rows;");
        Line("     a block comment with 'quotes' */");
        Line("  SELECT COUNT(*) INTO c FROM " + t + "; -- counted");
        Line("END$$");
        Line("DELIMITER ;");
    }

  private:
    // Appends one row's values in the column order of the CREATE TABLE in Table; a change to the
    // columns there has to be made here too.
    void Row(std::string& s, int id) {
        s += '(';
        s += std::to_string(id);
        s += ",\"";
        // Asks for 8 to 47 bytes. Text can run over by up to 7, so a name stays within 54 bytes,
        // well under the column's 255 and the 200 the trigger keeps.
        Text(s, 8 + rng_() % 40);
        s += "\",";
        // One note in eight is NULL on average; the others ask for 0 to 199 bytes, where 0 gives
        // an empty string.
        if (rng_() % 8 == 0) {
            s += "NULL";
        } else {
            s += '"';
            Text(s, rng_() % 200);
            s += '"';
        }
        s += ',';
        // Three rows in four get no blob. A drawn length of 0 also becomes NULL, which avoids a 0x
        // with no digits after it.
        const size_t blob = rng_() % 4 == 0 ? rng_() % 64 : 0;
        if (blob == 0) {
            s += "NULL";
        } else {
            static const char* digits = "0123456789ABCDEF";
            s += "0x";
            for (size_t i = 0; i < blob; ++i) {
                // One draw a byte, high half first: 175 is written as AF.
                const unsigned b = unsigned(rng_() & 255);
                s += digits[b >> 4];
                s += digits[b & 15];
            }
        }
        // The longest tail is 32 characters and a NUL, so 64 bytes hold it. Days stop at 28 so
        // that the date exists in each month.
        char tail[64];
        std::snprintf(tail, sizeof tail, ",%u.%02u,\"2024-%02u-%02u %02u:%02u:00\")",
                      unsigned(rng_() % 100000), unsigned(rng_() % 100), unsigned(1 + rng_() % 12),
                      unsigned(1 + rng_() % 28), unsigned(rng_() % 24), unsigned(rng_() % 60));
        s += tail;
    }

    // Words, punctuation, UTF-8 letters and what the client library escapes.
    void Text(std::string& s, size_t length) {
        // Several words would end a statement or open a comment outside quotes. Inside the quoted
        // values they must do neither, which is what makes this text hard to split.
        static const char* words[] = {"order",  "item",  "price", "Zürich", "naïve",
                                      "select", "from;", "--",    "#tag",   "/*",
                                      "*/",     "`x`",   "a,b",   "(1)"};
        // These are already escaped SQL text, so the escaped quotes do not close the value around
        // them.
        static const char* escapes[] = {"\\'", "\\\"", "\\\\", "\\n", "\\r", "\\0", "\\Z"};
        // The length is in bytes of SQL text, not in letters: ü counts as two and an escape as
        // two. The last word is not cut, so the text can end past it.
        const size_t end = s.size() + length;
        while (s.size() < end) {
            // Picks 0 to 13 index the 14 words and 14 and 15 take an escape, one time in eight.
            // Changing the number of words means changing both bounds here.
            const unsigned pick = unsigned(rng_() % 16);
            if (pick < 14) {
                s += words[pick];
            } else {
                s += escapes[rng_() % 7];
            }
            s += ' ';
        }
    }

    FILE* out_;
    // All random choices draw from this one generator, so adding or removing a draw changes the
    // text of everything written after it.
    std::mt19937_64 rng_;
    std::string buffer_;
    uint64_t written_ = 0;
};

int Generate(const char* path, double megabytes, uint64_t seed, int rows) {
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::perror(path);
        return 1;
    }
    // Megabytes are 10^6 bytes here, while the loop's margin is 2^20. A target below that margin
    // gives a file with only the header and footer.
    const uint64_t target = uint64_t(megabytes * 1e6);
    DumpWriter w(out, seed);
    w.Header();
    int k = 0;
    // Tables of about 8 MB: rows one, ten and a thousand to a statement, in turn.
    while (w.Written() + (1 << 20) < target) {
        // Cannot wrap around: the loop condition has just shown that Written() is below the
        // target.
        const uint64_t left = target - w.Written();
        // A target of 20 MB gives two tables of about 8 MB and one of about 4 MB. The loop then
        // stops, as less than 1 MiB is left.
        const uint64_t bytes = left < 8'000'000 ? left : 8'000'000;
        // With ROWS 0, tables 0, 1, 2 and 3 get 10, 1, 10 and 100 rows a statement, and table 4
        // starts again with 10.
        const int perInsert = rows > 0 ? rows : k % 4 == 1 ? 1 : k % 4 == 3 ? 100 : 10;
        w.Table(k, bytes, perInsert);
        // Routines follow tables 0, 5, 10 and so on, after the rows of their table.
        if (k % 5 == 0)
            w.Routines(k);
        // Makes Written() exact again before the loop condition and the size of the next table
        // read it.
        w.Flush();
        ++k;
    }
    w.Footer();
    std::fclose(out);
    std::printf("wrote %s: %" PRIu64 " bytes, %d tables\n", path, w.Written(), k);
    return 0;
}

// ---- splitting -----------------------------------------------------------------------------

// Does what the restore's sink does with the statements, minus the server: takes them out in
// batches inside the kind-4 call and resets the parser, and keeps a percent from kind 1.
class RestoreLikeSink : public CAnalyzeCallBackBase {
  public:
    RestoreLikeSink(CSqlScriptParser& parser, int batch) : parser_(parser), batch_(batch) {}

    int OnAnalyzeProgress(int kind, uint64_t amount) override {
        switch (kind) {
            case kProgressFileSize:
                total_ = amount, position_ = 0;
                break;
            case kProgressTextLength:
                // A new piece of text begins, so what was consumed of the one before joins
                // position_. The amounts of kProgressConsumed count within the current piece
                // alone.
                position_ += pending_;
                pending_ = 0;
                break;
            case kProgressConsumed:
                pending_ = amount;
                // With a 25 MB file in pieces of 10 MB, 5 MB into the second piece gives (10 + 5)
                // * 100 / 25 = 60. An empty file gives 0 instead of dividing by zero.
                percent_ = total_ > 0 ? int(double(position_ + amount) * 100 / double(total_)) : 0;
                break;
            case kProgressStatementDone:
                if (++held_ >= batch_)
                    TakeOut();
                break;
        }
        return 1;
    }

    // Runs inside the parser's own callback while SplitFile is still at work, and once more after
    // it has returned. The statements must be fetched before Reset.
    void TakeOut() {
        held_ = 0;
        // The vector is kept between batches and not cleared here, so the totals need
        // GetStatements to replace its contents rather than add to them.
        parser_.GetStatements(batch_statements_);
        for (const auto& s : batch_statements_) {
            statements_ += 1;
            bytes_ += s.size();
        }
        std::string tail;
        parser_.Reset(tail);
    }

    uint64_t statements_ = 0;
    uint64_t bytes_ = 0;
    int percent_ = 0;

  private:
    // Held by reference: the parser must outlive the sink, so callers declare it first.
    CSqlScriptParser& parser_;
    int batch_;
    int held_ = 0;
    uint64_t total_ = 0, position_ = 0, pending_ = 0;
    std::vector<std::string> batch_statements_;
};

// Writes each statement the sink takes out as delimiter NUL statement NUL.
class WritingSink : public CAnalyzeCallBackBase {
  public:
    explicit WritingSink(CSqlScriptParser& parser) : parser_(parser) {}

    // Takes out after each statement instead of in batches, so the output does not hang on a batch
    // size.
    int OnAnalyzeProgress(int kind, uint64_t) override {
        if (kind == kProgressStatementDone)
            TakeOut();
        return 1;
    }

    void TakeOut() {
        parser_.GetStatements(statements_);
        for (size_t i = 0; i < statements_.size(); ++i) {
            // Delimiters runs parallel to the statements, index by index, and is read before the
            // Reset below.
            const std::string& delimiter = parser_.Delimiters[i];
            std::fwrite(delimiter.data(), 1, delimiter.size(), stdout);
            std::fputc(0, stdout);
            // Written by size, so a statement that itself holds a NUL byte comes out whole.
            std::fwrite(statements_[i].data(), 1, statements_[i].size(), stdout);
            std::fputc(0, stdout);
        }
        std::string tail;
        parser_.Reset(tail);
    }

  private:
    CSqlScriptParser& parser_;
    std::vector<std::string> statements_;
};

int WriteStatements(const char* path, int64_t chunk) {
    CSqlScriptParser parser;
    WritingSink sink(parser);
    const int rc = parser.SplitFile(path, &sink, chunk);
    // Writes whatever the parser still holds when SplitFile returns, also after a failure, before
    // the exit code tells of it. The failure message goes to stderr to keep standard output pure
    // data.
    sink.TakeOut();
    if (rc < 0) {
        std::fprintf(stderr, "SplitFile failed: %d\n", rc);
        return 1;
    }
    return 0;
}

int Split(const char* path, int64_t chunk, int batch) {
    CSqlScriptParser parser;
    RestoreLikeSink sink(parser, batch);
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = parser.SplitFile(path, &sink, chunk);
    // Inside the timed span, since the last batch is seldom full: of 2500 statements in batches of
    // 1000, the last 500 are taken out here.
    sink.TakeOut();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc < 0) {
        std::fprintf(stderr, "SplitFile failed: %d\n", rc);
        return 1;
    }
    // The size is read after the clock has stopped. The speed below is counted over the file's
    // bytes, not over the smaller amount of statement text.
    FILE* f = std::fopen(path, "rb");
    std::fseek(f, 0, SEEK_END);
    const double bytes = double(std::ftell(f));
    std::fclose(f);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time of the whole process up to here; reading the file's size adds a trifle.
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("file %.1f MB, chunk %" PRId64 ", batch %d: %" PRIu64
                " statements (%.1f MB of statement text) in %.3f s (cpu %.3f s) = %.0f MB/s, "
                "peak RSS %.1f MB\n",
                bytes / 1e6, chunk, batch, sink.statements_, double(sink.bytes_) / 1e6, seconds,
                cpu, bytes / 1e6 / seconds, double(usage.ru_maxrss) / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc >= 4) {
        // Without SEED the seed is 1, so two plain calls of the same size write the same file. A
        // ROWS that is no number reads as 0, the mixed sizes.
        return Generate(argv[2], std::atof(argv[3]),
                        argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1,
                        argc > 5 ? std::atoi(argv[5]) : 0);
    }
    if (mode == "split" && argc >= 3) {
        const int64_t chunk = argc > 3 ? std::strtoll(argv[3], nullptr, 10) : 10'000'000;
        const int batch = argc > 4 ? std::atoi(argv[4]) : 1000;
        // A batch of 0, a negative one or a text that is no number becomes 1, which takes out
        // after each statement.
        return Split(argv[2], chunk, batch > 0 ? batch : 1);
    }
    if (mode == "statements" && argc >= 3)
        return WriteStatements(argv[2], argc > 3 ? std::strtoll(argv[3], nullptr, 10) : 10'000'000);
    // Reached by an unknown mode and by a known one with too few arguments; the exit code 2 sets
    // this apart from a failed run's 1.
    std::fprintf(stderr,
                 "usage: %s generate FILE MEGABYTES [SEED [ROWS]]\n"
                 "       %s split FILE [CHUNK_BYTES [BATCH]]\n"
                 "       %s statements FILE [CHUNK_BYTES]\n",
                 argv[0], argv[0], argv[0]);
    return 2;
}
