// The analysis and folder-search dialogs and the worker rule under them: paths shortened for
// their one line, the progress bar's scaling, the search rules, the folder walk, the worker's
// stop and bound, and the analysis of backup files that the program's own backup driver made
// (chains, archives, failures, Cancel).
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <utility>

#include "datafiles/DataFolder.h"
#include "engine/sql/BackupFileSet.h"
#include "model/OptionRecords.h"
#include "model/TaskCodes.h"
#include "support/RestoreFixtures.h"
#include "support/TempFolder.h"
#include "support/TestArchives.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "support/WizardTestSupport.h"
#include "uikit/ScriptedUiServices.h"
#include "wizard/backupfiles/AnalyzeFilesDlg.h"
#include "wizard/backupfiles/AnalyzeFilesWorker.h"
#include "wizard/backupfiles/DisplayPath.h"
#include "wizard/backupfiles/SearchFileDlg.h"
#include "wizard/restore/RestoreMessages.h"
#include "wizard/workers/DialogWorker.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ListTree;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// Sets the password after the detection, so nothing the detection writes into the item can replace
// it. With the default empty password the item stands for a file that was picked without one.
CSourceFileItem Item(const std::string& path, const std::string& password = "") {
    CSourceFileItem item;
    DetectBackupFileKind(path, item);
    item.Password = password;
    return item;
}

// Keeps the order of the paths, duplicates included. Tests rely on that to hand files over
// shuffled or newest first.
std::vector<CSourceFileItem> Items(const std::vector<std::string>& paths) {
    std::vector<CSourceFileItem> items;
    for (const std::string& path : paths)
        items.push_back(Item(path));
    return items;
}

std::string FileName(const std::string& path) {
    return fs::path(path).filename().string();
}

// What is read from an analysis dialog once it has ended, copied so that tests can check it after
// the dialog is gone. The bar fields start at -1, which a real bar would not show here, so an
// unread value stands out.
struct Analysis {
    int result = 0;
    int exitCode = 0;
    std::string path;
    std::vector<CDatabaseItem> databases;
    QString label;
    int barValue = -1;
    int barMaximum = -1;
};

// Runs the real dialog with its worker. DoModal returns only when the dialog has ended, so the
// values below are final; they have to be read before the dialog goes out of scope.
Analysis Analyze(const std::vector<CSourceFileItem>& files) {
    CAnalyzeFilesDlg dialog;
    dialog.m_Files = files;
    // The count is a member of its own and does not follow m_Files, so the two must be set
    // together.
    dialog.m_TotalFiles = int(files.size());
    Analysis a;
    a.result = dialog.DoModal();
    a.exitCode = dialog.ExitCode();
    a.path = dialog.CurrentPath();
    a.databases = dialog.Databases();
    a.label = dialog.LabelText();
    // The cast is not checked: the control with this id has to be a QProgressBar.
    auto* bar = static_cast<QProgressBar*>(dialog.Control(CAnalyzeFilesDlg::kIdProgress));
    a.barValue = bar->value();
    a.barMaximum = bar->maximum();
    return a;
}

// "name" or "name (Removed)" of each object of the list, in order.
QStringList Names(const CDatabaseObjectList& list) {
    QStringList names;
    for (const CDatabaseObjectItem& object : list) {
        QString name = QString::fromStdString(object.Name);
        if (object.IsDelete)
            name += QStringLiteral(" (dropped)");
        names << name;
    }
    return names;
}

// Returns the first database whose name matches exactly, case included, or null. The pointer leads
// into `list`, so it holds only while that vector lives unchanged; callers keep the Analysis in a
// named variable for this reason.
const CDatabaseItem* FindDatabase(const std::vector<CDatabaseItem>& list, const std::string& name) {
    for (const CDatabaseItem& db : list) {
        if (db.Name == name)
            return &db;
    }
    return nullptr;
}

// A gzip file of `megabytes` MiB of SQL comment lines, written in pieces (it stays small on
// disk). Not zero bytes: those would read as an empty TAR archive.
bool WriteCommentGzip(const std::string& path, int megabytes) {
    // Compression level 1 is the fastest, which matters for a file of 1 GiB before compression;
    // text this repetitive shrinks well even so.
    gzFile file = gzopen(path.c_str(), "wb1");
    if (file == nullptr)
        return false;
    std::string block;
    // Fills past 1 MiB and then cuts to exactly 1 MiB. The line has 18 bytes, so the block ends on
    // the 4 bytes "-- a" of a cut line. The next block's start joins it as "-- a-- a comment
    // line", which is still one comment line, so repeating the block never yields a statement.
    while (block.size() < (1u << 20))
        block += "-- a comment line\n";
    block.resize(1u << 20);
    bool ok = true;
    for (int i = 0; i < megabytes && ok; ++i)
        ok = gzwrite(file, block.data(), unsigned(block.size())) == int(block.size());
    // gzclose comes first in the condition so that the file is closed even after a failed write.
    // Its own result counts too, because the last buffered data is written there.
    return gzclose(file) == Z_OK && ok;
}

// The files the analysis shows, as (position, path), and nothing else of the report.
class CShownFiles final : public IAnalyzeReport {
  public:
    void NewRange(int64_t) override {}
    void MarkBase() override {}
    void Steps(int64_t) override {}
    void Position(int64_t) override {}
    // Fragment 0 stands for the given file itself; calls with another fragment number are left
    // out, so an archive's entries would not add to the list.
    void ShowCurrentFile(int fragment, const std::string& path, int position) override {
        if (fragment == 0)
            shown.emplace_back(position, path);
    }
    void SetLabelMode(bool) override {}

    std::vector<std::pair<int, std::string>> shown;
};

// Makes `count` databases `prefix`_a, _b, ... on the first server (a table each) and, with the
// program's driver, an incremental chain of them below `folder`: a full backup of one file per
// database and two fragments that change every database. `files`: the chain in written order.
bool MakeSplitChain(const std::string& folder, const std::string& prefix, int count,
                    std::vector<std::string>& databases, std::vector<std::string>& files,
                    std::string& error) {
    // The early returns of this function all come before the global data folder is changed, so
    // they have nothing to restore.
    CMySQLSession s;
    if (!restorefixtures::Open(s, "BRISKLYN_TEST", error))
        return false;
    for (int i = 0; i < count; ++i) {
        // One letter per database, so `count` has to stay within 26. A count of 3 with the prefix
        // p gives p_a, p_b and p_c.
        const std::string name = prefix + "_" + char('a' + i);
        // The name is noted before any statement runs, so a caller that drops the listed databases
        // also removes one whose creation failed halfway.
        databases.push_back(name);
        if (!restorefixtures::Run(
                s,
                {"DROP DATABASE IF EXISTS `" + name + "`", "CREATE DATABASE `" + name + "`",
                 "CREATE TABLE `" + name + "`.t (id INT PRIMARY KEY)",
                 "INSERT INTO `" + name + "`.t VALUES (1)"},
                error))
            return false;
    }
    // The data folder is global to the program. The chain is made with a folder of its own, and
    // the old one is put back at the end whether or not the backups succeeded.
    const std::string saved = g_DataFolder.Get();
    fs::create_directories(folder + "split-data/History");
    g_DataFolder.Set(folder + "split-data/");
    CTaskRecord task;
    task.ID = 92;
    task.Name = "perdb";
    task.Type = kTaskBackupToFiles;
    task.SourceServer = restorefixtures::Server("BRISKLYN_TEST");
    task.BackupFilesOptions.DataToNewPath = folder + "perdb";
    task.BackupFilesOptions.SplitFileWithNoNameFormat = "%TASKNAME%";
    task.BackupFilesOptions.SplitFileWith = 1;
    task.BackupOptions.BackupType = kBackupIncremental;
    task.BackupOptions.AdvancedSettings.SingleTransaction = 1;
    // The && chain stops at the first failure, so `error` keeps that step's text and no backup
    // runs on an incomplete selection. This first run makes the full backup; the same task record
    // then serves both later runs.
    bool made = restorefixtures::SelectWhole(s, databases, task, error) &&
                restorefixtures::RunBackup(task, error);
    // The server logs account statements with no database; a fragment keeps them whatever its
    // selection, as it would any other session's.
    const std::string account = "'" + prefix + "'@'localhost'";
    // Clears an account left by an aborted run, without which the CREATE USER of round 2 would
    // fail.
    made = made && restorefixtures::Run(s, {"DROP USER IF EXISTS " + account}, error);
    // The round number is also the inserted key: row 1 exists from the table's creation, so 2 and
    // 3 cannot collide. Round 2 creates the account and round 3 drops it, so each of the two
    // fragments holds one account statement and no account remains.
    for (int round = 2; made && round <= 3; ++round) {
        for (const std::string& name : databases)
            made = made &&
                   restorefixtures::Run(
                       s, {"INSERT INTO `" + name + "`.t VALUES (" + std::to_string(round) + ")"},
                       error);
        made =
            made && restorefixtures::Run(
                        s, {round == 2 ? "CREATE USER " + account : "DROP USER " + account}, error);
        made = made && restorefixtures::RunBackup(task, error);
    }
    // `files` stays empty when any step failed, so it is never a partial chain.
    if (made)
        files = restorefixtures::LastFiles(task);
    g_DataFolder.Set(saved);
    return made;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last. The tests share one temporary root, one data folder and one backup chain,
// which they only read; those that write files use sub-folders of their own. A failed QVERIFY or
// QCOMPARE returns from the current function only, so cleanup inside a test must not stand after a
// check.
class BackupFileAnalysisTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(wizardtest::LoadProgramUiStrings());
        root_ = std::make_unique<testsupport::TempFolder>();
        data_ = root_->Path() + "data/";
        // The analysis unpacks below this folder. Several tests check that it is empty again
        // afterwards, so nothing else may be put there.
        fs::create_directories(data_ + "Temp");
        g_DataFolder.Set(data_);
        // Without servers chain_.Db stays empty, and that is what the database tests look at to
        // skip themselves. When BRISKLYN_REQUIRE_DB is set, missing servers are a failure instead,
        // so a full run cannot pass by skipping.
        if (restorefixtures::HaveServers()) {
            std::string error;
            QVERIFY2(restorefixtures::MakeBackupChain(root_->Path(), "t_BackupFileAnalysis", chain_,
                                                      error),
                     error.c_str());
            // Set once more after the backups, so the tests run with data_ whatever folder was in
            // force while the chain was made.
            g_DataFolder.Set(data_);
        } else if (!restorefixtures::Env("BRISKLYN_REQUIRE_DB").empty()) {
            QFAIL("no test servers: run the tests through scripts/test.sh");
        }
    }
    void cleanupTestCase() {
        // An empty name means that no chain was made, so there is nothing to drop and perhaps no
        // server to ask.
        if (!chain_.Db.empty())
            restorefixtures::DropChainDatabases(chain_);
        wizardtest::ClearProgramState();
        // Removed last, because the data folder and the chain's files lie below it.
        root_.reset();
    }

    // The cases fix the rule: up to 72 characters stay as they are. A longer path becomes its
    // first two levels, "/.../" and the file name. If it has too few levels, or that form is still
    // too long, it is cut to 69 characters plus "...", which makes 72 again.
    void longPathsAreShortenedByCharactersToTwoLevelsAndTheName() {
        const std::string e = "\xC3\xA9";  // é, two bytes
        const std::string many(60, 'd');
        struct Case {
            const char* name;
            std::string path;
            std::string shown;
        };
        // 9 characters of folders, 56 of filling and 7 for the name make exactly 72; the next path
        // has one more and is the first to be shortened.
        const std::string exact72 = "/home/me/" + std::string(56, 'x') + "/db.sql";
        const std::string long73 = "/home/me/" + std::string(57, 'x') + "/db.sql";
        std::string accents;  // 70 characters, 140 bytes
        // With "/a/" and "/b" around them the 66 letters give 71 characters in 137 bytes: within
        // the limit counted by characters, far over it counted by bytes.
        for (int i = 0; i < 66; ++i)
            accents += e;
        accents = "/a/" + accents + "/b";
        std::string longAccents;
        for (int i = 0; i < 80; ++i)
            longAccents += e;
        // 69 characters here are 138 bytes. A cut at byte 69 would fall inside the 35th letter and
        // leave broken UTF-8.
        std::string cut69;
        for (int i = 0; i < 69; ++i)
            cut69 += e;
        // In the last case "/a/b/.../" takes 9 characters and the name 80, together 89, so the
        // shortened form is cut in turn and shows 60 letters of the name before the dots.
        const std::vector<Case> cases = {
            {"72 characters stay", exact72, exact72},
            {"73 characters keep two levels", long73, "/home/me/.../db.sql"},
            {"relative path", "a/b/" + many + many + "/c/d.sql", "a/b/.../d.sql"},
            {"no slash", std::string(73, 'n'), std::string(69, 'n') + "..."},
            {"characters, not bytes", accents, accents},
            {"multibyte cut on a character", longAccents, cut69 + "..."},
            {"one level before the name", "/top/" + many + many,
             ("/top/" + many + many).substr(0, 69) + "..."},
            {"the shortened form still too long", "/a/b/c/" + std::string(80, 'q'),
             ("/a/b/.../" + std::string(80, 'q')).substr(0, 69) + "..."},
        };
        for (const Case& c : cases)
            QVERIFY2(ShortenPathForDisplay(c.path) == c.shown, c.name);
    }

    // Ranges up to 100000 are shown one to one; larger ones are mapped onto 100000 units by a
    // factor of range / 100000. Each case drives a fresh CAnalyzeProgress and checks the maximum,
    // the value and whether it is scaled.
    void progressBarScalesRangesAbove100000() {
        struct Case {
            const char* name;
            std::function<void(CAnalyzeProgress&)> act;
            int maximum;
            int value;
            bool scaled;
        };
        const std::vector<Case> cases = {
            {"100000 is not scaled",
             [](CAnalyzeProgress& p) {
                 p.NewRange(100000);
                 p.Position(50000);
             },
             100000, 50000, false},
            {"100001 is scaled",
             [](CAnalyzeProgress& p) {
                 p.NewRange(100001);
                 p.Position(100001);
             },
             100000, 100000, true},
            {"scaled positions round",
             [](CAnalyzeProgress& p) {
                 // The factor is 10, so position 55 is 5.5 units and rounds up to 6.
                 p.NewRange(1000000);
                 p.Position(55);
             },
             100000, 6, true},
            {"scaled steps make a unit at the factor plus a half",
             [](CAnalyzeProgress& p) {
                 p.NewRange(1000000);  // factor 10: 11 steps a unit
                 // Units are complete after 11 and 22 steps; the third would need 33, so 32 steps
                 // show 2.
                 for (int i = 0; i < 32; ++i)
                     p.OneStep();
             },
             100000, 2, true},
            {"steps and positions count from the base",
             [](CAnalyzeProgress& p) {
                 // The parts add up: 3 steps, then position 2 on top of them gives 5, which
                 // MarkBase makes the new base, and position 4 from there gives 9.
                 p.NewRange(10);
                 for (int i = 0; i < 3; ++i)
                     p.OneStep();
                 p.Position(2);
                 p.MarkBase();
                 p.Position(4);
             },
             10, 9, false},
            {"a position past the range stays at its end",
             [](CAnalyzeProgress& p) {
                 // One past the end must not push the value over the maximum, so it stays at 10.
                 p.NewRange(10);
                 p.Position(11);
             },
             10, 10, false},
            {"a new range starts again",
             [](CAnalyzeProgress& p) {
                 // Both the factor 2 and the marked base of the first range have to be forgotten.
                 // If either survived, position 5 of the new range would not show as 5.
                 p.NewRange(200000);
                 p.Position(200000);
                 p.MarkBase();
                 p.NewRange(50);
                 p.Position(5);
             },
             50, 5, false},
            {"an empty range is no busy bar", [](CAnalyzeProgress& p) { p.NewRange(0); }, 1, 0,
             false},
        };
        // The last case expects a maximum of 1 for a range of 0, because a QProgressBar whose
        // minimum and maximum are both 0 shows the moving busy indicator.
        for (const Case& c : cases) {
            CAnalyzeProgress progress;
            c.act(progress);
            QVERIFY2(progress.Maximum() == c.maximum, c.name);
            QVERIFY2(progress.Value() == c.value, c.name);
            QVERIFY2(progress.Scaled() == c.scaled, c.name);
        }
    }

    void searchRulesAreSplitTrimmedAndMatchedInAnyCase() {
        using Rules = std::vector<std::string>;
        // Splitting at the semicolons gives " *.sql ", an empty piece, a space with a tab, "*.gz"
        // and another empty piece. Pieces that are empty after trimming are dropped, so two rules
        // remain in their order.
        QCOMPARE(SplitSearchRules(" *.sql ;; \t;*.gz;"), (Rules{"*.sql", "*.gz"}));
        QCOMPARE(SplitSearchRules(";*.sql"), (Rules{"*.sql"}));
        QCOMPARE(SplitSearchRules(""), Rules{});
        QCOMPARE(SplitSearchRules(" ; "), Rules{});
        // A rule has to cover the whole name: "db.sql.bak" does not match "*.sql", and "ab" does
        // not match "a*c". The star may stand for nothing, and "?" takes one character, not one
        // byte, as the two-byte letter shows.
        struct Case {
            const char* name;
            const char* rule;
            bool matches;
        } cases[] = {
            {"DB.SQL", "*.sql", true}, {"db.sql.bak", "*.sql", false},
            {"db.gz", "*.G?", true},   {"\xC3\xA9.sql", "?.sql", true},
            {"abc", "a*c*", true},     {"ab", "a*c", false},
            {"a*b", "a*b", true},      {"backup.sql", "back*.*", true},
            {"sql", "*.sql", false},
        };
        for (const Case& c : cases)
            QVERIFY2(MatchesSearchRule(c.name, c.rule) == c.matches, c.name);
    }

    void folderSearchTakesSubfoldersFirstInNameOrderAndNoLinkedFolder() {
        testsupport::TempFolder tree;
        const std::string top = tree.Path() + "top";
        fs::create_directories(top + "/sub/deeper");
        for (const char* name :
             {"b.sql", "A.SQL", "notes.txt", "d.sql.gz", "sub/c.sql", "sub/deeper/e.Sql"})
            WriteBytes(top + "/" + name, "SELECT 1;\n");
        // The link leads back to the top folder. Following it would make the walk go round and
        // list the same files again.
        QCOMPARE(::symlink(top.c_str(), (top + "/sub/loop").c_str()), 0);  // a loop
        QCOMPARE(::symlink("b.sql", (top + "/linked.sql").c_str()), 0);    // a link to a file
        // Its name matches "*.sql", so it would be listed if the walk did not tell folders from
        // files.
        QCOMPARE(::mkdir((top + "/folder.sql").c_str(), 0700), 0);         // not a file

        const auto paths = [](const std::vector<CSourceFileItem>& found) {
            std::vector<std::string> out;
            for (const CSourceFileItem& item : found)
                out.push_back(item.FullPath);
            return out;
        };
        std::vector<std::string> shown;
        std::vector<CSourceFileItem> found;
        // Inside one folder the rules are taken in turn, each with its matches in name order. That
        // is why d.sql.gz, found by the second rule, comes after all the .sql files of the top
        // folder. notes.txt matches neither rule.
        QCOMPARE(SearchFolder(found, top, {"*.sql", "*.gz"}, true,
                              [&](const std::string& f) { shown.push_back(f); }, {}),
                 0);
        QCOMPARE(paths(found), (std::vector<std::string>{
                                   top + "/sub/deeper/e.Sql", top + "/sub/c.sql", top + "/A.SQL",
                                   top + "/b.sql", top + "/linked.sql", top + "/d.sql.gz"}));
        // The callback gets a folder when the walk enters it, before its sub-folders, although its
        // files are added after theirs. So the top is first here and its files are last in the
        // result. folder.sql is visited as a folder, and the linked loop never appears.
        QCOMPARE(shown, (std::vector<std::string>{top, top + "/folder.sql", top + "/sub",
                                                  top + "/sub/deeper"}));
        QCOMPARE(found[0].Type, int32_t(kSourceSqlFile));
        // The file holds plain text, so the kind is taken from the name's ending and not from the
        // content.
        QCOMPARE(found.back().Type, int32_t(kSourceGzFile));
        QCOMPARE(found[0].FileName, std::string("e.Sql"));

        // A file that matches two rules is found twice; without subfolders only the top.
        found.clear();
        // b.sql comes once from "b.*" and again from "*.sql". A null callback is allowed, and the
        // last argument is a token without a source, which can never ask for a stop.
        QCOMPARE(SearchFolder(found, top, {"b.*", "*.sql"}, false, nullptr, {}), 0);
        QCOMPARE(paths(found), (std::vector<std::string>{top + "/b.sql", top + "/A.SQL",
                                                         top + "/b.sql", top + "/linked.sql"}));
        // A stop ends the walk; a missing folder yields nothing.
        std::stop_source stop;
        // The stop is requested before the call, so not even the first folder may add a file. The
        // result -1 tells a stopped walk from one that found nothing, which gives 0 as the missing
        // folder does.
        stop.request_stop();
        found.clear();
        QCOMPARE(SearchFolder(found, top, {"*"}, true, nullptr, stop.get_token()), -1);
        QVERIFY(found.empty());
        QCOMPARE(SearchFolder(found, top + "/missing", {"*"}, true, nullptr, {}), 0);
        QVERIFY(found.empty());

        // The dialog: its worker's result, the folder line and the animated title.
        CSearchFile dialog;
        dialog.m_Folder = top;
        // The dialog splits and trims the text itself, and the upper-case rule still finds the
        // lower-case names.
        dialog.m_Rules = " *.SQL ;;";
        dialog.m_IncludeSubfolders = 0;
        QCOMPARE(dialog.DoModal(), int(kIdOk));
        QCOMPARE(paths(dialog.Found()),
                 (std::vector<std::string>{top + "/A.SQL", top + "/b.sql", top + "/linked.sql"}));
        QCOMPARE(dialog.FolderText(),
                 QStringLiteral("    \"%1\"").arg(QString::fromStdString(top)));
    }

    void searchTitleAnimatesAndCancelEndsTheSearch() {
        CSearchFile dialog;
        dialog.m_Folder = "/proc";  // large enough to be searched while the test looks
        dialog.m_Rules = "*.nothing";
        bool seen = false;
        QStringList titles;
        // The callback has to be registered before DoModal, which blocks; it then runs inside the
        // dialog's own event loop.
        wizardtest::WhenModal<CSearchFile>(
            [&](CSearchFile* d) {
                QTest::qWait(250);
                titles << d->TitleText();
                // Long enough for at least one step of the animation, since the two titles have to
                // differ below.
                QTest::qWait(110);
                titles << d->TitleText();
                SaveScreenshot(d, QStringLiteral("dialog-search-file"));
                // Return would press a default button in a usual dialog. The search has to go on
                // until Escape cancels it or it ends by itself.
                QTest::keyClick(d, Qt::Key_Return);  // never closes it
                QVERIFY(d->isVisible());
                QTest::keyClick(d, Qt::Key_Escape);
            },
            &seen);
        QElapsedTimer clock;
        clock.start();
        const int result = dialog.DoModal();
        // A check that fails inside the callback returns from the callback only, so `seen` is
        // checked here to be sure that it ran.
        QVERIFY(seen);
        // /proc can be searched whole before the test looks on a fast machine; else Cancel.
        QVERIFY(result == kIdCancel || dialog.Found().empty());
        // The callback's two waits plus the longest time a worker may take to stop: Cancel must
        // not wait for the rest of /proc.
        QVERIFY(clock.elapsed() < 250 + 110 + kWorkerStopBound.count());
        QCOMPARE(titles.size(), 2);
        // The title ends in 1 to 12 dots, the animation's whole range.
        for (const QString& title : titles)
            QVERIFY2(
                QRegularExpression(QStringLiteral("^Search in\\.{1,12}$")).match(title).hasMatch(),
                qPrintable(title));
        QVERIFY(titles[0] != titles[1]);
    }

    void workerStopsOnRequestAndIsLetGoOnlyAfterTheBound() {
        QObject receiver;
        // A job that blocks until its stop callback cuts it, as a session's statement would.
        {
            std::vector<int> posted;
            int ended = 1;
            // The posted functions and the end handler run through the receiver's event loop, not
            // on the worker's thread. So `posted` needs no lock here, and nothing is run for the
            // receiver until events are processed.
            CDialogWorker worker(&receiver);
            QVERIFY(worker.Start(
                [&posted](CWorkerLink& link) {
                    std::mutex mutex;
                    std::condition_variable cut;
                    bool stopped = false;
                    // If the stop has already been requested, the constructor runs this callback
                    // at once, so it must be made before the mutex is locked below. The flag is
                    // set under the mutex, so the wait cannot miss the notification.
                    std::stop_callback onStop(link.StopToken(), [&] {
                        std::lock_guard lock(mutex);
                        stopped = true;
                        cut.notify_all();
                    });
                    // `i` is captured by value because the function runs later, when the loop has
                    // moved on.
                    for (int i = 1; i <= 3; ++i)
                        link.Post([&posted, i] { posted.push_back(i); });
                    // Declared after onStop and therefore released before it. The destructor of
                    // onStop waits for a callback still running on another thread, and that
                    // callback needs this mutex.
                    std::unique_lock lock(mutex);
                    cut.wait(lock, [&] { return stopped; });
                    // The job's own return value has to reach the end handler even though the job
                    // was stopped.
                    return 7;
                },
                [&](int exitCode) {
                    posted.push_back(100);
                    ended = exitCode;
                }));
            QVERIFY(!worker.Start([](CWorkerLink&) { return 0; }, [](int) {}));  // one job only
            QVERIFY(!worker.Wait(std::chrono::milliseconds(50)));  // it waits for its stop
            QVERIFY(worker.StopAndWait());
            QVERIFY(!worker.IsRunning());
            // The test's thread was blocked in StopAndWait, so the posts are still queued; this
            // delivers them.
            QCoreApplication::processEvents();
            QCOMPARE(posted, (std::vector<int>{1, 2, 3, 100}));  // in order, the end last
            QCOMPARE(ended, 7);
        }
        // A job that does not look at its stop is let go after the bound; nothing it posts
        // afterwards arrives, and it ends on its own.
        {
            // Shared ownership, because the job outlives both the worker object and the inner
            // block. `arrived` can be captured by reference, as it is declared outside that block
            // and the job's end is awaited before it goes.
            auto done = std::make_shared<CWaitableEvent>();
            auto late = std::make_shared<std::atomic<bool>>(false);
            bool arrived = false;
            {
                CDialogWorker worker(&receiver);
                QVERIFY(worker.Start(
                    [done, &arrived](CWorkerLink& link) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(400));
                        link.Post([&arrived] { arrived = true; });
                        done->Set();
                        return 0;
                    },
                    [late](int) { late->store(true); }));
                // The job sleeps for 400 ms and is given 50, so the wait has to give up. From then
                // on the worker counts as not running, although its thread still is, and the
                // block's end destroys the worker during that sleep.
                QVERIFY(!worker.StopAndWait(std::chrono::milliseconds(50)));
                QVERIFY(!worker.IsRunning());
            }
            // Without this wait the checks below would pass simply because the job had not posted
            // yet.
            QVERIFY(done->WaitFor(std::chrono::seconds(5)));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its last step
            // Gives a wrongly delivered post or end handler its chance to run before the two flags
            // are checked.
            QCoreApplication::processEvents();
            QVERIFY(!arrived);
            QVERIFY(!late->load());
        }
    }

    void shuffledChainAndSplitBackupGiveTheirDatabasesWithDropsMarked() {
        if (chain_.Db.empty())
            QSKIP("no test servers");
        const std::vector<std::string>& f = chain_.Files;
        // The newest fragment comes first, then the full backup, then the first fragment. The
        // analysis has to put them in order itself, since a table marked as dropped depends on
        // which file comes last.
        const Analysis a = Analyze(Items({f[2], f[0], f[1]}));
        QCOMPARE(a.result, int(kIdOk));
        QCOMPARE(a.exitCode, 0);
        const CDatabaseItem* db = FindDatabase(a.databases, chain_.Db);
        QVERIFY(db);
        QCOMPARE(db->IsDelete, 0);
        QCOMPARE(db->SelectState, int32_t(kSelectAll));
        QCOMPARE(Names(db->arrTableList), (QStringList{"t1", "t2 (dropped)", "t3"}));
        QCOMPARE(Names(db->arrViewList), QStringList{"v1"});
        QCOMPARE(Names(db->arrStoredProcedures), QStringList{"p1"});
        // The label ends on the last file of the chain in restore order.
        QCOMPARE(a.label, CAnalyzeFilesDlg::FormatFileLabel(
                              QString::fromUtf8(kReverseParsingPrefix), f[2], 3, 0, 3));
        // The bar has to end full, so the positions reported over all files add up to the
        // announced range.
        QCOMPARE(a.barValue, a.barMaximum);

        // The files of a full backup split per database, given out of order.
        const Analysis split = Analyze(Items({chain_.SplitFiles[1], chain_.SplitFiles[0]}));
        QCOMPARE(split.result, int(kIdOk));
        QVERIFY(FindDatabase(split.databases, chain_.Db));
        const CDatabaseItem* other = FindDatabase(split.databases, chain_.SplitDb);
        QVERIFY(other);
        QCOMPARE(Names(other->arrTableList), QStringList{"s1"});
        // Also holds for plain SQL files that need no unpacking: no working folder may remain.
        QVERIFY(ListTree(data_ + "Temp").empty());
    }

    // A full backup split per database (three databases) and two fragments that hold account
    // statements as well: the analysis of the newest fragment alone, of the first fragment
    // alone and of every file picked by hand shows every file of the chain in written order
    // and finds every database.
    void splitChainShowsEveryFileFromAnyStart() {
        if (chain_.Db.empty())
            QSKIP("no test servers");
        // Declared before `drop`, which keeps a reference to it and is therefore destroyed first.
        std::vector<std::string> databases;
        std::vector<std::string> files;
        std::string error;
        const bool made =
            MakeSplitChain(root_->Path(), "t_BackupFileAnalysis_split", 3, databases, files, error);
        // Drops the databases when the test ends in any way. The object is made before the first
        // check, because a failed check returns at once. It reads the names only in its destructor
        // and opens a session of its own there; errors are ignored, as the test's result is
        // already settled.
        struct Drop {
            const std::vector<std::string>& names;
            ~Drop() {
                CMySQLSession s;
                std::string ignored;
                if (restorefixtures::Open(s, "BRISKLYN_TEST", ignored)) {
                    for (const std::string& name : names)
                        restorefixtures::Run(s, {"DROP DATABASE IF EXISTS `" + name + "`"},
                                             ignored);
                }
            }
        } drop{databases};
        QVERIFY2(made, error.c_str());
        // Three files of the full backup, one per database, and one for each of the two fragments.
        QCOMPARE(files.size(), size_t(5));

        std::vector<std::string> byHand(files.rbegin(), files.rend());
        // A single fragment has to bring in the files before it but none after it: files[4] gives
        // all 5, while files[3] gives the 3 full files and itself, 4 in all.
        const struct {
            const char* name;
            std::vector<std::string> picked;
            size_t chainFiles;
        } cases[] = {
            {"the newest fragment alone", {files[4]}, 5},
            {"the first fragment alone", {files[3]}, 4},
            {"every file by hand, newest first", byHand, 5},
        };
        for (const auto& c : cases) {
            // Calls the worker's function directly on the test's thread, without the dialog, so
            // that the report can record every file shown and not just the last label.
            CAnalyzeState state;
            state.Files = Items(c.picked);
            state.TempRoot = data_ + "Temp/";
            CShownFiles report;
            std::stop_source stop;
            QCOMPARE(AnalyzeFilesThread(state, report, stop.get_token()), kAnalyzeExitDone);
            QVERIFY2(state.Completed, c.name);
            std::vector<std::pair<int, std::string>> expected;
            // Positions count from 1 in written order whatever order the files were picked in.
            // Comparing the whole list also catches a file shown twice.
            for (size_t i = 0; i < c.chainFiles; ++i)
                expected.emplace_back(int(i) + 1, files[i]);
            QVERIFY2(report.shown == expected, c.name);
            for (const std::string& name : databases) {
                const CDatabaseItem* found = FindDatabase(state.Databases, name);
                QVERIFY2(found != nullptr, (std::string(c.name) + ": " + name).c_str());
                QCOMPARE(Names(found->arrTableList), QStringList{"t"});
            }
        }
    }

    // A fragment of another chain (its mark changed) beside the chain's full backup, alone and
    // inside an archive: the analysis ends with its own code, and the page's message names
    // both files.
    void aFileThatDoesNotContinueTheOneBeforeIsRefusedNamingBoth() {
        if (chain_.Db.empty())
            QSKIP("no test servers");
        const std::string folder = root_->Path() + "foreign/";
        fs::create_directories(folder);
        const std::string full = ReadBytes(chain_.Files[0]);
        std::string fragment = ReadBytes(chain_.Files[1]);
        const size_t mark = fragment.find("-- Backup Chain: ");
        // Checked before the position is used: npos + 17 would wrap around to a small number and
        // overwrite the wrong bytes.
        QVERIFY(mark != std::string::npos);
        // The text searched for is 17 characters long, so the 32 characters right after it are
        // replaced. The length stays the same, so the rest of the fragment is untouched.
        fragment.replace(mark + 17, 32, std::string(32, 'f'));
        const std::string fullName = FileName(chain_.Files[0]);
        const std::string fragmentName = FileName(chain_.Files[1]);
        WriteBytes(folder + fullName, full);
        WriteBytes(folder + fragmentName, fragment);
        QVERIFY(testsupport::WriteZip(folder + "foreign.zip",
                                      {testsupport::FileItem(fullName, full),
                                       testsupport::FileItem(fragmentName, fragment)}));
        // In the first round only the fragment is given, and the analysis finds the full backup
        // beside it in the folder. In the second both files come out of the one archive.
        for (const std::string& given : {folder + fragmentName, folder + "foreign.zip"}) {
            CSourceFileItem item;
            DetectBackupFileKind(given, item);
            CAnalyzeFilesDlg dialog;
            dialog.m_Files = {item};
            dialog.m_TotalFiles = 1;
            // A failure closes the dialog with the same result as Cancel; only the exit code tells
            // the two apart.
            QCOMPARE(dialog.DoModal(), int(kIdCancel));
            QCOMPARE(dialog.ExitCode(), kAnalyzeExitNotContinued);
            // Only the names are compared, since the archive's files were read from a folder they
            // were unpacked into.
            QCOMPARE(FileName(dialog.BrokenLink().File), fragmentName);
            QCOMPARE(FileName(dialog.BrokenLink().Followed), fullName);
            // Has to exist before the message is shown: it takes the message and records it, where
            // a real box would block the test.
            CScriptedUiServices ui;
            QCOMPARE(ShowAnalysisFailure(nullptr, dialog, {item}), -1);
            QCOMPARE(ui.messages.Calls().size(), 1);
            QCOMPARE(ui.messages.Calls()[0].text,
                     QString::fromStdString("The backup file \"" + fragmentName +
                                            "\" does not continue the backup file \"" + fullName +
                                            "\": it belongs to another backup chain.\n\nPlease "
                                            "add the files of one backup chain, then try it "
                                            "again."));
            QVERIFY(ListTree(data_ + "Temp").empty());
        }
    }

    void archivesAreUnpackedIntoFoldersOfTheirOwnAndFailuresNameTheFile() {
        if (chain_.Db.empty())
            QSKIP("no test servers");
        const std::string folder = root_->Path() + "archives/";
        fs::create_directories(folder);
        std::vector<testsupport::ArchiveItem> chainEntries;
        for (const std::string& path : chain_.Files)
            chainEntries.push_back(testsupport::FileItem(FileName(path), ReadBytes(path)));
        const std::string full = ReadBytes(chain_.Files[0]);
        QVERIFY(testsupport::WriteZip(folder + "classic.zip", chainEntries,
                                      testsupport::ZipLock::kTraditional, "pw1"));
        QVERIFY(testsupport::WriteZip(folder + "aes.zip", chainEntries,
                                      testsupport::ZipLock::kAes256, "pw2"));
        QVERIFY(testsupport::WriteTarGz(folder + "chain.tar.gz", chainEntries));
        WriteBytes(folder + "full.sql.gz", testsupport::GzipBytes(full));
        // The entry's name climbs one level out of the folder it is unpacked into, so the whole
        // archive has to be refused.
        QVERIFY(testsupport::WriteZip(folder + "evil.zip",
                                      {testsupport::FileItem("../evil.sql", full)}));
        QVERIFY(testsupport::WriteZip(folder + "nested.zip",
                                      {testsupport::FileItem("inner/full.sql", full)}));
        std::string damaged = ReadBytes(folder + "classic.zip");
        // A ZIP keeps its directory at the end, so the first half alone has lost it.
        WriteBytes(folder + "damaged.zip", damaged.substr(0, damaged.size() / 2));
        // Valid SQL, but nothing says which database the table belongs to, so the analysis has
        // nothing to list it under.
        WriteBytes(folder + "nodb.sql", "CREATE TABLE t (id INT);\nINSERT INTO t VALUES (1);\n");

        struct Case {
            const char* name;
            CSourceFileItem item;
            int result;
            int exitCode;
            bool findsDatabase;
            QString label;  // empty: not checked
        };
        // The numbers 1, 3, 1 in the first case's label stand for file 1, entry 3 in it, and 1
        // file in all. Plain files have 0 as the middle number.
        const QString reverse = QString::fromUtf8(kReverseParsingPrefix);
        const std::vector<Case> cases = {
            {"traditional ZIP with its password", Item(folder + "classic.zip", "pw1"), kIdOk, 0,
             true, CAnalyzeFilesDlg::FormatFileLabel(reverse, folder + "classic.zip", 1, 3, 1)},
            {"AES ZIP with its password", Item(folder + "aes.zip", "pw2"), kIdOk, 0, true, {}},
            {"TAR.GZ", Item(folder + "chain.tar.gz"), kIdOk, 0, true, {}},
            {"single gzip file", Item(folder + "full.sql.gz"), kIdOk, 0, true, {}},
            {"SQL only in a sub-folder of the archive",
             Item(folder + "nested.zip"),
             kIdOk,
             0,
             false,
             {}},
            {"ZIP without its password",
             Item(folder + "aes.zip"),
             kIdCancel,
             kAnalyzeExitUnpackFailed,
             false,
             {}},
            {"an entry that leads out",
             Item(folder + "evil.zip"),
             kIdCancel,
             kAnalyzeExitUnpackFailed,
             false,
             {}},
            {"damaged ZIP",
             Item(folder + "damaged.zip", "pw1"),
             kIdCancel,
             kAnalyzeExitUnpackFailed,
             false,
             {}},
            {"no CREATE DATABASE or USE",
             Item(folder + "nodb.sql"),
             kIdCancel,
             kAnalyzeExitFailed,
             false,
             {}},
        };
        for (const Case& c : cases) {
            const Analysis a = Analyze({c.item});
            QVERIFY2(a.result == c.result, c.name);
            QVERIFY2(a.exitCode == c.exitCode, c.name);
            // The archive with SQL only in a sub-folder ends with OK and still finds no database,
            // so the success of a case does not imply a find; the two are checked apart.
            QVERIFY2((FindDatabase(a.databases, chain_.Db) != nullptr) == c.findsDatabase, c.name);
            // On a failure the dialog's current path has to be the given file and not an unpacked
            // one, since that is the name a user would know.
            if (c.result == kIdCancel)
                QVERIFY2(a.path == c.item.FullPath, c.name);
            if (!c.label.isEmpty())
                QVERIFY2(a.label == c.label, qPrintable(a.label));
            // Checked after each case, so a failed unpacking has to clear its partial files just
            // as a finished one does.
            QVERIFY2(ListTree(data_ + "Temp").empty(), c.name);
        }
        // The check of Temp in the loop covers that folder itself; these two cover the folders
        // above it that a climbing entry could reach.
        QVERIFY(!fs::exists(root_->Path() + "evil.sql"));
        QVERIFY(!fs::exists(data_ + "evil.sql"));
    }

    void cancelEndsTheWorkerWithinTheBoundAndLeavesTempEmpty() {
        const std::string folder = root_->Path() + "large/";
        fs::create_directories(folder);
        {
            // The block closes the stream, so the file is complete on disk before the analysis
            // opens it.
            std::ofstream out(folder + "large.sql", std::ios::binary);
            out << "CREATE DATABASE big;\nUSE big;\nCREATE TABLE t (id INT, v VARCHAR(40));\n";
            const std::string row = "INSERT INTO t VALUES (1, 'a row of the large file');\n";
            // 700000 rows of 53 bytes are about 37 MB, enough for the parsing to be still under
            // way when Cancel comes.
            for (int i = 0; i < 700000; ++i)
                out << row;
        }
        // Unpacks to 1 GiB, so the unpacking is still running when Cancel comes.
        QVERIFY(WriteCommentGzip(folder + "comments.sql.gz", 1024));
        struct Case {
            const char* name;
            CSourceFileItem item;
        };
        const std::vector<Case> cases = {
            {"while parsing", Item(folder + "large.sql")},
            {"while unpacking", Item(folder + "comments.sql.gz")},
        };
        for (const Case& c : cases) {
            CAnalyzeFilesDlg dialog;
            dialog.m_Files = {c.item};
            dialog.m_TotalFiles = 1;
            bool seen = false;
            QElapsedTimer sinceCancel;
            // Registered afresh for each case, before DoModal blocks; the callback runs inside the
            // dialog's event loop.
            wizardtest::WhenModal<CAnalyzeFilesDlg>(
                [&](CAnalyzeFilesDlg* d) {
                    // Cancel once the file's line shows: the worker is inside it.
                    QTRY_VERIFY_WITH_TIMEOUT(d->LabelText().contains(QStringLiteral("(1/1)")),
                                             10000);
                    QTest::qWait(150);
                    if (QByteArray(c.name) == "while parsing")
                        SaveScreenshot(d, QStringLiteral("dialog-analyze-files"));
                    // Started right before the command, so the time measured below is only what
                    // the dialog needs to stop its worker and close.
                    sinceCancel.start();
                    d->SendCommand(CTavoCustomDialog::kIdCancelButton);
                    // Disabled at once, while the worker is still stopping, so a second Cancel
                    // cannot be sent.
                    QVERIFY(!d->Control(CTavoCustomDialog::kIdCancelButton)->isEnabled());
                },
                &seen);
            const int result = dialog.DoModal();
            QVERIFY2(seen, c.name);
            QVERIFY2(result == kIdCancel, c.name);
            // A cancelled analysis has the exit code 0, the same as a finished one, so only the
            // dialog's result shows that it was cancelled.
            QVERIFY2(dialog.ExitCode() == 0, c.name);
            QVERIFY2(sinceCancel.elapsed() < kWorkerStopBound.count(), c.name);
            // Nothing is left, and nothing writes any more.
            QVERIFY2(ListTree(data_ + "Temp").empty(), c.name);
        }
    }

  private:
    // Held by pointer so that the folder is made in initTestCase and removed in cleanupTestCase,
    // not with the test object.
    std::unique_ptr<testsupport::TempFolder> root_;
    // Ends in a slash; the tests append names to it directly.
    std::string data_;
    // An empty Db means that there are no servers and no chain. Tests that read Files or
    // SplitFiles have to check it first, as those have no entries to index then.
    restorefixtures::CBackupChain chain_;
};

BRISKLYN_UI_DIALOG("CAnalyzeFilesDlg", wizardtest::InitializedDialog<CAnalyzeFilesDlg>());
BRISKLYN_UI_DIALOG("CSearchFile", wizardtest::InitializedDialog<CSearchFile>());

// The moc file is included below because the Q_OBJECT class is defined in this source file; it has
// to follow the class definition.
BRISKLYN_UI_TEST(BackupFileAnalysisTest);
#include "BackupFileAnalysisTest.moc"
