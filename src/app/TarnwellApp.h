#pragma once
// CTarnwellApp: the application object of the desktop program. InitInstance makes the program
// the one copy of this user, settles the data folder, loads the interface strings, the
// settings and the theme, reads the data files under the splash, asks the login and shows the
// main window; ExitInstance stops what is left and gives the locks back. It owns the task host
// with its log store, the link to the service and the bridge to the user interface.
// Thread safety: UI thread only.
#include <chrono>
#include <memory>
#include <string>

#include "app/DataFileGuard.h"
#include "app/dialogs/StartupPromptDlg.h"
#include "app/dialogs/UserLoginDlg.h"
#include "app/frame/TaskHostBridge.h"
#include "app/startup/DataFolderLock.h"
#include "app/startup/DataFolderSetup.h"
#include "app/startup/StartupLoader.h"
#include "platform/Environment.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLogStore.h"
#include "uikit/TaskDialogSeam.h"

class CMainFrame;
class CServiceLink;
class CSingleInstance;
class CTerminationSignals;

// Where and how the program starts; the defaults are the real ones.
struct CAppStartOptions {
    // Variables, the account's home and small files (the folder lookups).
    const CEnvironment* environment = &SystemEnvironment();
    // The program's folder (ending with '/'): the interface-string file and the default data
    // files lie there. Empty: the folder of the running program.
    std::string programFolder;
    // The runtime folder shared with the service (ending with '/'). Empty: the service's rule
    // (RuntimeFolder.h), or Qt's runtime location when that gives none.
    std::string runtimeFolder;
    std::chrono::milliseconds splashPause = kSplashPause;
    LoginPrompt login = ShowUserLogin;
    StartupPrompt startupPrompt = ShowStartupPrompt;
    // False: the frame is made but not shown (tests).
    bool showWindow = true;
};

// The process exit codes of a start-up that ended early.
enum AppExitCode : int {
    kExitNormal = 0,  // also a second copy whose first copy answered
    kExitFailed = 1,
};

class CTarnwellApp {
  public:
    explicit CTarnwellApp(CAppStartOptions options = {});
    ~CTarnwellApp();
    CTarnwellApp(const CTarnwellApp&) = delete;
    CTarnwellApp& operator=(const CTarnwellApp&) = delete;

    // The start-up. True with the main window shown; false when the program ends at once
    // (StartupExitCode says with which code).
    bool InitInstance();
    // Stops what runs, gives the locks back; returns `code`.
    int ExitInstance(int code);
    int StartupExitCode() const { return exitCode_; }

    // Reads the stored theme and applies it; writes nothing.
    void LoadSettings();
    // Once the data files were read: clears the settings of earlier runs' windows but for the
    // theme (ResetUiState). A window that cannot read its data files (CDataFileGuard::MayWrite)
    // leaves its settings file as it is.
    void StoreSettings();
    // Applies the theme, stored for the next start when the window may write.
    void ApplyTheme(int command);
    void LoadIconAndFonts();
    void OnAppAbout();
    // The login of the start-up: 1 go on, 0 end the program.
    int CheckStartupLogin();

    // The seam to the wizard's dialogs, filled before InitInstance.
    CTaskDialogFactory& DialogFactory() { return dialogs_; }
    CTaskHost& Host() { return host_; }
    CTaskHostBridge& Bridge() { return bridge_; }
    CMainFrame* MainFrame() const { return frame_.get(); }
    const CBaseFolders& BaseFolders() const { return folders_; }
    const CDataFileGuard& Guard() const { return guard_; }
    const std::string& RuntimeFolder() const { return runtimeFolder_; }

    int m_nAppLook;

  private:
    bool Fail(int code);
    void OnActivationRequested();

    CAppStartOptions options_;
    std::string runtimeFolder_;
    CBaseFolders folders_;
    CDataFileGuard guard_;
    CDataFolderLock dataFolderLock_;
    CTaskDialogFactory dialogs_;
    std::unique_ptr<CSingleInstance> instance_;
    // Declared before the host: the host stops first and nothing reaches them afterwards.
    CTaskHostBridge bridge_;
    CDataFileLogStore store_;
    std::unique_ptr<CServiceLink> link_;
    CTaskHost host_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<CTerminationSignals> signals_;
    int exitCode_ = kExitNormal;
    bool activationPending_ = false;
};

// "" when `env` or the brisklyn.conf of `programFolder` gives the data-file password (the rule
// of GetDataFilePassword); otherwise the text that says which of them is missing.
std::string MissingDataPasswordText(const CEnvironment& env, const std::string& programFolder);

// Loads the interface-string file "Lumevra.dll" of the program's folder into g_UiStringTable
// (in memory; nothing is written), with the password of the folder's brisklyn.conf (never
// BRISKLYN_DATA_PASSWORD). 1; 0 after "Failed to load the UI resource!" (error icon
// when the file cannot be read, decrypted or parsed; information icon when it holds no
// section).
int LoadUiStrings(const std::string& programFolder);

// The text of a copy whose first copy did not answer.
inline constexpr char kFirstCopySilentText[] =
    "brisklyn: another copy of Brisklyn is running but did not answer; this one ends.";
