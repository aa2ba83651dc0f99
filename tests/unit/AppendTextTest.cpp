// The small shared pieces of the main window's subsystem that the core uses: appending text to
// a file, cutting a path's tail, and the display form of a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "model/DisplayTime.h"
#include "model/OptionRecords.h"
#include "model/TextHelpers.h"
#include "platform/AppendText.h"
#include "support/TempFolder.h"

TEST(AppendText, AppendsEveryByteAtTheEnd) {
    EXPECT_EQ(AppendTextToFile(-1, "abc"), kAppendDone);

    testsupport::TempFolder dir;
    const std::string path = dir / "out.txt";
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(AppendTextToFile(fd, "abc"), kAppendDone);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);  // a moved position does not matter
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    EXPECT_EQ(AppendTextToFile(fd, bytes), kAppendDone);
    EXPECT_EQ(AppendTextToFile(fd, ""), kAppendDone);
    ::close(fd);
    EXPECT_EQ(testsupport::ReadBytes(path), "abc" + bytes);

    const int readOnly = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    EXPECT_EQ(AppendTextToFile(readOnly, "x"), kAppendFailed);
    ::close(readOnly);
}

TEST(AppendText, CutTailKeepsTheFolder) {
    EXPECT_EQ(CutTail("/data/History/abc/history.index", "history.index"), "/data/History/abc/");
    EXPECT_EQ(CutTail("index", "history.index"), "");
    EXPECT_EQ(CutTail("/data/x.index", "y.index"), "/data/");  // not compared
    // Characters, not bytes: the cut never splits a UTF-8 sequence.
    EXPECT_EQ(CutTail("/d\xC3\xA9j\xC3\xA0/h.idx", "h.idx"), "/d\xC3\xA9j\xC3\xA0/");
    EXPECT_EQ(CutTail("/\xC3\xA9\xC3\xA9", "ab"), "/");
}

TEST(AppendText, FormatDisplayTimeFollowsTheOptions) {
    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz != nullptr ? oldTz : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    const CSystemOptions saved = g_SystemOptions.Snapshot();

    const int64_t t = 1704462310;  // 2024-01-05 13:45:10 UTC, a Friday
    std::string text = "stale";
    g_SystemOptions.Update([](CSystemOptions& o) {
        o.DataFormat = 2;
        o.TimeFormat = 0;
    });
    FormatDisplayTime(text, t);
    EXPECT_EQ(text, "Fri, 2024-01-05 13:45:10");
    g_SystemOptions.Update([](CSystemOptions& o) {
        o.DataFormat = 0;
        o.TimeFormat = 1;
    });
    FormatDisplayTime(text, t);
    EXPECT_EQ(text, "Fri, Jan 05, 2024 01:45:10 P.M");

    g_SystemOptions.Assign(saved);
    if (oldTz != nullptr)
        ::setenv("TZ", savedTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
