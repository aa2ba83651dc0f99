// The run-log index, the backup history and the error reports changed and read as streams: the
// bytes on disk are those the loading writer saves, what is read is what the tree's reader
// reads, and a file the stream does not take is left to the tree (never lost, never written
// over when it cannot be read).
#include "datafiles/CountedFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/CountedFileLayout.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DataValues.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/RunLogFiles.h"
#include "datafiles/TaskListFile.h"
#include "support/FileSizeLimit.h"
#include "support/TaskHostFakes.h"
#include "support/TempFolder.h"

using testsupport::FileSizeLimit;
using testsupport::FilesLeftIn;
using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

CBackupHistoryRecord Chain(int64_t date, std::vector<std::string> files, int times) {
    CBackupHistoryRecord r;
    r.Date = date;
    r.LastDate = date + times;
    r.BackupPath = "/srv/backups/<täsk> & \"1\"/";
    r.FileList = std::move(files);
    r.BackupTimes = times;
    r.BackupType = kBackupIncremental;
    r.LastBackupName = "b_inc" + std::to_string(times) + ".sql";
    r.ServerDate = date - 3;
    r.ServerLastDate = date + times - 3;
    r.TimeZone = 2;
    r.ServerLastDateLogFile = "mariadb-bin.000004";
    r.ServerLastDateLogPosition = 1234 + times;
    return r;
}

CLogRecord Report(const std::string& text, int64_t date) {
    CLogRecord r;
    r.LogID = 3;
    r.CurrentTaskID = 9;
    r.LogType = kLogError;
    r.LogInformation = text;
    r.Date = date;
    return r;
}

void SetTotal(CDataDocument& doc, int total) {
    doc.GoRoot(true);
    doc.GoPathCreate("Count");
    doc.UpdateChildContent("Total", FormatInt32Value(total));
    doc.GoRoot(true);
}

class CountedFileStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(temp_.Path().empty());
        ASSERT_EQ(GetDataFilePassword(password_), 0);
        g_DataFolder.Set(temp_.Path());
        g_ErrorReports.Assign({});
    }
    void TearDown() override { g_DataFolder.Set(""); }

    // The bytes the loading writer saves for a counted document of root `root` whose elements
    // `write` adds.
    std::string Printed(const char* root, int total,
                        const std::function<void(CDataDocument&)>& write) {
        CDataDocument doc;
        StartCountedDocument(doc, root);
        write(doc);
        SetTotal(doc, total);
        std::string bytes;
        EXPECT_EQ(doc.EncodeBytes(password_, bytes), 0);
        return bytes;
    }

    TempFolder temp_;
    std::string password_;
};

// Every change of a history: the file after each is the loading writer's, and reads back.
TEST_F(CountedFileStreamTest, AHistoryChangesAsTheTreeWouldSaveItAndReadsBack) {
    const std::string folder = temp_.Path() + "History/t/";
    const std::string path = folder + "history.index";
    std::vector<CBackupHistoryRecord> chains;
    const auto expect = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(ReadBytes(path), Printed("BackupHistory", static_cast<int>(chains.size()),
                                           [&](CDataDocument& doc) {
                                               for (const auto& c : chains)
                                                   WriteHistoryNode(doc, c);
                                           }));
        std::vector<CBackupHistoryRecord> loaded;
        EXPECT_EQ(LoadHistory(path, loaded), 0);
        ASSERT_EQ(loaded.size(), chains.size());
        for (size_t i = 0; i < chains.size(); ++i) {
            EXPECT_EQ(loaded[i].FileList, chains[i].FileList);
            EXPECT_EQ(loaded[i].BackupPath, chains[i].BackupPath);
            EXPECT_EQ(loaded[i].ServerLastDateLogPosition, chains[i].ServerLastDateLogPosition);
        }
        CBackupHistoryRecord last;
        if (chains.empty()) {
            EXPECT_EQ(ReadLastHistory(path, last), -1);
        } else {
            ASSERT_EQ(ReadLastHistory(path, last), 0);
            EXPECT_EQ(last.FileList, chains.back().FileList);
            EXPECT_EQ(last.BackupTimes, chains.back().BackupTimes);
        }
    };

    chains.push_back(Chain(1700000000, {"a_full.sql"}, 1));
    ASSERT_EQ(AppendHistory(chains.back(), folder, path), 0);  // a new file: by the tree
    expect("first");
    chains.push_back(Chain(1700100000, {"b_full.sql"}, 1));
    ASSERT_EQ(AppendHistory(chains.back(), folder, path), 0);
    expect("appended");
    chains.back() = Chain(1700100000, {"b_full.sql", "b_inc001.sql"}, 2);
    ASSERT_EQ(ReplaceLastHistory(chains.back(), folder, path), 0);
    expect("replaced");
    chains.pop_back();
    ASSERT_EQ(RemoveLastHistory(folder, path), 0);
    expect("removed");
    chains.pop_back();
    ASSERT_EQ(RemoveLastHistory(folder, path), 0);
    expect("removed to none");
    chains.push_back(Chain(1700200000, {}, 1));
    ASSERT_EQ(ReplaceLastHistory(chains.back(), folder, path), 0);  // Total 0: takes the record
    expect("replaced in an empty file");
    EXPECT_EQ(FilesLeftIn(folder, {"history.index"}), std::vector<std::string>{});
}

// The error reports: a batch goes after the reports there, oldest first; a batch without
// reports leaves the file unread and as it is.
TEST_F(CountedFileStreamTest, ErrorReportsAreAppendedAndLoadedAsTheTreeDoes) {
    const std::string folder = temp_.Path() + "Logs/";
    const std::string path = folder + kErrorReportsFileName;
    std::vector<CLogRecord> oldestFirst = {Report("first", 1), Report("second\nline", 2),
                                           Report("third <&>", (int64_t{1} << 32) + 5)};
    ASSERT_EQ(AppendErrors(folder, path, {oldestFirst.rbegin(), oldestFirst.rend()}), 0);
    const CLogRecord a = Report("newer", 5);
    const CLogRecord b = Report("older", 4);
    ASSERT_EQ(AppendErrors(folder, path, {a, b}), 0);
    oldestFirst.push_back(b);
    oldestFirst.push_back(a);
    const std::string expected = Printed("Errors", 5, [&](CDataDocument& doc) {
        for (const CLogRecord& r : oldestFirst)
            WriteErrorNode(doc, r);
    });
    EXPECT_EQ(ReadBytes(path), expected);
    ASSERT_EQ(AppendErrors(folder, path, {}), 0);
    EXPECT_EQ(ReadBytes(path), expected);

    std::vector<CLogRecord> loaded;
    ASSERT_EQ(LoadErrors(loaded, path), 0);
    ASSERT_EQ(loaded.size(), oldestFirst.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_EQ(loaded[i].LogInformation, oldestFirst[i].LogInformation);
        EXPECT_EQ(loaded[i].Date, oldestFirst[i].Date);
    }
}

// The run-log index: items appended as the tree appends them, counted and read by position.
TEST_F(CountedFileStreamTest, ALogIndexGrowsAsTheTreeWouldSaveIt) {
    const std::string path = temp_.Path() + "logs.index";
    ASSERT_EQ(CreateLogIndex(path), 0);
    std::vector<std::pair<std::string, std::string>> items;
    for (int i = 0; i < 3; ++i) {
        items.emplace_back(std::to_string(1700000000 + i),
                           "t/7-2024-3-5 9-7-" + std::to_string(i) + ".log");
        EXPECT_EQ(AppendLogIndex(items.back().second, items.back().first, path), i + 1);
    }
    EXPECT_EQ(ReadBytes(path), Printed("Index", 3, [&](CDataDocument& doc) {
                  for (const auto& [time, tail] : items) {
                      doc.GoRoot(true);
                      doc.EnterNewChild("Log_File");
                      doc.NewChild("Run_Time", time);
                      doc.NewChild("Tail_Path", tail);
                  }
              }));
    EXPECT_EQ(ReadCountTotal(path, "Index"), 3);
    std::vector<std::string> tails;
    int total = 0;
    int64_t elements = 0;
    ASSERT_EQ(ScanCountedFile(
                  path, {"Index", "Log_File"},
                  [&](int, int64_t, std::string_view element) {
                      CDataDocument doc;
                      if (LoadCountedElement(element, {"Index", "Log_File"}, doc) == 0 &&
                          doc.GoChild(1) == 0) {
                          tails.push_back(doc.GetChildContent("Tail_Path"));
                      }
                      return true;
                  },
                  total, elements),
              CountedStream::kDone);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(elements, 3);
    EXPECT_EQ(tails, (std::vector<std::string>{items[0].second, items[1].second, items[2].second}));
}

// Files the stream does not take: one in another layout is changed by the tree (and so comes
// out printed); one that cannot be read is never written over; a Total that disagrees with the
// elements leaves a replacement to the tree; a rewrite that cannot be written leaves the file.
TEST_F(CountedFileStreamTest, FilesInOtherFormsAreLeftToTheTree) {
    const std::string folder = temp_.Path() + "History/u/";
    const std::string path = folder + "history.index";
    ASSERT_EQ(CreateDataFolder(folder), 0);
    const CBackupHistoryRecord one = Chain(1700000000, {"x.sql"}, 1);
    const CBackupHistoryRecord two = Chain(1700000100, {"y.sql"}, 1);

    // Another layout: all on one line.
    std::string compact;
    {
        CDataDocument doc;
        StartCountedDocument(doc, "BackupHistory");
        WriteHistoryNode(doc, one);
        SetTotal(doc, 1);
        std::string xml;
        doc.GetXml(xml);
        for (char c : xml) {
            if (c != '\r' && c != '\n')
                compact += c;
        }
    }
    std::string cipher;
    ASSERT_EQ(EncryptDataBytes(compact, password_, cipher), 0);
    WriteBytes(path, cipher);
    int total = 0;
    int64_t elements = 0;
    EXPECT_EQ(ScanCountedFile(path, {"BackupHistory", "BackupHistory"}, nullptr, total, elements),
              CountedStream::kNotStreamed);
    ASSERT_EQ(AppendHistory(two, folder, path), 0);
    EXPECT_EQ(ReadBytes(path), Printed("BackupHistory", 2, [&](CDataDocument& doc) {
                  WriteHistoryNode(doc, one);
                  WriteHistoryNode(doc, two);
              }));

    // Total 3 over two elements: the tree replaces child 3, which is not there.
    const std::string disagreeing = Printed("BackupHistory", 3, [&](CDataDocument& doc) {
        WriteHistoryNode(doc, one);
        WriteHistoryNode(doc, two);
    });
    WriteBytes(path, disagreeing);
    ASSERT_EQ(ReplaceLastHistory(one, folder, path), 0);
    EXPECT_EQ(ReadBytes(path), Printed("BackupHistory", 3, [&](CDataDocument& doc) {
                  WriteHistoryNode(doc, one);
                  WriteHistoryNode(doc, two);
                  WriteHistoryNode(doc, one);
              }));

    // Cannot be read: kept byte for byte.
    const std::string damaged = ReadBytes(path).substr(0, 40);
    WriteBytes(path, damaged);
    EXPECT_EQ(AppendHistory(two, folder, path), -1);
    EXPECT_EQ(ReplaceLastHistory(two, folder, path), -1);
    EXPECT_EQ(ReadBytes(path), damaged);

    // A full disk: the old file stands, nothing is left beside it.
    const std::string before =
        Printed("BackupHistory", 1, [&](CDataDocument& doc) { WriteHistoryNode(doc, one); });
    WriteBytes(path, before);
    {
        FileSizeLimit limit(before.size() / 2);
        ASSERT_TRUE(limit.Held());
        EXPECT_EQ(AppendHistory(two, folder, path), -1);
    }
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(FilesLeftIn(folder, {"history.index"}), std::vector<std::string>{});
}

// A run reads its chain's history element and replaces it twice: the process keeps where that
// element starts in the file and rewrites only from there, copying the cipher blocks before
// it. Wherever in a block the element starts, the file stays the loading writer's; a file
// another writer changed, even in place under the same times, is read whole again.
TEST_F(CountedFileStreamTest, TheLastChainIsRewrittenFromWhereItStarts) {
    const std::string folder = temp_.Path() + "History/k/";
    const std::string path = folder + "history.index";
    std::vector<CBackupHistoryRecord> chains;
    const auto printed = [&] {
        return Printed("BackupHistory", static_cast<int>(chains.size()), [&](CDataDocument& doc) {
            for (const auto& c : chains)
                WriteHistoryNode(doc, c);
        });
    };
    // Where the process holds the last element to start (-1: it does not know the file), and
    // where it starts.
    const auto knownStart = [&]() -> int64_t {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        CCountedLayout layout;
        const bool known =
            fd >= 0 && ::fstat(fd, &st) == 0 && RecallCountedLayout(path, fd, st, layout);
        if (fd >= 0)
            ::close(fd);
        return known ? static_cast<int64_t>(layout.lastStart) : -1;
    };
    const auto actualStart = [&]() -> int64_t {
        std::string plain;
        EXPECT_EQ(DecryptDataBytes(ReadBytes(path), password_, plain), 0);
        const size_t tag = plain.rfind("<BackupHistory>");
        return static_cast<int64_t>(plain.rfind('\n', tag) + 1);
    };

    std::set<int64_t> places;
    for (int lead = 0; lead < 16; ++lead) {
        SCOPED_TRACE(lead);
        std::filesystem::remove_all(folder);
        chains = {Chain(1700000000, {"a.sql"}, 1)};
        chains[0].BackupPath += std::string(static_cast<size_t>(lead), 'p');
        ASSERT_EQ(AppendHistory(chains[0], folder, path), 0);
        chains.push_back(Chain(1700000100, {"b.sql"}, 1));
        ASSERT_EQ(AppendHistory(chains.back(), folder, path), 0);
        ASSERT_EQ(knownStart(), actualStart());
        places.insert(actualStart() % 16);
        // The run's two writes, the element growing and shrinking by a file each time.
        for (int times = 2; times <= 5; ++times) {
            chains.back().FileList.push_back("b_inc" + std::to_string(times) + ".sql");
            chains.back().PendingFiles = {{"b.partial", "b_inc.sql"}};
            ASSERT_EQ(ReplaceLastHistory(chains.back(), folder, path), 0);
            ASSERT_EQ(ReadBytes(path), printed());
            chains.back().PendingFiles.clear();
            ASSERT_EQ(ReplaceLastHistory(chains.back(), folder, path), 0);
            ASSERT_EQ(ReadBytes(path), printed());
            ASSERT_EQ(knownStart(), actualStart());
            CBackupHistoryRecord last;  // read from the file's end
            ASSERT_EQ(ReadLastHistory(path, last), 0);
            EXPECT_EQ(last.FileList, chains.back().FileList);
            EXPECT_TRUE(last.PendingFiles.empty());
        }
    }
    EXPECT_EQ(places.size(), 16u);  // the element began at every place of a block

    // Another writer's file, of another length: read whole, then known again.
    chains.push_back(Chain(1700000200, {"c.sql"}, 1));
    WriteBytes(path, printed());
    EXPECT_EQ(knownStart(), -1);
    CBackupHistoryRecord last;
    ASSERT_EQ(ReadLastHistory(path, last), 0);
    EXPECT_EQ(last.FileList, chains.back().FileList);
    chains.back().FileList.push_back("c_inc2.sql");
    ASSERT_EQ(ReplaceLastHistory(chains.back(), folder, path), 0);
    EXPECT_EQ(ReadBytes(path), printed());
    EXPECT_EQ(knownStart(), actualStart());

    // A full disk: the old file stands, nothing beside it, and the next replacement is whole.
    const std::string before = ReadBytes(path);
    chains.back().FileList.push_back("c_inc3.sql");
    {
        FileSizeLimit limit(before.size() / 2);
        ASSERT_TRUE(limit.Held());
        EXPECT_EQ(ReplaceLastHistory(chains.back(), folder, path), -1);
    }
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(FilesLeftIn(folder, {"history.index"}), std::vector<std::string>{});
    ASSERT_EQ(ReplaceLastHistory(chains.back(), folder, path), 0);
    EXPECT_EQ(ReadBytes(path), printed());

    // Changed in place, a block in the middle, its times set back: no longer the file known,
    // so it is read whole, found damaged and left as it is.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    std::string damaged = ReadBytes(path);
    damaged[damaged.size() / 2 / 16 * 16] ^= 0x5a;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, damaged.data(), damaged.size(), 0),
                  static_cast<ssize_t>(damaged.size()));
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }
    EXPECT_EQ(ReadLastHistory(path, last), -1);
    EXPECT_EQ(ReplaceLastHistory(chains.back(), folder, path), -1);
    EXPECT_EQ(ReadBytes(path), damaged);
}

// A run of a long chain holds none of its files: it reads the newest element without its file
// list and writes it back keeping the first files the list had, its own after them. The file is
// then the loading writer's for the whole list, whichever way the file is taken: known to the
// process (rewritten from the element on), read whole as a stream, or (in another form) by the
// tree.
TEST_F(CountedFileStreamTest, AChainsFileListIsKeptWithoutTheRunHoldingIt) {
    const std::string folder = temp_.Path() + "History/k/";
    const std::string path = folder + "history.index";
    const CBackupHistoryRecord older = Chain(1600000000, {"old.sql", "old_inc001.sql"}, 2);
    const std::vector<std::string> chainFiles = {"b_full.sql", "b_inc001 <&> \"ü\".sql",
                                                 "b_inc002.sql"};
    enum class Taken { kKnown, kStreamed, kTree };
    for (const Taken taken : {Taken::kKnown, Taken::kStreamed, Taken::kTree}) {
        for (const int kept : {0, 1, 3}) {
            for (const std::vector<std::string>& added :
                 {std::vector<std::string>{}, std::vector<std::string>{"b_inc003.sql"}}) {
                SCOPED_TRACE(testing::Message() << "taken " << static_cast<int>(taken) << ", kept "
                                                << kept << ", added " << added.size());
                CBackupHistoryRecord chain = Chain(1700000000, chainFiles, 3);
                const auto printed = [&](const CBackupHistoryRecord& last) {
                    return Printed("BackupHistory", 2, [&](CDataDocument& doc) {
                        WriteHistoryNode(doc, older);
                        WriteHistoryNode(doc, last);
                    });
                };
                std::filesystem::remove_all(folder);
                ASSERT_EQ(AppendHistory(older, folder, path), 0);
                ASSERT_EQ(AppendHistory(chain, folder, path), 0);
                if (taken == Taken::kStreamed) {
                    WriteBytes(path, printed(chain));  // another writer's: not known
                } else if (taken == Taken::kTree) {
                    std::string plain;
                    ASSERT_EQ(DecryptDataBytes(printed(chain), password_, plain), 0);
                    std::string compact;
                    for (char c : plain) {
                        if (c != '\r' && c != '\n')
                            compact += c;
                    }
                    std::string cipher;
                    ASSERT_EQ(EncryptDataBytes(compact, password_, cipher), 0);
                    WriteBytes(path, cipher);
                }

                CBackupHistoryRecord head;
                int files = -1;
                ASSERT_EQ(ReadLastHistoryHead(path, head, files), 0);
                EXPECT_EQ(files, 3);
                EXPECT_TRUE(head.FileList.empty());
                EXPECT_EQ(head.BackupPath, chain.BackupPath);
                EXPECT_EQ(head.BackupTimes, 3);
                EXPECT_EQ(head.ServerLastDateLogPosition, chain.ServerLastDateLogPosition);

                head.BackupTimes = 4;
                head.FileList = added;
                head.PendingFiles = {{"/b/.b_inc003.sql.3-7.partial", "/b/b_inc003.sql", 41, 17}};
                ASSERT_EQ(ReplaceLastHistoryKeeping(head, kept, folder, path), 0);
                CBackupHistoryRecord expected = head;
                expected.FileList.assign(chainFiles.begin(), chainFiles.begin() + kept);
                expected.FileList.insert(expected.FileList.end(), added.begin(), added.end());
                EXPECT_EQ(ReadBytes(path), printed(expected));
                CBackupHistoryRecord last;
                ASSERT_EQ(ReadLastHistory(path, last), 0);
                EXPECT_EQ(last.FileList, expected.FileList);
                EXPECT_EQ(last.PendingFiles, expected.PendingFiles);

                // More files kept than the element names: nothing is written.
                const std::string before = ReadBytes(path);
                EXPECT_EQ(ReplaceLastHistoryKeeping(
                              head, static_cast<int>(expected.FileList.size()) + 1, folder, path),
                          -1);
                EXPECT_EQ(ReadBytes(path), before);
                EXPECT_EQ(FilesLeftIn(folder, {"history.index"}), std::vector<std::string>{});
            }
        }
    }
}

// A task appended to a task list (the wizard's new task, make-task): the file is the one the
// loading writer saves; a new task takes the id above the file's; a task of the same id and
// name is there already and is left; one of the same id and another name is refused.
TEST_F(CountedFileStreamTest, ATaskIsAppendedAsTheTreeWouldSaveIt) {
    const std::string path = temp_.Path() + "tasks.tsk";
    CTaskRecord first = taskhosttest::ManualTask("first", kTaskExecuteScript);
    first.ID = 4;
    CTaskRecord second = taskhosttest::ManualTask("second <&>", kTaskExecuteScript);
    second.ID = 9;
    const auto printed = [&](const std::vector<CTaskRecord>& tasks) {
        CDataDocument doc;
        EXPECT_EQ(WriteTaskListDocument(tasks, doc), 0);
        std::string bytes;
        EXPECT_EQ(doc.EncodeBytes(password_, bytes), 0);
        return bytes;
    };
    WriteBytes(path, printed({first}));
    ASSERT_EQ(AppendTask(second, temp_.Path(), path), 0);
    EXPECT_EQ(ReadBytes(path), printed({first, second}));
    ASSERT_EQ(AppendTask(second, temp_.Path(), path), 0);
    EXPECT_EQ(ReadBytes(path), printed({first, second}));
    CTaskRecord other = second;
    other.Name = "another";
    EXPECT_EQ(AppendTask(other, temp_.Path(), path), -1);
    EXPECT_EQ(ReadBytes(path), printed({first, second}));

    CTaskRecord added = taskhosttest::ManualTask("added", kTaskExecuteScript);
    ASSERT_EQ(AppendNewTask(added, 0, temp_.Path(), path, [](CTaskRecord&) { return true; }), 0);
    EXPECT_EQ(added.ID, 10);
    EXPECT_EQ(ReadBytes(path), printed({first, second, added}));
}

}  // namespace
