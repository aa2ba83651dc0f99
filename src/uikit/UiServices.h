#pragma once
// The services through which dialogs reach the user and the desktop outside their own
// windows: message boxes, file and folder choosers, desktop calls and the clock. Dialogs never
// call QMessageBox or QFileDialog themselves; they call these, so tests can answer them from a
// script (ScriptedUiServices.h) on the offscreen platform.
// Thread safety: UI thread only.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>

class QWidget;

// The caption of every message box.
inline constexpr char kMessageBoxCaption[] = "Brisklyn";

// Message box styles and answers, with the values the Windows message box gives them.
enum MessageBoxStyle : unsigned {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbButtonsMask = 0xF,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
    kMbIconMask = 0xF0,
    kMbDefaultButton2 = 0x100,
    kMbDefaultButton3 = 0x200,
    kMbDefaultMask = 0xF00,
};
enum MessageBoxAnswer : int {
    kIdOk = 1,
    kIdCancel = 2,
    kIdYes = 6,
    kIdNo = 7,
};

class IMessageBoxService {
  public:
    virtual ~IMessageBoxService() = default;
    // Shows `text` captioned "Brisklyn" with the buttons and icon of `style` (MessageBoxStyle
    // bits); returns the answer (MessageBoxAnswer). Closing the box answers Cancel, or No
    // for a Yes/No box, or OK for an OK box.
    virtual int Show(QWidget* parent, const QString& text, unsigned style) = 0;
};

class IFileDialogService {
  public:
    virtual ~IFileDialogService() = default;
    // Each returns the chosen path(s), empty when the user cancels. `filter` is in Qt's form
    // ("SQL files (*.sql);;All files (*)").
    virtual QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter) = 0;
    virtual QStringList GetOpenFileNames(QWidget* parent, const QString& caption,
                                         const QString& dir, const QString& filter) = 0;
    virtual QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter) = 0;
    virtual QString GetExistingDirectory(QWidget* parent, const QString& caption,
                                         const QString& dir) = 0;
};

// Each call hands its target to the desktop: false when nothing took it. A handler that took
// it but fails afterwards calls `failedLater` (when set) on the UI thread.
class IDesktopService {
  public:
    virtual ~IDesktopService() = default;
    // Opens a web address (or any URL) with the desktop's handler.
    virtual bool OpenUrl(const QUrl& url, const std::function<void()>& failedLater) = 0;
    // Shows the file selected in the file manager, or at least opens its folder.
    virtual bool ShowFileInFolder(const QString& path,
                                  const std::function<void()>& failedLater) = 0;
    virtual bool OpenFolder(const QString& path, const std::function<void()>& failedLater) = 0;
};

class IClockService {
  public:
    virtual ~IClockService() = default;
    // Seconds since 1970-01-01 00:00 UTC.
    virtual int64_t CurrentTime() = 0;
    virtual QDateTime CurrentDateTime() = 0;
};

// The set in use. All four point to live services.
struct CUiServiceSet {
    IMessageBoxService* messages;
    IFileDialogService* files;
    IDesktopService* desktop;
    IClockService* clock;
};

// The services in use: the real ones unless a CScopedUiServices is alive.
const CUiServiceSet& UiServices();

// Puts another set in place for its lifetime (tests); restores the earlier set when it ends.
class CScopedUiServices {
  public:
    explicit CScopedUiServices(const CUiServiceSet& set);
    ~CScopedUiServices();
    CScopedUiServices(const CScopedUiServices&) = delete;
    CScopedUiServices& operator=(const CScopedUiServices&) = delete;

  private:
    CUiServiceSet previous_;
};

// Shorthand for UiServices().messages->Show.
int AppMessageBox(QWidget* parent, const QString& text, unsigned style);

// The desktop calls of the program's windows. When nothing takes the target, or what took it
// fails, a warning box over `parent` (if it is still there) says so and names the address,
// file or folder, for the user to open by hand.
void OpenUrlOrTell(QWidget* parent, const QUrl& url);
void ShowFileOrTell(QWidget* parent, const QString& path);
void OpenFolderOrTell(QWidget* parent, const QString& folder);
