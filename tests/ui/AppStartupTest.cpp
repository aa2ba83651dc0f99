// The desktop program's start-up as a user meets it: where the data folder goes, what the
// start-up empties and copies, a damaged interface-string file, one copy per user and per data
// folder, the start-up login and the start-at-log-in entry.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/TarnwellApp.h"
#include "app/Themes.h"
#include "app/frame/DataFileSaves.h"
#include "app/frame/FrameIds.h"
#include "app/frame/MainFrame.h"
#include "app/frame/ThemeCommands.h"
#include "app/panes/TaskListDlg.h"
#include "app/panes/TaskListModel.h"
#include "app/startup/AutoStartup.h"
#include "app/startup/DataFolderLock.h"
#include "app/startup/SingleInstance.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/TaskListFile.h"
#include "model/TaskItemList.h"
#include "platform/RoleLock.h"
#include "platform/RuntimeFolder.h"
#include "support/AppTestFolders.h"
#include "support/FakeEnvironment.h"
#include "support/UiTest.h"
#include "tasks/drivers/RestoreFromFilesUnpack.h"
#include "uikit/ScriptedUiServices.h"
#include "uikit/UiStringTable.h"

using apptest::AppTestFolders;
using apptest::Exists;
using apptest::ReadBytes;
using apptest::WriteBytes;

namespace {

// A closed main frame asks the application to quit; with no event loop running, that quit
// stays pending and would end the next modal loop (the splash of a later start) at once. An
// application loop that starts and ends takes it back.
void EndPendingQuit() {
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// The program started as a second copy, offscreen, on the folders of `folders`.
QProcessEnvironment ProgramEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

}  // namespace

class AppStartupTest : public QObject {
    Q_OBJECT

  private slots:
    void workForFileDecidesTheDataFolder_data() {
        QTest::addColumn<QByteArray>("workFor");  // "-" for no file
        QTest::addColumn<bool>("shared");
        QTest::newRow("no work-for file: 0, and none is made") << QByteArray("-") << false;
        QTest::newRow("1: the shared folder") << QByteArray("1") << true;
        QTest::newRow("any other number: the shared folder") << QByteArray(" -2\r\n") << true;
        QTest::newRow("no leading digits: 0") << QByteArray("x1") << false;
    }
    void workForFileDecidesTheDataFolder() {
        QFETCH(QByteArray, workFor);
        QFETCH(bool, shared);
        AppTestFolders folders;
        if (workFor != "-")
            QVERIFY(WriteBytes(folders.WorkForPath(), workFor.toStdString()));
        const std::string data =
            shared ? folders.SharedDataFolder() : folders.DocumentsDataFolder();
        // What an earlier run left: a scratch file, and a task list of the user's own.
        QVERIFY(WriteBytes(data + "Temp/left-over.tmp", "x"));
        g_DataFolder.Set(data);
        CTaskRecord task;
        task.Name = "kept";
        task.ID = 4;
        g_TaskItemList.AddTaskItem(CTaskListItem(task));
        QCOMPARE(SaveTaskList(data + "tasks.tsk", data), 0);
        g_TaskItemList.FreeTaskItemList();
        g_DataFolder.Set("");

        CScriptedUiServices ui;
        CTarnwellApp app(folders.StartOptions());
        QVERIFY(app.InitInstance());
        QCOMPARE(g_DataFolder.Get(), data);
        if (workFor == "-") {
            // No start makes the shared folder's tree: root makes the shared folder for its
            // group, and the "work for" option its data folder.
            QVERIFY(!Exists(folders.Shared() + "/Quennex"));
        } else {
            QCOMPARE(QByteArray::fromStdString(ReadBytes(folders.WorkForPath())), workFor);
        }
        QVERIFY(!Exists(data + "Temp/left-over.tmp"));
        QVERIFY(Exists(data + "Temp"));
        // The defaults fill only what is missing: the user's task list stays.
        QVERIFY(Exists(data + "options.dat") && Exists(data + "connections.dat"));
        QCOMPARE(g_TaskItemList.Count(), size_t(1));
        QCOMPARE(g_TaskItemList.Items()[0]->GetTask().Name, std::string("kept"));
        QVERIFY(ui.messages.Calls().isEmpty());
        QVERIFY(app.MainFrame() != nullptr);
        app.ExitInstance(0);
    }

    // The data folder's lock that cannot be taken (no regular file, a link) ends the start
    // with a message that names it and why, as the other refusals do.
    void aDataFolderLockThatCannotBeTakenIsNamed() {
        AppTestFolders folders;
        const std::string lock = folders.DocumentsDataFolder() + kDataFolderLockName;
        QVERIFY(QDir().mkpath(QString::fromStdString(lock)));
        CScriptedUiServices ui;
        CTarnwellApp app(folders.StartOptions());
        QVERIFY(!app.InitInstance());
        QCOMPARE(app.StartupExitCode(), int(kExitFailed));
        QCOMPARE(ui.messages.Calls().size(), 1);
        const QString text = ui.messages.Calls()[0].text;
        QVERIFY2(text == QString::fromStdString("the lock file " + lock +
                                                " is not a regular file (remove it)"),
                 qPrintable(text));
    }

    void sharedFolderThatCannotBeMadeCountsAsZero_data() {
        QTest::addColumn<bool>("workForOne");
        QTest::newRow("neither the shared folder nor the work-for file can be made") << false;
        QTest::newRow("the work-for file says 1, its data folder cannot be filled") << true;
    }
    void sharedFolderThatCannotBeMadeCountsAsZero() {
        QFETCH(bool, workForOne);
        AppTestFolders folders;
        if (workForOne) {
            QVERIFY(WriteBytes(folders.WorkForPath(), "1"));
            QVERIFY(WriteBytes(folders.SharedDataFolder() + "Logs", "a file, not a folder"));
        } else {
            // A file where the shared folder should be.
            QVERIFY(WriteBytes(folders.Root() + "not-a-folder", "x"));
            ::setenv("BRISKLYN_SHARED_DIR", (folders.Root() + "not-a-folder/shared").c_str(), 1);
        }
        CScriptedUiServices ui;
        CTarnwellApp app(folders.StartOptions());
        QVERIFY(app.InitInstance());
        QCOMPARE(g_DataFolder.Get(), folders.DocumentsDataFolder());
        QVERIFY(ui.messages.Calls().isEmpty());
        app.ExitInstance(0);
    }

    void damagedUiStringFileEndsTheStart() {
        AppTestFolders folders;
        QVERIFY(WriteBytes(folders.Program() + "Lumevra.dll", "not a data file"));
        CScriptedUiServices ui;
        CTarnwellApp app(folders.StartOptions());
        QVERIFY(!app.InitInstance());
        QCOMPARE(app.StartupExitCode(), int(kExitFailed));
        QVERIFY(app.MainFrame() == nullptr);
        QCOMPARE(ui.messages.Calls().size(), 1);
        QCOMPARE(ui.messages.Calls()[0].text, QStringLiteral("Failed to load the UI resource!"));
        QCOMPARE(ui.messages.Calls()[0].style & kMbIconMask, unsigned(kMbIconError));
    }

    void uiStringFileIsReadWithTheConfiguredPasswordOnly() {
        // The data-file password of this process comes from BRISKLYN_DATA_PASSWORD; the
        // interface strings beside the program were sealed with its brisklyn.conf's value,
        // which differs here, as it does for a user who exports a password of their own.
        AppTestFolders folders;
        const std::string file = folders.Program() + "Lumevra.dll";
        const std::string configured = "sealed-with-the-configuration";
        const std::string variable = qgetenv(kDataPasswordVariable).toStdString();
        QVERIFY(!variable.empty() && variable != configured);
        CDataDocument strings;
        QCOMPARE(strings.LoadFile(file, variable, "UiString"), 0);
        QCOMPARE(strings.SaveFile(file, configured), 0);
        QVERIFY(WriteBytes(folders.Program() + kConfigFileName,
                           "# sealed at build time\nDataFilePassword = " + configured + "\n"));
        CScriptedUiServices ui;
        CTarnwellApp app(folders.StartOptions());
        QVERIFY(app.InitInstance());
        QVERIFY(ui.messages.Calls().isEmpty());
        QVERIFY(!g_UiStringTable.IsEmpty());
        app.ExitInstance(0);

        // Without the configuration the file cannot be opened: the variable does not stand in.
        QVERIFY(::unlink((folders.Program() + kConfigFileName).c_str()) == 0);
        QCOMPARE(LoadUiStrings(folders.Program()), 0);
        QCOMPARE(ui.messages.Calls().size(), 1);
        QCOMPARE(ui.messages.Calls()[0].text, QStringLiteral("Failed to load the UI resource!"));
    }

    void dataFolderInUseByAnotherCopyIsLeftAlone() {
        AppTestFolders folders;
        const std::string data = folders.DocumentsDataFolder();
        QVERIFY(WriteBytes(data + "Temp/theirs.tmp", "x"));
        CRoleLock otherCopy;  // a copy of another user, or of another session
        QCOMPARE(otherCopy.TryTake(data + kDataFolderLockName), int(kRoleTaken));
        CScriptedUiServices ui;
        CTarnwellApp app(folders.StartOptions());
        QVERIFY(!app.InitInstance());
        QCOMPARE(app.StartupExitCode(), int(kExitFailed));
        QCOMPARE(ui.messages.Calls().size(), 1);
        QVERIFY(ui.messages.Calls()[0].text.contains(QString::fromStdString(data)));
        QVERIFY(Exists(data + "Temp/theirs.tmp"));
    }

    // A data folder that other users may write in is refused as a runtime folder is, naming it,
    // and nothing in it is touched; so is one below a folder others may write in, one whose
    // Temp/ is a link (what the link leads to is not emptied), and a runtime folder its group
    // may enter. The start empties Temp/ but for the unpack folders that runs of other
    // processes hold.
    void foldersOthersCouldChangeAreRefused() {
        AppTestFolders folders;
        const std::string data = folders.DocumentsDataFolder();
        QVERIFY(WriteBytes(data + "Temp/theirs.tmp", "x"));
        const auto refused = [&](const std::string& problem) {
            CScriptedUiServices ui;
            CTarnwellApp app(folders.StartOptions());
            QVERIFY(!app.InitInstance());
            QCOMPARE(app.StartupExitCode(), int(kExitFailed));
            QCOMPARE(ui.messages.Calls().size(), 1);
            QVERIFY2(ui.messages.Calls()[0].text.startsWith(QString::fromStdString(problem)),
                     qPrintable(ui.messages.Calls()[0].text));
            QVERIFY(Exists(data + "Temp/theirs.tmp"));
        };
        QCOMPARE(::chmod(data.c_str(), 0777), 0);
        refused("the data folder " + data + " may be written by other users");
        QCOMPARE(::chmod(data.c_str(), 0700), 0);
        const std::string above = folders.Documents() + "/Quennex/MySQL";
        QCOMPARE(::chmod(above.c_str(), 0777), 0);
        refused("the folder " + above + " above the data folder " + data +
                " may be written by other users");
        QCOMPARE(::chmod(above.c_str(), 0755), 0);
        const std::string elsewhere = folders.Root() + "elsewhere";
        QCOMPARE(::rename((data + "Temp").c_str(), elsewhere.c_str()), 0);
        QCOMPARE(::symlink(elsewhere.c_str(), (data + "Temp").c_str()), 0);
        refused("the path " + data + "Temp is a symbolic link");
        QCOMPARE(::unlink((data + "Temp").c_str()), 0);
        QCOMPARE(::rename(elsewhere.c_str(), (data + "Temp").c_str()), 0);
        // In a group others share: a group of its owner alone counts as its owner.
        QCOMPARE(::chown(folders.Runtime().c_str(), ::geteuid(),
                         ::geteuid() == 0 ? gid_t(64999) : ::getegid()),
                 0);
        QCOMPARE(::chmod(folders.Runtime().c_str(), 0750), 0);
        refused("the runtime folder " + folders.Runtime() +
                " may be read or entered by other users");
        QCOMPARE(::chmod(folders.Runtime().c_str(), 0700), 0);

        CUnpackFolder running;  // a restore of the service, unpacking
        QCOMPARE(running.Create(data + "Temp/", 1700000000), kUnpackDone);
        CScriptedUiServices ui;
        CTarnwellApp app(folders.StartOptions());
        QVERIFY(app.InitInstance());
        QVERIFY(!Exists(data + "Temp/theirs.tmp"));
        QVERIFY(Exists(running.Path()));
        app.ExitInstance(0);
    }

    void secondCopyBringsTheFirstBackAndEnds() {
        AppTestFolders folders;
        CSingleInstance first(folders.Runtime());
        QCOMPARE(first.Claim(), int(CSingleInstance::kFirstCopy));
        QSignalSpy asked(&first, &CSingleInstance::activationRequested);
        QProcess second;
        second.setProcessEnvironment(ProgramEnvironment());
        second.start(QStringLiteral(BRISKLYN_APP_EXE), {});
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
        QCOMPARE(second.exitCode(), int(kExitNormal));
        QCOMPARE(asked.count(), 1);
        // It ended before touching the data folder.
        QVERIFY(!Exists(folders.DocumentsDataFolder()));
    }

    void secondCopyWhoseFirstDoesNotAnswerEnds() {
        AppTestFolders folders;
        CRoleLock silentFirst;  // holds the lock, never listens
        QCOMPARE(PrepareRuntimeFolder(folders.Runtime()), 0);
        QCOMPARE(silentFirst.TryTake(folders.Runtime() + ServiceObjectName("com")),
                 int(kRoleTaken));
        QProcess second;
        second.setProcessEnvironment(ProgramEnvironment());
        second.start(QStringLiteral(BRISKLYN_APP_EXE), {});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), int(kExitFailed));
        QVERIFY(second.readAllStandardError().contains(kFirstCopySilentText));
        QVERIFY(!Exists(folders.DocumentsDataFolder()));
    }

    void lockOfAKilledCopyDoesNotBlock() {
        AppTestFolders folders;
        CSingleInstance probe(folders.Runtime());
        const std::string path = probe.LockPath();
        QCOMPARE(PrepareRuntimeFolder(folders.Runtime()), 0);
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
            ::flock(fd, LOCK_EX);
            const char byte = 1;
            (void)::write(ready[1], &byte, 1);
            for (;;)
                ::pause();
        }
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        QCOMPARE(probe.Claim(), int(CSingleInstance::kSecondCopy));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        CSingleInstance next(folders.Runtime());
        QCOMPARE(next.Claim(), int(CSingleInstance::kFirstCopy));
    }

    void startupLogin_data() {
        QTest::addColumn<QString>("storedUser");
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<QStringList>("typed");  // "user|password" per try; cancel after them
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("prompts");
        QTest::newRow("no login stored: no prompt")
            << QString() << QString() << QStringList() << 1 << 0;
        QTest::newRow("exact pair") << "Admin"
                                    << "s3cret" << QStringList{"Admin|s3cret"} << 1 << 1;
        QTest::newRow("user name in other letter case is refused, then cancel")
            << "Admin"
            << "s3cret" << QStringList{"admin|s3cret"} << 0 << 2;
        QTest::newRow("wrong, then right")
            << "Admin"
            << "s3cret" << QStringList{"Admin|S3cret", "Admin|s3cret"} << 1 << 2;
        QTest::newRow("only a password: the user name is typed empty")
            << QString() << "pw" << QStringList{"|pw"} << 1 << 1;
        QTest::newRow("only a password: a typed user name is refused")
            << QString() << "pw" << QStringList{"x|pw"} << 0 << 2;
    }
    void startupLogin() {
        QFETCH(QString, storedUser);
        QFETCH(QString, storedPassword);
        QFETCH(QStringList, typed);
        QFETCH(int, result);
        QFETCH(int, prompts);
        AppTestFolders folders;
        g_SystemOptions.Update([&](CSystemOptions& o) {
            o.Username = storedUser.toStdString();
            o.Password = storedPassword.toStdString();
        });
        CScriptedUiServices ui;
        CAppStartOptions options = folders.StartOptions();
        int asked = 0;
        options.login = apptest::ScriptedLogin(typed, asked);
        CTarnwellApp app(options);
        QCOMPARE(app.CheckStartupLogin(), result);
        QCOMPARE(asked, prompts);
        // Every refused pair gets the message; a cancel ends without one.
        QCOMPARE(ui.messages.Calls().size(), std::max(0, prompts - 1));
        for (const auto& call : ui.messages.Calls()) {
            QCOMPARE(call.text,
                     QStringLiteral("Incorrect Username or Password. Please try again."));
            QCOMPARE(call.style & kMbIconMask, unsigned(kMbIconWarning));
        }
    }

    void onlyTheThemeOfTheLastRunSurvives() {
        AppTestFolders folders;
        {
            QSettings settings;
            settings.setValue(QStringLiteral("Settings/ApplicationLook"), 32832);
            settings.setValue(QStringLiteral("Settings/DockState"), QByteArray("moved panes"));
            settings.setValue(QStringLiteral("Web/Host"), QStringLiteral("https://help.example"));
        }
        CTarnwellApp app(folders.StartOptions());
        app.LoadSettings();
        app.StoreSettings();
        QCOMPARE(app.m_nAppLook, 32832);
        QSettings settings;
        QCOMPARE(settings.allKeys(), (QStringList{"Settings/ApplicationLook", "Web/Host"}));
        QCOMPARE(settings.value(QStringLiteral("Settings/ApplicationLook")).toInt(), 32832);
        const QColor window = QApplication::palette().color(QPalette::Window);
        app.ApplyTheme(32831);
        QVERIFY(QApplication::palette().color(QPalette::Window) != window);
        QCOMPARE(QSettings().value(QStringLiteral("Settings/ApplicationLook")).toInt(), 32831);
    }

    // A window whose data files were written under another data-file password: the user's
    // answer to the start-at-log-in question is in the options it cannot read. It asks nothing
    // and writes nothing: no question, no start-at-log-in entry made or removed, every command
    // whose result it would have to save (Work For, the option pages, MySQL Servers, New Task)
    // is refused before its dialog in the same words, a change of look lasts for the session
    // (its settings file stays byte for byte), it leaves the task role to a service or a
    // command-line run when the service that held it goes, and the close saves nothing and
    // says nothing of it.
    void windowThatCannotReadItsDataFilesAsksAndWritesNothing_data() {
        QTest::addColumn<bool>("startsAtLogIn");
        QTest::newRow("answered No, don't ask again") << false;
        QTest::newRow("answered Yes: the entry is there") << true;
    }
    void windowThatCannotReadItsDataFilesAsksAndWritesNothing() {
        QFETCH(bool, startsAtLogIn);
        AppTestFolders folders;
        const std::string data = folders.DocumentsDataFolder();
        const std::string autostart = folders.Config() + "/autostart/brisklyn.desktop";
        {
            // The user's data folder as their own password wrote it: a task, the answer to the
            // question, an error report, saved connections.
            g_DataFolder.Set(data);
            QCOMPARE(CreateDataFolder(data + "Logs/"), 0);
            CTaskRecord task;
            task.Name = "nightly";
            task.ID = 1;
            g_TaskItemList.AddTaskItem(CTaskListItem(task));
            CLogRecord report;
            report.CurrentTaskID = 1;
            report.LogInformation = "the server went away";
            g_ErrorReports.Assign({report});
            CSystemOptions answered;
            answered.ShowStartup = 0;
            answered.AutoStartup = startsAtLogIn ? 1 : 0;
            CDataFileGuard none;
            QCOMPARE(SaveTaskListOnClose(none), 1);
            QCOMPARE(SaveConnectionsOnClose(none), 1);
            QCOMPARE(SaveErrorReportsOnClose(none), 1);
            QCOMPARE(SaveOptionsFile(none, answered), 1);
            const std::string ours = qgetenv(kDataPasswordVariable).toStdString();
            for (const auto& [name, root] :
                 std::initializer_list<std::pair<const char*, const char*>>{
                     {"tasks.tsk", "TaskLists"},
                     {"connections.dat", "Connections"},
                     {"Logs/errors.rpt", "Errors"},
                     {"options.dat", "Options"}}) {
                CDataDocument doc;
                QCOMPARE(doc.LoadFile(data + name, ours, root), 0);
                QCOMPARE(doc.SaveFile(data + name, "the user's own password"), 0);
            }
            if (startsAtLogIn)
                QCOMPARE(SetAutoStartup(1, SystemEnvironment(), "/opt/brisklyn/brisklyn"), 0);
            QVERIFY(WriteBytes(folders.WorkForPath(), "0"));
            apptest::ResetProgramState();
        }
        // The window's own settings, as an earlier run left them.
        QString settingsFile;
        {
            QSettings settings;
            settings.setValue(QStringLiteral("Settings/ApplicationLook"), 32832);
            settings.setValue(QStringLiteral("Settings/DockState"), QByteArray("moved panes"));
            settings.sync();
            settingsFile = settings.fileName();
        }
        const std::string settingsBefore = ReadBytes(settingsFile.toStdString());
        QVERIFY(!settingsBefore.empty());
        // The service runs the tasks: it holds the task role when the window starts.
        const std::string rolePath = folders.Runtime() + ServiceObjectName("taskmanager");
        CRoleLock service;
        QCOMPARE(service.TryTake(rolePath), int(kRoleTaken));
        const std::vector<std::string> files = {data + "tasks.tsk", data + "connections.dat",
                                                data + "Logs/errors.rpt", data + "options.dat",
                                                folders.WorkForPath()};
        std::vector<std::string> before;
        for (const std::string& file : files)
            before.push_back(ReadBytes(file));
        const std::string entry = startsAtLogIn ? ReadBytes(autostart) : "";

        EndPendingQuit();
        CScriptedUiServices ui;
        CAppStartOptions options = folders.StartOptions();
        int prompts = 0;
        options.startupPrompt = [&prompts](QWidget*, int&) {
            ++prompts;
            return int(kIdOk);
        };
        CTarnwellApp app(options);
        int dialogsShown = 0;
        CTaskDialogFactory& dialogs = app.DialogFactory();
        dialogs.workForOptions = [&](QWidget*, int32_t& value) {
            ++dialogsShown;
            value = 1;
            return true;
        };
        dialogs.createTask = [&](QWidget*, int, const CTaskWindowCallbacks&) {
            return ++dialogsShown, 1;
        };
        dialogs.generalOptions = [&](QWidget*, CSystemOptions&) { return ++dialogsShown, true; };
        dialogs.dataFolderOptions = [&](QWidget*, std::string&) { return ++dialogsShown, true; };
        dialogs.taskLogOptions = [&](QWidget*, int32_t&, int32_t&, int32_t&) {
            return ++dialogsShown, true;
        };
        dialogs.smtpOptions = [&](QWidget*, int32_t&, CSmtpServerBlock&, CMailMessageBlock&) {
            return ++dialogsShown, true;
        };
        dialogs.ftpOptions = [&](QWidget*, CFtpConnectBlock&) { return ++dialogsShown, true; };
        dialogs.connectionManager = [&](QWidget*) { ++dialogsShown; };
        QVERIFY(app.InitInstance());
        // The start-up's one warning names the files, each with its reason.
        QCOMPARE(ui.messages.Calls().size(), 1);
        const QString warning = ui.messages.Calls()[0].text;
        for (const char* name : {"tasks.tsk", "connections.dat", "Logs/errors.rpt", "options.dat"})
            QVERIFY2(warning.contains(QString::fromStdString(
                         data + name + ": it was written with another data-file password")),
                     qPrintable(warning));
        QVERIFY(warning.contains(QStringLiteral("BRISKLYN_DATA_PASSWORD")));
        // What the frame queued after its start has run.
        QTest::qWait(300);
        QCOMPARE(prompts, 0);

        CMainFrame* frame = app.MainFrame();
        QVERIFY(frame != nullptr);
        QCOMPARE(app.Host().IsHost(), 0);
        // Each command whose result it could not save says so before its dialog, in one
        // wording that names the files.
        const int commands[] = {kIdWorkForOptions,   kIdGeneralOptions, kIdDataFolderOptions,
                                kIdTaskLogOptions,   kIdSmtpOptions,    kIdFtpOptions,
                                kIdSavedConnections, kIdNewTask,        kIdLoadTaskList};
        for (const int id : commands) {
            QAction* action = frame->CommandAction(id);
            QVERIFY(action != nullptr && action->isEnabled());
            action->trigger();
        }
        QCOMPARE(dialogsShown, 0);
        QCOMPARE(ui.messages.Calls().size(), 1 + int(std::size(commands)));
        const QString refusal = ui.messages.Calls()[1].text;
        QVERIFY2(refusal.startsWith(QStringLiteral("Brisklyn could not read its data files")) &&
                     refusal.contains(QString::fromStdString(data + "options.dat")),
                 qPrintable(refusal));
        for (int i = 2; i <= int(std::size(commands)); ++i)
            QCOMPARE(ui.messages.Calls()[i].text, refusal);
        QCOMPARE(g_DataFolder.Get(), data);

        // A change of look shows at once, and is not kept for the next start.
        frame->OnRibbonCommand(kIdThemeAqua);
        QCOMPARE(CurrentTheme(), int(kIdThemeAqua));

        // The service goes: the window's listener finds the role free, and leaves it free.
        service.Release();
        QCOMPARE(app.Host().TakeTaskRole(), int(kHostNotDone));
        QCOMPARE(app.Host().IsHost(), 0);
        CRoleLock commandLineRun;
        QCOMPARE(commandLineRun.TryTake(rolePath), int(kRoleTaken));
        commandLineRun.Release();

        const int said = ui.messages.Calls().size();
        ui.messages.Answer(kIdYes);  // the quit question
        QVERIFY(frame->OnClose());
        QCOMPARE(ui.messages.Calls().size(), said + 1);
        QCOMPARE(ui.messages.Calls()[said].style & kMbIconMask, unsigned(kMbIconQuestion));
        app.ExitInstance(0);
        QCOMPARE(ReadBytes(settingsFile.toStdString()), settingsBefore);

        for (size_t i = 0; i < files.size(); ++i)
            QVERIFY2(ReadBytes(files[i]) == before[i], files[i].c_str());
        QCOMPARE(Exists(autostart), startsAtLogIn);
        if (startsAtLogIn)
            QCOMPARE(ReadBytes(autostart), entry);
        for (const char* name : {"tasks.tsk", "options.dat", "connections.dat", "Logs"})
            QVERIFY2(!Exists(folders.SharedDataFolder() + name), name);
        EndPendingQuit();  // the close asked the application to quit
    }

    // Only the options file is damaged (cut short), the password right: the start-up names
    // that file and says it is cut short, and the window then does what it says: it holds no
    // task (none shown, scheduled or run), makes none, opens no option page, and writes
    // nothing to the data folder or its settings; it takes no task role either.
    void aDamagedOptionsFileIsNamedAndTheWindowDoesWhatItSays() {
        AppTestFolders folders;
        const std::string data = folders.DocumentsDataFolder();
        {
            g_DataFolder.Set(data);
            QCOMPARE(CreateDataFolder(data + "Logs/"), 0);
            CTaskRecord task;
            task.Name = "nightly";
            task.ID = 1;
            task.Type = kTaskExecuteScript;
            task.UseScheduler = 1;
            task.SchedulerData.SchedulerType = kScheduleMinutely;
            g_TaskItemList.AddTaskItem(CTaskListItem(task));
            CDataFileGuard none;
            QCOMPARE(SaveTaskListOnClose(none), 1);
            QCOMPARE(SaveConnectionsOnClose(none), 1);
            QCOMPARE(SaveErrorReportsOnClose(none), 1);
            QCOMPARE(SaveOptionsFile(none, CSystemOptions()), 1);
            const std::string options = ReadBytes(data + "options.dat");
            QVERIFY(WriteBytes(data + "options.dat", options.substr(0, options.size() - 7)));
            apptest::ResetProgramState();
        }
        // Every file of the data folder but the folder's lock, with its bytes.
        const auto dataState = [&data] {
            QStringList state;
            QDirIterator files(QString::fromStdString(data), QDir::Files | QDir::Hidden,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                if (!path.endsWith(QLatin1String(kDataFolderLockName)))
                    state << path + u' ' +
                                 QString::number(qHash(
                                     QByteArray::fromStdString(ReadBytes(path.toStdString()))));
            }
            state.sort();
            return state;
        };
        const QStringList before = dataState();
        QString settingsFile;
        {
            QSettings settings;
            settings.setValue(QStringLiteral("Settings/ApplicationLook"), 32832);
            settings.sync();
            settingsFile = settings.fileName();
        }
        const std::string settingsBefore = ReadBytes(settingsFile.toStdString());

        EndPendingQuit();
        CScriptedUiServices ui;
        CTarnwellApp app(folders.StartOptions());
        int dialogsShown = 0;
        app.DialogFactory().createTask = [&](QWidget*, int, const CTaskWindowCallbacks&) {
            return ++dialogsShown, 1;
        };
        app.DialogFactory().generalOptions = [&](QWidget*, CSystemOptions&) {
            return ++dialogsShown, true;
        };
        QVERIFY(app.InitInstance());
        QCOMPARE(ui.messages.Calls().size(), 1);
        const QString warning = ui.messages.Calls()[0].text;
        QVERIFY2(warning.contains(QString::fromStdString(data + "options.dat: it is cut short")),
                 qPrintable(warning));
        // Neither another password is blamed nor another file named.
        QVERIFY2(!warning.contains(QStringLiteral("password of this program differs")) &&
                     !warning.contains(QString::fromStdString(data + "tasks.tsk")),
                 qPrintable(warning));
        QVERIFY2(warning.contains(QStringLiteral("it neither shows nor runs any task, nor makes "
                                                 "new ones")),
                 qPrintable(warning));
        QTest::qWait(300);  // what the frame queued after its start
        CMainFrame* frame = app.MainFrame();
        QVERIFY(frame != nullptr);
        QCOMPARE(g_TaskItemList.Count(), size_t(0));
        QCOMPARE(frame->TaskList()->Model()->rowCount(), 0);
        QCOMPARE(app.Host().IsHost(), 0);
        for (const int id : {kIdNewTask, kIdGeneralOptions})
            frame->CommandAction(id)->trigger();
        QCOMPARE(dialogsShown, 0);
        QCOMPARE(ui.messages.Calls().size(), 3);
        QVERIFY2(ui.messages.Calls()[1].text.contains(
                     QString::fromStdString(data + "options.dat: it is cut short")),
                 qPrintable(ui.messages.Calls()[1].text));
        frame->OnRibbonCommand(kIdThemeSilver);

        ui.messages.Answer(kIdYes);  // the quit question
        QVERIFY(frame->OnClose());
        app.ExitInstance(0);
        QCOMPARE(dataState(), before);
        QCOMPARE(ReadBytes(settingsFile.toStdString()), settingsBefore);
        EndPendingQuit();
    }

    // Neither brisklyn.conf nor BRISKLYN_DATA_PASSWORD: the program says that, not that its
    // interface strings failed, and ends before it makes or writes anything.
    void aMissingDataPasswordIsToldInItsOwnWords_data() {
        QTest::addColumn<QByteArray>("config");  // "-" for no brisklyn.conf
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("emptyVariable");  // BRISKLYN_DATA_PASSWORD set to ""
        QTest::newRow("no brisklyn.conf")
            << QByteArray("-") << QStringLiteral("has no brisklyn.conf") << false;
        QTest::newRow("brisklyn.conf without the password")
            << QByteArray("# nothing here\nDataFilePassword =  \n")
            << QStringLiteral("holds no line \"DataFilePassword=...\"") << false;
        QTest::newRow("no brisklyn.conf, the variable empty")
            << QByteArray("-") << QStringLiteral("has no brisklyn.conf") << true;
    }
    void aMissingDataPasswordIsToldInItsOwnWords() {
        QFETCH(QByteArray, config);
        QFETCH(QString, told);
        QFETCH(bool, emptyVariable);
        AppTestFolders folders;
        const std::string conf = folders.Program() + kConfigFileName;
        if (config == "-")
            QCOMPARE(::unlink(conf.c_str()), 0);
        else
            QVERIFY(WriteBytes(conf, config.toStdString()));
        const QByteArray variable = qgetenv(kDataPasswordVariable);
        if (emptyVariable)
            qputenv(kDataPasswordVariable, QByteArray(""));
        else
            qunsetenv(kDataPasswordVariable);
        CScriptedUiServices ui;
        CTarnwellApp app(folders.StartOptions());
        const bool started = app.InitInstance();
        qputenv(kDataPasswordVariable, variable);
        QVERIFY(!started);
        QCOMPARE(app.StartupExitCode(), int(kExitFailed));
        QCOMPARE(ui.messages.Calls().size(), 1);
        const QString text = ui.messages.Calls()[0].text;
        QVERIFY2(text.contains(told) && text.contains(QString::fromStdString(folders.Program())) &&
                     text.contains(emptyVariable
                                       ? QStringLiteral("BRISKLYN_DATA_PASSWORD is set but empty")
                                       : QStringLiteral("BRISKLYN_DATA_PASSWORD is not set")),
                 qPrintable(text));
        QCOMPARE(ui.messages.Calls()[0].style & kMbIconMask, unsigned(kMbIconError));
        QVERIFY(!Exists(folders.DocumentsDataFolder()));
        QVERIFY(!Exists(folders.WorkForPath()));
        // Nor a lock or socket in the runtime folder.
        QVERIFY(QDir(QString::fromStdString(folders.Runtime())).isEmpty());
    }

    void autostartEntryStartsTheQuotedProgram() {
        AppTestFolders folders;
        testsupport::FakeEnvironment env;
        env.variables["XDG_CONFIG_HOME"] = folders.Config();
        const std::string program = folders.Root() + "my \"programs\"/$bin\\brisklyn 100%";
        QCOMPARE(SetAutoStartup(1, env, program), 0);
        const std::string entry = ReadBytes(folders.Config() + "/autostart/brisklyn.desktop");
        QVERIFY2(entry.find("\nExec=\"" + folders.Root() +
                            "my \\\\\"programs\\\\\"/\\\\$bin\\\\\\\\brisklyn 100%%\"\n") !=
                     std::string::npos,
                 entry.c_str());
        QCOMPARE(SetAutoStartup(0, env, program), 0);
        QVERIFY(!Exists(folders.Config() + "/autostart/brisklyn.desktop"));
        QCOMPARE(SetAutoStartup(0, env, program), 0);
    }
};

BRISKLYN_UI_TEST(AppStartupTest);
#include "AppStartupTest.moc"
