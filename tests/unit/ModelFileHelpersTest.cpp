/*
 * Checks the helpers that find the documents folders, shorten paths for display, delete folder
 * trees, decode text files and wait for a thread. Folder lookups run against a fake environment,
 * so variables, account home and file contents come from the case tables. Deletion and file
 * reading work on real files in a temporary folder that is removed when the test ends. The wait
 * tests use real threads and short quiet times.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "model/FileHelpers.h"
#include "model/WaitHelpers.h"
#include "platform/Utf8.h"
#include "support/FakeEnvironment.h"

namespace fs = std::filesystem;

namespace {

using testsupport::FakeEnvironment;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "brisklyn-model-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer, and
        // it creates the folder as well.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor. Links inside the tree are removed themselves, not followed.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

void WriteFile(const fs::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes can be read by the
    // next one. The parent folder must exist already, as a stream creates none.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(ModelFileHelpers, MyDocumentsFolder) {
    // The cases run down the order of preference: an absolute XDG_DOCUMENTS_DIR, then the entry in
    // user-dirs.dirs, then Documents under HOME, then Documents under the account's home. An entry
    // counts when it is absolute or starts with $HOME, and trailing slashes are dropped.
    const struct {
        const char* why;
        std::map<std::string, std::string> variables;
        std::string accountHome;
        std::map<std::string, std::string> files;
        const char* folder;
    } cases[] = {
        {"XDG variable",
         {{"XDG_DOCUMENTS_DIR", "/data/docs/"}, {"HOME", "/home/u"}},
         "",
         {},
         "/data/docs"},
        {"relative XDG variable is ignored",
         {{"XDG_DOCUMENTS_DIR", "docs"}, {"HOME", "/home/u"}},
         "",
         {},
         "/home/u/Documents"},
        {"user-dirs.dirs under $HOME",
         {{"HOME", "/home/u"}},
         "",
         {{"/home/u/.config/user-dirs.dirs",
           "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
           "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"}},
         "/home/u/Dokumente"},
        {"user-dirs.dirs in XDG_CONFIG_HOME, absolute entry",
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}},
         "",
         {{"/cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/my docs/\"\n"}},
         "/srv/my docs"},
        {"user-dirs.dirs entry of another form",
         {{"HOME", "/home/u"}},
         "",
         {{"/home/u/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"relative\"\n"}},
         "/home/u/Documents"},
        {"HOME with a trailing slash", {{"HOME", "/home/u/"}}, "", {}, "/home/u/Documents"},
        {"no HOME: the account's home", {}, "/home/acct", {}, "/home/acct/Documents"},
        {"no home at all", {}, "", {}, ""},
    };
    for (const auto& c : cases) {
        FakeEnvironment env;
        env.variables = c.variables;
        env.accountHome = c.accountHome;
        env.files = c.files;
        // Filled beforehand so that the last case proves the result is cleared when no home is
        // known, not just left alone.
        std::string folder = "stale";
        GetMyDocumentsFolder(env, folder);
        EXPECT_EQ(folder, c.folder) << c.why;
    }
}

TEST(ModelFileHelpers, PublicDocumentsFolder) {
    // Only an absolute path is taken from the variable. Unset, empty and relative values all give
    // the default folder.
    const struct {
        const char* value;  // null: unset
        const char* folder;
    } cases[] = {
        {nullptr, "/var/lib/brisklyn"},     {"/tmp/shared/", "/tmp/shared"},
        {"/srv/brisklyn", "/srv/brisklyn"}, {"relative", "/var/lib/brisklyn"},
        {"", "/var/lib/brisklyn"},
    };
    for (const auto& c : cases) {
        FakeEnvironment env;
        if (c.value != nullptr)
            env.variables[kSharedFolderVariable] = c.value;
        std::string folder;
        GetPublicDocumentsFolder(env, folder);
        EXPECT_EQ(folder, c.folder) << (c.value ? c.value : "(unset)");
    }

    // The real environment is wired in.
    setenv(kSharedFolderVariable, "/tmp/brisklyn-shared-test", 1);
    std::string folder;
    GetPublicDocumentsFolder(folder);
    // Unset before the check, so the value does not reach other tests in the same process.
    unsetenv(kSharedFolderVariable);
    EXPECT_EQ(folder, "/tmp/brisklyn-shared-test");
}

TEST(ModelFileHelpers, ShortenPath) {
    const std::string file = "/backup.sql";
    const std::string longFolder(120, 'f');
    // The limit is 100 characters, the dots included. A longer path first has its middle folders
    // replaced by dots, and if that is still too long it is cut to 97 characters plus "...". With
    // two '/' the first step gives 1 + 95 + 4 + 11 = 111 characters, so the cut falls just after
    // the second '/' and the file name is lost.
    const struct {
        const char* why;
        std::string path;
        std::string shortened;
    } cases[] = {
        {"100 characters", std::string(100, 'a'), std::string(100, 'a')},
        {"101 without '/'", std::string(101, 'a'), std::string(97, 'a') + "..."},
        {"keeps the first folder and the file", "/home/" + std::string(90, 'm') + "/x/y" + file,
         "/home/..." + file},
        {"one '/' keeps only the file", std::string(95, 'a') + file, "..." + file},
        {"two '/' only", "/" + std::string(95, 'a') + file, "/" + std::string(95, 'a') + "/..."},
        {"still too long", "/h/" + longFolder + "/" + longFolder,
         ("/h/.../" + longFolder).substr(0, 97) + "..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortenPath(c.path), c.shortened) << c.why;

    // Characters count, not bytes, and a character is never cut.
    std::string accented;
    // Each character takes two bytes, so 100 of them are 200 bytes and still fit. With one more,
    // 97 characters and three dots remain, which is 197 bytes.
    for (int i = 0; i < 100; ++i)
        accented += "\xC3\xA9";
    EXPECT_EQ(ShortenPath(accented), accented);
    const std::string longer = accented + "\xC3\xA9";
    const std::string shortened = ShortenPath(longer);
    EXPECT_EQ(CountCodePoints(shortened), 100u);
    EXPECT_EQ(shortened, TakeCodePoints(longer, 97) + "...");
}

TEST(ModelFileHelpers, DeleteFolderTreeRemovesEverythingBelow) {
    TempFolder tmp;
    const fs::path root = tmp.path() / "tree";
    fs::create_directories(root / "a" / "b" / "c");
    fs::create_directories(root / "empty");
    WriteFile(root / "top.sql", "1");
    WriteFile(root / "a" / "b" / "c" / "deep.sql", "2");
    WriteFile(root / ".hidden", "3");
    // Nonzero means the tree was removed. The second argument says whether the path ends in '/'.
    EXPECT_NE(DeleteFolderTree(root.string(), 0), 0);
    EXPECT_FALSE(fs::exists(root));

    // With a trailing '/' and the flag saying so.
    fs::create_directories(root / "x");
    EXPECT_NE(DeleteFolderTree(root.string() + "/", 1), 0);
    EXPECT_FALSE(fs::exists(root));

    // A missing folder, "" and "/" remove nothing.
    EXPECT_EQ(DeleteFolderTree(root.string(), 0), 0);
    EXPECT_EQ(DeleteFolderTree("", 0), 0);
    EXPECT_EQ(DeleteFolderTree("/", 1), 0);
}

TEST(ModelFileHelpers, DeleteFolderTreeNeverFollowsLinksOut) {
    TempFolder tmp;
    const fs::path outside = tmp.path() / "outside";
    fs::create_directories(outside / "sub");
    WriteFile(outside / "keep.sql", "keep");
    WriteFile(outside / "sub" / "keep2.sql", "keep");
    WriteFile(tmp.path() / "lone.sql", "keep");

    const fs::path root = tmp.path() / "tree";
    fs::create_directories(root / "inner");
    // The tree holds links to a folder at two depths, a link to a file and one whose target is
    // missing. Each must be removed as a link, with its target left alone.
    fs::create_directory_symlink(outside, root / "link-to-folder");
    fs::create_directory_symlink(outside, root / "inner" / "deep-link");
    fs::create_symlink(tmp.path() / "lone.sql", root / "link-to-file");
    fs::create_symlink(tmp.path() / "missing", root / "dangling");

    EXPECT_NE(DeleteFolderTree(root.string(), 0), 0);
    // symlink_status looks at the path itself, so a link left in its place would count as existing
    // too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_TRUE(fs::exists(outside / "keep.sql"));
    EXPECT_TRUE(fs::exists(outside / "sub" / "keep2.sql"));
    EXPECT_TRUE(fs::exists(tmp.path() / "lone.sql"));

    // A path that is itself a link deletes nothing, with or without a trailing '/'.
    const fs::path linkRoot = tmp.path() / "link-root";
    fs::create_directory_symlink(outside, linkRoot);
    EXPECT_EQ(DeleteFolderTree(linkRoot.string(), 0), 0);
    // With a trailing '/' the system resolves the link and reports the folder behind it, so this
    // form needs its own check.
    EXPECT_EQ(DeleteFolderTree(linkRoot.string() + "/", 1), 0);
    EXPECT_TRUE(fs::exists(outside / "keep.sql"));
    EXPECT_TRUE(fs::exists(outside / "sub" / "keep2.sql"));
    EXPECT_TRUE(fs::is_symlink(linkRoot));
}

// The flag claiming a trailing '/' that is not there must not reach siblings whose names
// start with the folder's name.
TEST(ModelFileHelpers, DeleteFolderTreeLeavesSiblings) {
    TempFolder tmp;
    const fs::path root = tmp.path() / "data";
    fs::create_directories(root);
    WriteFile(root / "in.sql", "x");
    WriteFile(tmp.path() / "data-keep.sql", "keep");
    fs::create_directories(tmp.path() / "database");
    EXPECT_NE(DeleteFolderTree(root.string(), 1), 0);
    EXPECT_TRUE(fs::exists(tmp.path() / "data-keep.sql"));
    EXPECT_TRUE(fs::exists(tmp.path() / "database"));
}

TEST(ModelFileHelpers, DecodeTextFileBytes) {
    const struct {
        const char* why;
        // Texts with a zero inside are built with an explicit length, since a plain literal would
        // end at the zero. Literals are split after a hex escape where the next letter could be
        // read as another hex digit.
        std::string bytes;
        // The count is in UTF-16 units plus one for the end, not in bytes: the four-byte character
        // in the pair case counts as two, so with B the result is 4. After a UTF-16 mark, units
        // behind a zero and an odd last byte are counted too, although the text stops before them.
        // In the other forms the count ends at the zero.
        int count;
        std::string text;
    } cases[] = {
        {"UTF-8 mark",
         std::string("\xEF\xBB\xBF"
                     "A"),
         2, "A"},
        {"UTF-8 mark only", std::string("\xEF\xBB\xBF"), 1, ""},
        {"UTF-8 mark, text stops at zero",
         std::string("\xEF\xBB\xBF"
                     "ab\0cd",
                     8),
         3, "ab"},
        {"UTF-16LE",
         std::string("\xFF\xFE"
                     "A\0",
                     4),
         2, "A"},
        {"UTF-16LE pair",
         std::string("\xFF\xFE"
                     "\x3D\xD8\x00\xDE"
                     "B\0",
                     8),
         4,
         "\xF0\x9F\x98\x80"
         "B"},
        {"UTF-16LE stops at zero",
         std::string("\xFF\xFE"
                     "A\0\0\0B\0",
                     8),
         4, "A"},
        {"UTF-16LE odd byte",
         std::string("\xFF\xFE"
                     "A\0B",
                     5),
         3, "A"},
        {"UTF-16BE",
         std::string("\xFE\xFF"
                     "\0A\0\xE9",
                     6),
         3, "A\xC3\xA9"},
        {"UTF-8 without mark", "\xC3\xA9", 2, "\xC3\xA9"},
        {"UTF-8 without mark, mixed", "caf\xC3\xA9 \xE2\x82\xAC", 7, "caf\xC3\xA9 \xE2\x82\xAC"},
        {"broken sequence: ANSI", "\xC3\x41", 3,
         "\xC3\x83"
         "A"},
        {"open sequence at the end: ANSI", "A\xE2\x82", 4, "A\xC3\xA2\xE2\x80\x9A"},
        {"stray continuation: ANSI", "\x80", 2, "\xE2\x82\xAC"},
        {"plain ASCII", "SELECT 1;\r\n", 12, "SELECT 1;\r\n"},
        {"ASCII stops at zero",
         std::string("1\0"
                     "2",
                     3),
         2, "1"},
        {"empty", "", 1, ""},
        {"one byte FF", "\xFF", 2, "\xC3\xBF"},
    };
    for (const auto& c : cases) {
        // The old content must be gone even where the decoded text is empty.
        std::string text = "stale";
        EXPECT_EQ(DecodeTextFileBytes(c.bytes, text), c.count) << c.why;
        EXPECT_EQ(text, c.text) << c.why;
    }
}

TEST(ModelFileHelpers, ReadTextFileReadsTheWholeFile) {
    TempFolder tmp;
    const fs::path path = tmp.path() / "WorkFor.dat";
    std::string big(200000, 'x');
    big += "\xC3\xA9";
    WriteFile(path, big);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 10, SEEK_SET), 10);  // the whole file counts, not the rest
    std::string text;
    // 200000 letters, one accented character and the end make 200002. The accented character
    // counts once although it takes two bytes.
    EXPECT_EQ(ReadTextFile(fd, text), 200002);
    EXPECT_EQ(text, big);
    close(fd);

    // A bad descriptor gives the same result as an empty file, and the text from the read above is
    // cleared.
    EXPECT_EQ(ReadTextFile(-1, text), 1);
    EXPECT_EQ(text, "");
}

TEST(ModelWaitHelpers, WaitThreadWithMessages) {
    using namespace std::chrono_literals;
    // Without an event there is nothing to wait for, so this fails at once.
    EXPECT_EQ(WaitThreadWithMessages(nullptr, {}), kWaitFailed);

    CWaitableEvent already;
    already.Set();
    EXPECT_EQ(WaitThreadWithMessages(&already, {}, 10ms), kWaitSignalled);

    CWaitableEvent never;
    int calls = 0;
    // The callback returns 0 for no input, so the quiet time of 50 ms runs out. It must still have
    // been called meanwhile.
    EXPECT_EQ(WaitThreadWithMessages(
                  &never, [&] { return ++calls, 0; }, 50ms),
              kWaitTimedOut);
    EXPECT_GT(calls, 0);

    // Input that keeps arriving keeps the wait going past the quiet time until the thread
    // ends.
    CWaitableEvent done;
    // Set by the callback and read by the worker, so it has to be atomic.
    std::atomic<bool> release{false};
    std::thread worker([&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
        done.Set();
    });
    int inputs = 0;
    const int rc = WaitThreadWithMessages(
        &done,
        [&] {
            if (++inputs == 40)
                release = true;  // well past several quiet times
            // A nonzero result reports input, which starts the quiet time afresh.
            return 1;
        },
        30ms);
    // The worker may still be inside Set when the wait returns, and it uses done and release by
    // reference. It must end before they go out of scope, and destroying a thread that is not
    // joined would terminate the program.
    worker.join();
    EXPECT_EQ(rc, kWaitSignalled);
    EXPECT_GE(inputs, 40);
}
