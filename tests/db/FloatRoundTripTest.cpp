// FLOAT values through full backups: a file backup (task type 0) restored through the mariadb
// client into the second server, and a copy to the second server (type 1), must give back
// every stored float exactly, not its six-digit text; other numbers and the rows' order and
// options stay as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/DumpRoundTrip.h"
#include "support/TaskRuns.h"

namespace {

namespace fs = std::filesystem;
using roundtrip::Quoted;
using roundtrip::RawRows;

// A value as exact SQL text: 17 significant digits name one double, and a float widened to a
// double is that double exactly.
std::string Exact(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

float FloatOfBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double DoubleOfBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

struct Case {
    const char* name;
    int32_t type;               // kTaskBackupToFiles or kTaskBackupToServer
    const char* sourceCharset;  // "" = the server's default
    bool options;  // complete inserts, key order, a WHERE condition, apostrophes, one row each
    int32_t filePerDatabase;
};

class FloatRoundTrip : public taskruns::TwoServerTaskTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TwoServerTaskTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(FillValues());
    }

    // Random floats over every exponent, the extremes, subnormals, both zeros and NULL; the
    // same in an unsigned zero-filled column (magnitudes), values of FLOAT(7,3), and doubles.
    // A second table puts an invisible column ahead of a FLOAT with a non-ASCII name (the
    // dump does not carry invisible columns: it keeps its default).
    void FillValues() {
        roundtrip::Exec(source,
                        "CREATE TABLE vals (id INT PRIMARY KEY, f FLOAT, fu FLOAT UNSIGNED "
                        "ZEROFILL, fd FLOAT(7,3), d DOUBLE, note VARCHAR(10))");
        const float kFloats[] = {
            std::numeric_limits<float>::max(),
            -std::numeric_limits<float>::max(),
            std::numeric_limits<float>::min(),
            -std::numeric_limits<float>::min(),
            std::numeric_limits<float>::denorm_min(),
            -std::numeric_limits<float>::denorm_min(),
            FloatOfBits(0x007FFFFF),
            0.0f,
            -0.0f,
            0.0952632874250412f,
            16777217.0f,
            1.0f / 3.0f,
        };
        std::vector<std::string> rows;
        int id = 0;
        for (float f : kFloats) {
            ++id;
            rows.push_back("(" + std::to_string(id) + "," + Exact(f) + "," + Exact(std::fabs(f)) +
                           ",NULL," + Exact(f) + ",'edge')");
        }
        rows.push_back("(" + std::to_string(++id) + ",NULL,NULL,NULL,NULL,NULL)");
        rows.push_back("(" + std::to_string(++id) + ",1,1,9999.999,1.7976931348623157e308,'max')");
        rows.push_back("(" + std::to_string(++id) +
                       ",2,2,-9999.999,4.9406564584124654e-324,'min')");
        std::mt19937_64 random(20240611);
        for (int i = 0; i < 600; ++i) {
            float f;
            do {
                f = FloatOfBits(static_cast<uint32_t>(random()));
            } while (!std::isfinite(f));
            double d;
            do {
                d = DoubleOfBits(random());
            } while (!std::isfinite(d));
            const long thousandths = static_cast<long>(random() % 19999999) - 9999999;
            char fixed[32];
            std::snprintf(fixed, sizeof fixed, "%ld.%03ld", thousandths / 1000,
                          std::labs(thousandths % 1000));
            if (thousandths < 0 && thousandths > -1000)
                std::snprintf(fixed, sizeof fixed, "-0.%03ld", -thousandths);
            rows.push_back("(" + std::to_string(++id) + "," + Exact(f) + "," + Exact(std::fabs(f)) +
                           "," + fixed + "," + Exact(d) + ",'r')");
        }
        std::string insert = "INSERT INTO vals VALUES ";
        for (size_t i = 0; i < rows.size(); ++i)
            insert += (i == 0 ? "" : ",") + rows[i];
        roundtrip::Exec(source, insert);

        roundtrip::Exec(source,
                        "CREATE TABLE hidden (id INT PRIMARY KEY, h INT INVISIBLE DEFAULT 5, "
                        "`fé` FLOAT)");
        roundtrip::Exec(source, "INSERT INTO hidden (id, `fé`) VALUES (1, " + Exact(0.1f) +
                                    "), (2, " + Exact(-1e-40f) + ")");
    }

    // A full backup of the whole database, with the options the case asks for.
    void MakeCaseTask(const Case& c) {
        ASSERT_NO_FATAL_FAILURE(MakeTask(c.type));
        task.SourceServer.Charset = c.sourceCharset;
        CDumpAdvancedSettings& o = task.BackupOptions.AdvancedSettings;
        if (c.options) {
            o.UseCompleteInsert = 1;
            o.SortByPrimaryKey = 1;
            o.UseSelectFromWhere = 1;
            o.Where = "id <> -1";
            o.FieldsEnclosed = "'";
            o.UseMultipleRowInsert = 0;
        }
        task.BackupFilesOptions.SplitFileWith = c.filePerDatabase;
    }

    // Every backup file the run wrote.
    std::vector<std::string> WrittenFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(OutputFolder())) {
            if (entry.is_regular_file())
                files.push_back(entry.path().string());
        }
        return files;
    }

    // The values as doubles, and the tables' bytes.
    std::vector<roundtrip::Row> Values(CMySQLSession& s) {
        const std::string q = Quoted(db);
        auto rows = RawRows(s, "SELECT id, f + 0e0, fu + 0e0, fd + 0e0, d + 0e0, note FROM " + q +
                                   ".vals ORDER BY id");
        for (auto& row : RawRows(s, "SELECT id, `fé` + 0e0 FROM " + q + ".hidden ORDER BY id"))
            rows.push_back(row);
        for (const char* table : {"vals", "hidden"})
            rows.push_back(RawRows(s, "CHECKSUM TABLE " + q + "." + table)[0]);
        return rows;
    }
};

TEST_F(FloatRoundTrip, EveryValueRestoresExactly) {
    const Case cases[] = {
        {"file backup", kTaskBackupToFiles, "", false, 0},
        {"file per database, latin1 connection, options", kTaskBackupToFiles, "latin1", true, 1},
        {"copy to the other server", kTaskBackupToServer, "", false, 0},
        {"copy, latin1 connection, options", kTaskBackupToServer, "latin1", true, 0},
    };
    const std::vector<roundtrip::Row> expected = Values(source);
    // The fixture holds floats whose six-digit text is another float.
    EXPECT_EQ(RawRows(source, "SELECT f FROM " + Quoted(db) + ".vals WHERE id = 10")[0][0],
              "0.0952633");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        fs::remove_all(OutputFolder());
        ASSERT_NO_FATAL_FAILURE(MakeCaseTask(c));
        std::string errors;
        ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
        if (c.type == kTaskBackupToFiles)
            RestoreFiles(WrittenFiles());
        const std::vector<roundtrip::Row> restored = Values(target);
        ASSERT_EQ(restored.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(restored[i], expected[i]) << "row " << i;
    }
}

}  // namespace
