/*
 * Supplies the live Qt versions of the four services and decides which set of services the program
 * uses. One mutable set, held in CurrentSet(), is the only shared state: UiServices() hands it out
 * read-only, and CScopedUiServices overwrites it and puts it back. The functions ending in OrTell
 * reach both the desktop call and the warning box through UiServices(), so a replaced set answers
 * for both.
 */
#include "uikit/UiServices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include "uikit/XdgOpen.h"

namespace {

// Bounds how long ShowFileInFolder blocks its thread while it waits for the file manager's reply.
constexpr int kDBusTimeoutMs = 3000;

class QtMessageBoxService final : public IMessageBoxService {
  public:
    int Show(QWidget* parent, const QString& text, unsigned style) override {
        QMessageBox box(parent);
        box.setWindowTitle(QString::fromLatin1(kMessageBoxCaption));
        box.setText(text);
        // What a box names (an address, a folder) can be copied from it.
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The icon is a number within its mask, not a set of independent bits: kMbIconWarning
        // (0x30) contains the bits of both kMbIconError and kMbIconQuestion. It must be masked and
        // compared whole.
        switch (style & kMbIconMask) {
            case kMbIconError:
                box.setIcon(QMessageBox::Critical);
                break;
            case kMbIconQuestion:
                box.setIcon(QMessageBox::Question);
                break;
            case kMbIconWarning:
                box.setIcon(QMessageBox::Warning);
                break;
            case kMbIconInformation:
                box.setIcon(QMessageBox::Information);
                break;
            default:
                break;
        }
        // The order of this list matters: the default button below is picked by its index here.
        QList<QMessageBox::StandardButton> buttons;
        switch (style & kMbButtonsMask) {
            case kMbOkCancel:
                buttons = {QMessageBox::Ok, QMessageBox::Cancel};
                break;
            case kMbYesNoCancel:
                buttons = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
                break;
            case kMbYesNo:
                buttons = {QMessageBox::Yes, QMessageBox::No};
                break;
            default:
                buttons = {QMessageBox::Ok};
                break;
        }
        QMessageBox::StandardButtons all;
        for (auto b : buttons)
            all |= b;
        box.setStandardButtons(all);
        // Example: kMbYesNo | kMbDefaultButton2 gives index 1, the No button. An index past the
        // list, such as kMbDefaultButton3 on an OK/Cancel box, sets no default and leaves the
        // choice to Qt.
        const int defaultIndex = (style & kMbDefaultMask) == kMbDefaultButton2   ? 1
                                 : (style & kMbDefaultMask) == kMbDefaultButton3 ? 2
                                                                                 : 0;
        if (defaultIndex < buttons.size())
            box.setDefaultButton(buttons[defaultIndex]);
        const auto pressed = QMessageBox::StandardButton(box.exec());
        switch (pressed) {
            case QMessageBox::Ok:
                return kIdOk;
            case QMessageBox::Yes:
                return kIdYes;
            case QMessageBox::No:
                return kIdNo;
            case QMessageBox::Cancel:
                return kIdCancel;
            default:
                // Closed without a button.
                if (buttons.contains(QMessageBox::Cancel))
                    return kIdCancel;
                return buttons.contains(QMessageBox::No) ? kIdNo : kIdOk;
        }
    }
};

class QtFileDialogService final : public IFileDialogService {
  public:
    QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }
    QStringList GetOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) override {
        return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
    }
    QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter) override {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    }
    QString GetExistingDirectory(QWidget* parent, const QString& caption,
                                 const QString& dir) override {
        return QFileDialog::getExistingDirectory(parent, caption, dir);
    }
};

// xdg-open first, watched for its failures; Qt's own search for a browser where there is none.
class QtDesktopService final : public IDesktopService {
  public:
    bool OpenUrl(const QUrl& url, const std::function<void()>& failedLater) override {
        // A local file goes out as a plain path, so a space in its name stays a space; other URLs
        // go out percent-encoded.
        const QString target =
            url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
        // Qt's opener runs only when xdg-open could not be started. On that route failedLater is
        // not passed on, so the returned bool is the only report of a failure.
        return OpenWithXdgOpen(target, failedLater) || QDesktopServices::openUrl(url);
    }

    bool ShowFileInFolder(const QString& path, const std::function<void()>& failedLater) override {
        // A file URL needs an absolute path, and the file manager is another process that does not
        // share this one's working directory.
        const QString absolute = QFileInfo(path).absoluteFilePath();
        // The file manager's own interface selects the file; without one, open its folder.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // ShowItems takes a list of URIs and a startup id, which is left empty here.
        call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
        const QDBusMessage reply =
            QDBusConnection::sessionBus().call(call, QDBus::Block, kDBusTimeoutMs);
        // An error reply, which includes a missing service and a timeout, falls through to opening
        // the parent folder: for /home/u/a.txt that is /home/u.
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        return OpenFolder(QFileInfo(absolute).absolutePath(), failedLater);
    }

    bool OpenFolder(const QString& path, const std::function<void()>& failedLater) override {
        return OpenUrl(QUrl::fromLocalFile(path), failedLater);
    }
};

class SystemClockService final : public IClockService {
  public:
    int64_t CurrentTime() override { return QDateTime::currentSecsSinceEpoch(); }
    QDateTime CurrentDateTime() override { return QDateTime::currentDateTime(); }
};

// Function statics are built at first use, so a call during the program's static initialisation
// already finds a complete set. The four services are declared before the set that points to them
// and therefore outlive it.
CUiServiceSet& CurrentSet() {
    static QtMessageBoxService messages;
    static QtFileDialogService files;
    static QtDesktopService desktop;
    static SystemClockService clock;
    static CUiServiceSet set{&messages, &files, &desktop, &clock};
    return set;
}

}  // namespace

const CUiServiceSet& UiServices() {
    return CurrentSet();
}

// previous_ must be copied in the initialiser, before the body overwrites the current set. Only
// the four pointers are copied, so the services behind `set` must live at least as long as this
// object.
CScopedUiServices::CScopedUiServices(const CUiServiceSet& set) : previous_(CurrentSet()) {
    CurrentSet() = set;
}

// Nested objects must end in reverse order. If A is made before B but ends first, B's destructor
// puts A's set back in place after A is gone.
CScopedUiServices::~CScopedUiServices() {
    CurrentSet() = previous_;
}

int AppMessageBox(QWidget* parent, const QString& text, unsigned style) {
    return UiServices().messages->Show(parent, text, style);
}

namespace {

// The desktop call `open`, given what it calls when it fails later; the warning `text` either
// way. The box is shown once the call has returned, never inside it.
void OpenOrTell(QWidget* parent, const QString& text,
                const std::function<bool(const std::function<void()>&)>& open) {
    // The failure may be reported long after this function has returned. The callback therefore
    // holds its own copy of the text and a QPointer, which turns null if the parent widget is
    // destroyed in the meantime.
    const QPointer<QWidget> owner(parent);
    const auto tell = [owner, text] { AppMessageBox(owner.data(), text, kMbOk | kMbIconWarning); };
    // A false return means no handler took the target, so the user is told now; after a true
    // return only the desktop service may call `tell`.
    if (!open(tell))
        tell();
}

}  // namespace

void OpenUrlOrTell(QWidget* parent, const QUrl& url) {
    // The readable form for the box; the live service sends the encoded form to the opener
    // instead.
    const QString shown = url.toString();
    OpenOrTell(parent,
               QStringLiteral("Failed to open the web page. Please open this address in a web "
                              "browser:\n\n%1")
                   .arg(shown),
               [&url](const std::function<void()>& failed) {
                   // An invalid URL never reaches the desktop service and brings the warning at
                   // once. Capturing by reference is enough here and in the functions below,
                   // because OpenOrTell calls the lambda before it returns; only `failed` may be
                   // kept for later.
                   return url.isValid() && UiServices().desktop->OpenUrl(url, failed);
               });
}

void ShowFileOrTell(QWidget* parent, const QString& path) {
    OpenOrTell(parent,
               QStringLiteral("Failed to show the file in a file manager. Please open it by "
                              "hand:\n\n%1")
                   .arg(path),
               [&path](const std::function<void()>& failed) {
                   // The live service has already tried the parent folder by the time it returns
                   // false, so the warning means that both ways failed.
                   return UiServices().desktop->ShowFileInFolder(path, failed);
               });
}

void OpenFolderOrTell(QWidget* parent, const QString& folder) {
    OpenOrTell(parent,
               QStringLiteral("Failed to open the folder in a file manager. Please open it by "
                              "hand:\n\n%1")
                   .arg(folder),
               [&folder](const std::function<void()>& failed) {
                   return UiServices().desktop->OpenFolder(folder, failed);
               });
}
