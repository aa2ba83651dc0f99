/*
 * Checks the reader that hands out a file as successive views, against files whose bytes can be
 * computed from their offset. Open records the size, each ReadChunk or ReadAll moves ReadOffset
 * on, and Close resets the reader. Views are whole granules until less than one granule is left,
 * and then the tail comes in one piece. The last tests cover paths that cannot be opened and a
 * file that shrinks while it is being read.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/sql/MappedFileReader.h"

namespace {

// A file holding `size` bytes cycling through all 256 byte values.
class PatternFile {
  public:
    explicit PatternFile(size_t size) {
        path_ = ::testing::TempDir() + "brisklyn-reader-" + std::to_string(getpid()) + "-" +
                std::to_string(counter_++);
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        // The pattern repeats every 251 bytes, which does not divide a granule of 65536: the
        // second granule starts with the value 25, not 0. A view taken from the wrong granule
        // therefore differs from what Bytes computes, which must use the same formula.
        for (size_t i = 0; i < size; ++i)
            out.put(char(i % 251));
    }
    ~PatternFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }
    static std::string Bytes(size_t from, size_t length) {
        std::string s;
        for (size_t i = from; i < from + length; ++i)
            s += char(i % 251);
        return s;
    }

  private:
    std::string path_;
    static inline int counter_ = 0;
};

}  // namespace

TEST(MappedFileReader, ViewsFollowTheGranularity) {
    const size_t g = kViewGranularity;
    PatternFile file(3 * g + 100);
    CMappedFileReader reader;
    ASSERT_EQ(reader.Open(file.Path()), 0);
    EXPECT_EQ(reader.FileSize, 3 * g + 100);
    EXPECT_EQ(reader.ReadOffset, 0u);
    std::string text;
    struct Step {
        uint64_t request;
        int result;
        size_t from, length;
    } steps[] = {
        {10, kReadDelivered, 0, g},            // at least one granule
        {g + g / 2, kReadDelivered, g, g},     // rounded down to whole granules
        {10 * g, kReadDelivered, 2 * g, g},    // what remains, rounded down
        {10 * g, kReadDelivered, 3 * g, 100},  // less than a granule remains: all of it
        {10 * g, kReadNothingLeft, 0, 0},
    };
    // The steps share one reader, so their order matters: each starts where the one before ended.
    // In the third, g + 100 bytes remain and g are delivered, which leaves 100 for the fourth.
    for (const auto& s : steps) {
        EXPECT_EQ(reader.ReadChunk(text, s.request), s.result);
        EXPECT_EQ(text.size(), s.length);
        EXPECT_TRUE(text == PatternFile::Bytes(s.from, s.length)) << "view at " << s.from;
    }
    EXPECT_EQ(reader.Close(), 1);
    EXPECT_EQ(reader.FileHandle, -1);
    EXPECT_EQ(reader.ReadOffset, 0u);
    EXPECT_EQ(reader.FileSize, 0u);
    // Closing again still reports success.
    EXPECT_EQ(reader.Close(), 1);
}

TEST(MappedFileReader, TenMillionBytesGiveViewsOf152Granules) {
    PatternFile file(0);
    ASSERT_EQ(truncate(file.Path().c_str(), 25'000'000), 0);  // sparse: reads as zeros
    CMappedFileReader reader;
    ASSERT_EQ(reader.Open(file.Path()), 0);
    std::string text;
    EXPECT_EQ(reader.ReadChunk(text, 10'000'000), kReadDelivered);
    // 10000000 / 65536 is 152.6, so the view has 152 granules, or 9961472 bytes.
    EXPECT_EQ(text.size(), 152u * kViewGranularity);
    EXPECT_EQ(reader.ReadChunk(text, 10'000'000), kReadDelivered);
    EXPECT_EQ(reader.ReadOffset, 2u * 152 * kViewGranularity);
    // What remains (5077056 bytes) rounded down to whole granules, then the last 30784 bytes.
    EXPECT_EQ(reader.ReadChunk(text, 10'000'000), kReadDelivered);
    EXPECT_EQ(text.size(), 77u * kViewGranularity);
    EXPECT_EQ(reader.ReadChunk(text, 10'000'000), kReadDelivered);
    EXPECT_EQ(text.size(), 30784u);
    EXPECT_EQ(reader.ReadOffset, 25'000'000u);
    EXPECT_EQ(reader.ReadChunk(text, 10'000'000), kReadNothingLeft);
}

TEST(MappedFileReader, ReadAllDeliversTheRest) {
    PatternFile file(70000);
    CMappedFileReader reader;
    ASSERT_EQ(reader.Open(file.Path()), 0);
    std::string text;
    ASSERT_EQ(reader.ReadChunk(text, 1), kReadDelivered);
    EXPECT_EQ(reader.ReadAll(text), kReadDelivered);
    // Asking for 1 byte has already taken a whole granule, so 4464 of the 70000 bytes are left.
    EXPECT_TRUE(text == PatternFile::Bytes(kViewGranularity, 70000 - kViewGranularity));
    EXPECT_EQ(reader.ReadAll(text), kReadNothingLeft);
    EXPECT_TRUE(text.empty());
}

TEST(MappedFileReader, OpenRefusesWhatIsNotARegularFile) {
    CMappedFileReader reader;
    EXPECT_NE(reader.Open(::testing::TempDir() + "brisklyn-no-such-file"), 0);
    EXPECT_EQ(reader.FileHandle, -1);
    // POSIX lets a folder be opened read-only, so a successful open call alone does not prove a
    // regular file.
    EXPECT_NE(reader.Open(::testing::TempDir()), 0);  // a folder
    EXPECT_EQ(reader.FileHandle, -1);
    std::string text;
    EXPECT_EQ(reader.ReadChunk(text, 100), kReadFailed);
    EXPECT_EQ(reader.ReadAll(text), kReadFailed);
}

TEST(MappedFileReader, FileTruncatedWhileReadGivesAnError) {
    PatternFile file(4 * kViewGranularity);
    CMappedFileReader reader;
    ASSERT_EQ(reader.Open(file.Path()), 0);
    std::string text;
    ASSERT_EQ(reader.ReadChunk(text, kViewGranularity), kReadDelivered);
    ASSERT_EQ(truncate(file.Path().c_str(), kViewGranularity + 10), 0);
    // The size seen by Open still promises three more granules, but only 10 bytes of them exist.
    // Touching a mapped page wholly past the end of a file raises SIGBUS, so this must come back
    // as an error and not end the process.
    EXPECT_EQ(reader.ReadChunk(text, kViewGranularity), kReadFailed);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(reader.ReadAll(text), kReadFailed);
}
