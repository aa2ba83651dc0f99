#include "app/TarnwellApp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QSessionManager>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/Themes.h"
#include "app/dialogs/AboutDlg.h"
#include "app/dialogs/SplashDlg.h"
#include "app/frame/MainFrame.h"
#include "app/startup/AutoStartup.h"
#include "app/startup/SingleInstance.h"
#include "app/startup/TerminationSignals.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "model/TaskItemList.h"
#include "platform/RuntimeFolder.h"
#include "tasks/servicelink/ServiceLink.h"
#include "uikit/AppResources.h"
#include "uikit/UiHelpers.h"
#include "uikit/UiResources.h"
#include "uikit/UiServices.h"
#include "uikit/UiStringTable.h"

namespace {

// How long the runs may take to end once the program closes.
constexpr std::chrono::seconds kRunsEndBound{10};
constexpr char kUiStringFileName[] = "Lumevra.dll";
constexpr char kUiResourceFailedText[] = "Failed to load the UI resource!";
constexpr char kIncorrectLoginText[] = "Incorrect Username or Password. Please try again.";

// The frame that ends the program's work when the process ends without returning from
// main(): Qt ends it with exit() when the display goes away. Set while a frame exists.
CMainFrame* g_frameAtExit = nullptr;

void EndFrameAtExit() {
    if (g_frameAtExit != nullptr)
        g_frameAtExit->EndWithoutWindow();
}

std::string RuntimeFolderOf(const CAppStartOptions& options) {
    if (!options.runtimeFolder.empty())
        return options.runtimeFolder;
    std::string folder = GetServiceRuntimeFolder(*options.environment, ::geteuid());
    if (folder.empty()) {
        const QString location = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!location.isEmpty())
            folder = location.toStdString() + "/brisklyn/";
    }
    return folder;
}

}  // namespace

std::string MissingDataPasswordText(const CEnvironment& env, const std::string& programFolder) {
    std::string variable;
    const bool variableSet = env.GetVariable(kDataPasswordVariable, variable);
    const std::string config = programFolder + kConfigFileName;
    std::string password;
    if (ResolveDataFilePassword(variable.c_str(), config, password) == 0)
        return "";
    struct stat st {};
    const bool there = ::stat(config.c_str(), &st) == 0;
    return std::string(
               "Brisklyn has no data-file password, so it can neither read nor write its "
               "data files: ") +
           (there ? "the " + std::string(kConfigFileName) + " of the program folder " +
                        programFolder + " holds no line \"" + kDataPasswordKey + "=...\""
                  : "the program folder " + programFolder + " has no " + kConfigFileName) +
           ", and the environment variable " + kDataPasswordVariable +
           (variableSet ? " is set but empty." : " is not set.");
}

int LoadUiStrings(const std::string& programFolder) {
    // Sealed at build time with the configured password: BRISKLYN_DATA_PASSWORD, which may key
    // the data files with another, must not take its place.
    std::string password;
    GetConfiguredDataFilePassword(programFolder, password);
    const QString path = QString::fromStdString(programFolder + kUiStringFileName);
    g_UiStringTable.Clear();
    if (LoadUiStringFile(path, password, g_UiStringTable) != 0) {
        AppMessageBox(nullptr, QString::fromLatin1(kUiResourceFailedText), kMbOk | kMbIconError);
        return 0;
    }
    g_UiStringTable.SetSourceFile(path, password);
    if (g_UiStringTable.IsEmpty()) {
        AppMessageBox(nullptr, QString::fromLatin1(kUiResourceFailedText),
                      kMbOk | kMbIconInformation);
        return 0;
    }
    return 1;
}

CTarnwellApp::CTarnwellApp(CAppStartOptions options)
    : m_nAppLook(CurrentTheme()), options_(std::move(options)), host_(g_TaskItemList) {
    host_.SetObserver(&bridge_);
    host_.SetLogStore(&store_);
    // While a stop waits for a worker, the windows keep drawing; the user's input waits.
    host_.SetWaitInputHandler([] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return 0;
    });
}

CTarnwellApp::~CTarnwellApp() {
    ExitInstance(exitCode_);
}

bool CTarnwellApp::Fail(int code) {
    exitCode_ = code;
    return false;
}

bool CTarnwellApp::InitInstance() {
    QApplication::setQuitOnLastWindowClosed(false);

    // Without a data-file password nothing can be read or written: said before anything is
    // made (no runtime folder, lock or socket), naming where the password would come from.
    const std::string program =
        options_.programFolder.empty() ? ProgramFolderPath() : options_.programFolder;
    if (const std::string missing = MissingDataPasswordText(*options_.environment, program);
        !missing.empty()) {
        std::fprintf(stderr, "brisklyn: %s\n", missing.c_str());
        AppMessageBox(nullptr, QString::fromStdString(missing), kMbOk | kMbIconError);
        return Fail(kExitFailed);
    }

    // One copy per user: a later one brings the first one's window back and ends.
    runtimeFolder_ = RuntimeFolderOf(options_);
    // A runtime folder another user could write in is never used (its locks and sockets
    // could be anyone's); one that cannot be made leaves the program without them, as before.
    std::string text;
    if (const int rc = runtimeFolder_.empty() ? 0 : PrepareRuntimeFolder(runtimeFolder_, text);
        rc == kRuntimeFolderNotOwned || rc == kRuntimeFolderOpen || rc == kRuntimeFolderVisible) {
        std::fprintf(stderr, "brisklyn: %s\n", text.c_str());
        AppMessageBox(nullptr, QString::fromStdString(text), kMbOk | kMbIconError);
        return Fail(kExitFailed);
    }
    instance_ = std::make_unique<CSingleInstance>(runtimeFolder_);
    const int claim = instance_->Claim();
    if (claim == CSingleInstance::kSecondCopy) {
        if (instance_->AskFirstCopyToActivate())
            return Fail(kExitNormal);
        std::fprintf(stderr, "%s\n", kFirstCopySilentText);
        return Fail(kExitFailed);
    }
    QObject::connect(instance_.get(), &CSingleInstance::activationRequested,
                     [this] { OnActivationRequested(); });

    if (GetBaseFolders(*options_.environment, program, folders_) == 0)
        return Fail(kExitFailed);
    std::string otherFolder;
    int32_t workFor = 0;
    std::string problem;
    const int setUp = SetUpDataFolders(*options_.environment, folders_, dataFolderLock_,
                                       otherFolder, workFor, problem);
    if (setUp == kSetUpInUse || setUp == kSetUpRefused) {
        const std::string text =
            setUp == kSetUpRefused ? problem : DataFolderInUseText(g_DataFolder.Get());
        std::fprintf(stderr, "brisklyn: %s\n", text.c_str());
        AppMessageBox(nullptr, QString::fromStdString(text), kMbOk | kMbIconError);
        return Fail(kExitFailed);
    }
    if (setUp != kSetUpDone)
        return Fail(kExitFailed);
    {
        // What could not be made the loader finds missing, and the program starts without it.
        std::string failed;
        CopyDefaultDataFiles(g_DataFolder.Get(), folders_.Program, failed);
    }
    if (LoadUiStrings(folders_.Program) == 0)
        return Fail(kExitFailed);
    LoadSettings();
    LoadIconAndFonts();

    g_SystemOptions.Update([&](CSystemOptions& o) { o.DataPath = folders_.Documents; });
    g_TaskItemList.SetBaseId(0);
    link_ = std::make_unique<CServiceLink>(runtimeFolder_);
    host_.SetServiceLink(link_.get());

    {
        const std::chrono::milliseconds pause = options_.splashPause;
        CSplashDlg splash([this, pause](const CStartupLoadCallbacks& callbacks) {
            return LoadStartupData(host_, callbacks, pause);
        });
        splash.exec();
        for (const CKeptDataFile& file : splash.LoadResult().unreadable)
            guard_.Keep(file.path, file.why);
    }
    StoreSettings();
    if (!guard_.MayWrite()) {
        const std::string text = UnreadableDataFilesText(guard_.Kept());
        std::fprintf(stderr, "brisklyn: %s\n", text.c_str());
        AppMessageBox(nullptr, QString::fromStdString(text), kMbOk | kMbIconWarning);
    }
    // Data files that others could read, made their owner's alone on the way in: said once.
    if (const std::vector<std::string> mended = g_DataFolder.TakeMendedFiles(); !mended.empty()) {
        std::string text;
        for (const std::string& line : mended) {
            std::fprintf(stderr, "brisklyn: %s\n", line.c_str());
            text += (text.empty() ? "" : "\n") + line;
        }
        AppMessageBox(nullptr, QString::fromStdString(text), kMbOk | kMbIconInformation);
    }
    if (CheckStartupLogin() == 0)
        return Fail(kExitNormal);

    CMainFrameContext context;
    context.host = &host_;
    context.bridge = &bridge_;
    context.guard = &guard_;
    context.dataFolderLock = &dataFolderLock_;
    context.folders = &folders_;
    context.dialogs = &dialogs_;
    context.link = link_.get();
    context.login = options_.login;
    context.startupPrompt = options_.startupPrompt;
    context.about = [this] { OnAppAbout(); };
    frame_ = std::make_unique<CMainFrame>(std::move(context));
    if (frame_->OnCreate() != 0) {
        frame_.reset();
        return Fail(kExitFailed);
    }
    QObject::connect(frame_.get(), &CMainFrame::closed,
                     [] { QCoreApplication::exit(kExitNormal); });
    // Registered after the task host's threads started: an exit() stops them (and saves)
    // before the statics they wait on are destroyed.
    g_frameAtExit = frame_.get();
    static const bool endAtExitRegistered = std::atexit(EndFrameAtExit) == 0;
    (void)endAtExitRegistered;
    if (options_.showWindow)
        frame_->showMaximized();

    const CSystemOptions options = g_SystemOptions.Snapshot();
    RegisterGlobalHotKey(frame_->HotKey(), options.CombinationKey, options.Key);
    // Options that could not be read say nothing of the user's start-at-log-in entry.
    if (guard_.MayWrite())
        SetAutoStartup(options.AutoStartup);

    // A log-off takes the path of the close without its questions; so do SIGTERM and SIGHUP.
    CMainFrame* frame = frame_.get();
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, frame,
                     [frame](QSessionManager& manager) {
                         const bool mayAsk = manager.allowsInteraction();
                         const bool closed = frame->OnQueryEndSession(mayAsk);
                         if (mayAsk)
                             manager.release();
                         if (!closed)
                             manager.cancel();
                     });
    signals_ = std::make_unique<CTerminationSignals>();
    QObject::connect(signals_.get(), &CTerminationSignals::terminationRequested, frame,
                     [frame](int) { frame->EndSession(); });
    activationPending_ = false;
    return true;
}

void CTarnwellApp::OnActivationRequested() {
    if (frame_) {
        frame_->OnActivateInstance();
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
        return;
    }
    activationPending_ = true;
}

int CTarnwellApp::ExitInstance(int code) {
    signals_.reset();
    if (frame_ && !frame_->IsClosed())
        frame_->EndSession();
    host_.StopTaskHost(1);
    // A run that no stop reaches (a read the kernel never cuts short) must not keep the program
    // alive for good, as the host's end would wait for it: its data files are written whole or
    // not at all, and the next start of a task host marks it as cut off.
    if (!host_.WaitRunsEnded(kRunsEndBound)) {
        std::fprintf(stderr,
                     "brisklyn: a run did not end within %lld s of the stop; the program ends "
                     "without it\n",
                     static_cast<long long>(kRunsEndBound.count()));
        std::fflush(nullptr);
        std::_Exit(code);
    }
    bridge_.Detach();
    g_frameAtExit = nullptr;
    frame_.reset();
    dataFolderLock_.Release();
    instance_.reset();
    exitCode_ = code;
    return code;
}

void CTarnwellApp::LoadSettings() {
    m_nAppLook = StoredTheme();
    ::ApplyTheme(m_nAppLook);
}

void CTarnwellApp::StoreSettings() {
    if (guard_.MayWrite())
        ResetUiState(m_nAppLook);
}

void CTarnwellApp::ApplyTheme(int command) {
    ::ApplyTheme(command);
    m_nAppLook = command;
    if (guard_.MayWrite())
        StoreTheme(command);
}

void CTarnwellApp::LoadIconAndFonts() {
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(kProgramIcon)));
    CImageList images;
    LoadBitmapImageList(images, QString::fromLatin1(kAppImages));
    QList<QIcon>& list = AppResources().m_ImageList;
    list.clear();
    for (int i = 0; i < images.Count(); ++i)
        list.append(QIcon(images.Image(i)));
}

void CTarnwellApp::OnAppAbout() {
    CAboutDlg about(frame_.get());
    about.exec();
}

int CTarnwellApp::CheckStartupLogin() {
    const CSystemOptions options = g_SystemOptions.Snapshot();
    if (!LoginRequired(options))
        return 1;
    // A wrong pair is answered over the login, which stays open with the user name typed.
    const LoginCheck check = [&options](QWidget* dialog, const std::string& userName,
                                        const std::string& password) {
        if (LoginMatches(options, userName, password))
            return true;
        AppMessageBox(dialog, QString::fromLatin1(kIncorrectLoginText), kMbOk | kMbIconWarning);
        return false;
    };
    return options_.login(nullptr, check) == kIdOk ? 1 : 0;
}
