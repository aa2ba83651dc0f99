// The statements of an XA transaction held until its end: given back whole and in order, with
// the marks of those that need a delimiter of their own, whether they stayed in memory or went
// to the disk, and a disk that cannot take them is told, never taken for an empty transaction.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/binlog/BinlogHeldStatements.h"

namespace {

// `count` statements of `size` bytes each, every seventh one marked, appended in events of
// five; then all of them taken back in parts of about `part` bytes.
void RoundTrip(size_t count, size_t size, size_t part) {
    CHeldStatements held;
    std::vector<std::string> expected;
    std::vector<size_t> expectedOwn;
    for (size_t first = 0; first < count; first += 5) {
        std::vector<std::string> event;
        std::vector<size_t> own;
        for (size_t i = first; i < std::min(count, first + 5); ++i) {
            std::string text = "INSERT INTO t VALUES (" + std::to_string(i) + ", '";
            text.resize(std::max(size, text.size()), static_cast<char>('a' + i % 26));
            text += i % 7 == 0 ? "'); SELECT 1" : "')";
            if (i % 7 == 0) {
                own.push_back(event.size());
                expectedOwn.push_back(i);
            }
            expected.push_back(text);
            event.push_back(text);
        }
        ASSERT_EQ(held.Append(event, own), 0);
        EXPECT_TRUE(event.empty());
    }
    std::vector<std::string> out;
    std::vector<size_t> own;
    while (!held.Empty()) {
        const size_t before = out.size();
        ASSERT_EQ(held.Take(part, out, own), 0);
        ASSERT_GT(out.size(), before);
        // A part ends with the statement that reaches its size.
        size_t bytes = 0;
        for (size_t i = before; i + 1 < out.size(); ++i)
            bytes += out[i].size();
        EXPECT_LT(bytes, std::max<size_t>(part, 1));
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(own, expectedOwn);
}

TEST(BinlogHeldStatements, GivesBackEveryStatementInOrderFromMemoryOrDisk) {
    struct Case {
        const char* what;
        size_t count, size, part;
    };
    const Case cases[] = {
        {"a few, in memory, one part", 12, 100, 1 << 20},
        {"beyond memory: on the disk, in parts", 3000, 1000, 64 << 10},
        {"statements larger than a part", 40, 100000, 1000},
        {"short statements, small parts", 20, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(RoundTrip(c.count, c.size, c.part));
    }
}

TEST(BinlogHeldStatements, AFolderThatCannotTakeThemIsTold) {
    const char* old = std::getenv("TMPDIR");
    const std::string kept = old != nullptr ? old : "";
    setenv("TMPDIR", "/nonexistent-brisklyn-folder", 1);
    CHeldStatements held;
    std::vector<std::string> event(3, std::string(600000, 'x'));
    const int rc = held.Append(event, {});
    if (old != nullptr)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(rc, ENOENT);
    std::vector<std::string> more = {"SELECT 1"};
    EXPECT_EQ(held.Append(more, {}), ENOENT);
}

}  // namespace
