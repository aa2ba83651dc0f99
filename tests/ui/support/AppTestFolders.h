#pragma once
// The desktop program's folders for one test: documents, the shared folder, the runtime
// folder, the settings and the program's folder (with the interface strings and the default
// data files of the build), all below one temporary folder and named to the program through
// the environment and QSettings. Also clears the program's shared lists, so that each test
// starts as a fresh program would.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

#include "app/TarnwellApp.h"

namespace apptest {

class AppTestFolders {
  public:
    AppTestFolders();
    ~AppTestFolders();
    AppTestFolders(const AppTestFolders&) = delete;
    AppTestFolders& operator=(const AppTestFolders&) = delete;

    bool IsValid() const { return root_.isValid(); }
    std::string Root() const;
    // Without trailing '/', as the folder lookups give them.
    std::string Documents() const { return Root() + "docs"; }
    std::string Shared() const { return Root() + "shared"; }
    std::string Config() const { return Root() + "config"; }
    // With trailing '/'.
    std::string Runtime() const { return Root() + "run/"; }
    std::string Program() const { return Root() + "program/"; }
    std::string DocumentsDataFolder() const;
    std::string SharedDataFolder() const;
    std::string WorkForPath() const;

    // Start options for these folders: no splash pause, the window not shown, and prompts
    // that count as a cancel.
    CAppStartOptions StartOptions() const;

  private:
    QTemporaryDir root_;
};

// Sets BRISKLYN_DATA_PASSWORD from the configuration of the build (before any data file is
// touched), names the settings "Quennex"/"Tarnwell".
void UseTestPassword();

// Loads the interface strings of the build into g_UiStringTable (after UseTestPassword).
bool LoadTestUiStrings();

// Both of the above, and local time set to UTC (TZ), as the main window's tests expect the
// texts of their times. False when the interface strings cannot be loaded.
bool UseTestPasswordStringsAndUtc();

// A login that tries the "user|password" pairs of `typed` in turn until its check accepts one,
// then Cancel; `prompts` counts the answers given, pairs and the Cancel (it must outlive the
// login).
LoginPrompt ScriptedLogin(const QStringList& typed, int& prompts);

// Empties g_TaskItemList, g_SavedConnections, g_ErrorReports, g_LogIndexTable, the queues,
// and sets g_SystemOptions to the defaults and g_DataFolder to "".
void ResetProgramState();

std::string ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

}  // namespace apptest
