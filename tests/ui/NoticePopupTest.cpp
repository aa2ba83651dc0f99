// The notice popup: its size and corner, what OK and Cancel do with the page, which links go
// to the browser and which files the page may read.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/notices/NoticeReady.h"
#include "app/notices/NoticeThread.h"
#include "app/notices/NotifyDlg.h"
#include "model/OptionRecords.h"
#include "support/TempFolder.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "uikit/HtmlCtrl.h"
#include "uikit/ScriptedUiServices.h"

namespace {

using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;

// The dialog is initialized before it is returned, so the catalog gets a built popup although
// nobody has shown it. The null argument stands where the constructor takes a callback for the
// shown time.
std::unique_ptr<QWidget> BuiltNotifyDlg() {
    auto dialog = std::make_unique<CNotifyDlg>(nullptr);
    dialog->EnsureInitialized();
    return dialog;
}
BRISKLYN_UI_DIALOG("CNotifyDlg", BuiltNotifyDlg());

const char kPage[] =
    "<!DOCTYPE html><html><head><title>News</title>"
    "<script>document.write('scripted text')</script></head>"
    "<body><h3>Brisklyn 5.9 is out</h3><p>Backups of MariaDB 11 and MySQL 8.4.</p>"
    "<p><a href=\"https://www.brisklyn.example/news\">Read more</a> or "
    "<a href=\"app:OK\">close</a>.</p></body></html>";

// A saved notice in a data folder of its own, made the notice last handed over.
class SavedNotice {
  public:
    // CNotifyDlg gets neither path nor size from its caller but finds the notice through these
    // globals, so a SavedNotice must exist before the dialog is made. The Temp folder has to be
    // there before the page can be written into it.
    explicit SavedNotice(const std::string& page = kPage, int width = 320, int height = 240) {
        std::filesystem::create_directories(data_ / "Temp");
        WriteBytes(Path(), page);
        g_NoticeFilePath = Path();
        g_NoticeTime = "2024-05-06 07:08:09";
        g_NoticeWidth = width;
        g_NoticeHeight = height;
    }
    // The globals outlive a test, so they go back to fixed values: no notice, time "0", 320 by
    // 240. Tests declare the notice ahead of the dialog, which is therefore destroyed first, while
    // the globals still describe its page.
    ~SavedNotice() {
        g_NoticeFilePath.clear();
        g_NoticeTime = "0";
        g_NoticeWidth = 320;
        g_NoticeHeight = 240;
    }
    std::string Path() const { return data_ / "Temp/Notify.html"; }
    // Ends in a slash, so that a file name can be appended directly.
    std::string Folder() const { return data_ / "Temp/"; }
    const TempFolder& Data() const { return data_; }

  private:
    TempFolder data_;
};

QRect AvailableArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

}  // namespace

// Runs the real popup on a real page file and checks what is left on the screen, on the disk and
// in the notice globals. Most tests go the same way: a SavedNotice writes the page and sets the
// globals, a CNotifyDlg is made from them and shown, and the checks start once the window is
// exposed. The test of a further notice instead goes through HandleNoticeReady, which opens the
// popup itself and returns only after it is answered.
class NoticePopupTest : public QObject {
    Q_OBJECT

  private slots:
    void showsThePageInTheBottomRightCorner_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // A negative side means "as much as fits" and is worked out in the test, because it
        // depends on the screen. QSize() is (-1, -1), so it asks for that on both sides.
        QTest::addColumn<QSize>("size");
        QTest::newRow("the smallest") << 320 << 240 << QSize(320, 240);
        QTest::newRow("a size of its own") << 500 << 300 << QSize(500, 300);
        QTest::newRow("below the smallest") << 100 << 100 << QSize(320, 240);
        QTest::newRow("larger than the screen") << 100000 << 100000 << QSize();
        QTest::newRow("wider than the screen") << 100000 << 300 << QSize(-1, 300);
    }
    void showsThePageInTheBottomRightCorner() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, size);
        SavedNotice notice(kPage, width, height);
        std::string shownTime;
        CNotifyDlg dialog([&](const std::string& time) { shownTime = time; });
        dialog.show();
        // The frame's size is only known once the window system has shown the window, and the
        // checks of corner and fit below depend on it.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Brisklyn"));
        QVERIFY(!dialog.windowIcon().isNull());
        // Sizes beyond the screen's: what fits with the frame.
        const QSize frame = dialog.frameGeometry().size() - dialog.size();
        // With an available area of 1280 by 800 and a frame adding 2 by 30, what fits is 1278 by
        // 770. The row 100000 by 300 then expects 1278 by 300, since each side is limited on its
        // own.
        const QSize fit = AvailableArea().size() - frame;
        QCOMPARE(dialog.size(), QSize(size.width() < 0 ? fit.width() : size.width(),
                                      size.height() < 0 ? fit.height() : size.height()));
        QCOMPARE(dialog.frameGeometry().bottomRight(), AvailableArea().bottomRight());
        QVERIFY(AvailableArea().contains(dialog.frameGeometry()));
        // The minimum stays the same whatever the notice asks for, which is why the row of 100 by
        // 100 comes out as 320 by 240.
        QCOMPARE(dialog.minimumSize(), QSize(320, 240));
        // The view fills the popup.
        QCOMPARE(dialog.View()->geometry(), dialog.rect());
        const QString text = dialog.View()->toPlainText();
        QVERIFY(text.contains(QStringLiteral("Brisklyn 5.9 is out")));
        // The words stand in the script's source as well as in what it would write, so this fails
        // both when the script runs and when its source is displayed as text.
        QVERIFY2(!text.contains(QStringLiteral("scripted text")), qPrintable(text));
        QCOMPARE(shownTime, std::string("2024-05-06 07:08:09"));
        // Only the first row has this width, so one picture is taken for the whole table.
        if (width == 320)
            SaveScreenshot(&dialog, QStringLiteral("notice-popup"));
    }

    void okDeletesThePageAndCancelKeepsIt_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void okDeletesThePageAndCancelKeepsIt() {
        QFETCH(bool, ok);
        SavedNotice notice;
        CNotifyDlg dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // accept() is called through QDialog, where it is public; being virtual, it still reaches
        // an override in the popup. The other branch uses the Escape key, which QDialog turns into
        // reject().
        if (ok)
            static_cast<QDialog&>(dialog).accept();
        else
            QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(std::filesystem::exists(notice.Path()), !ok);
        // File and global path go together: OK removes both, while after Cancel the path still
        // names a page that exists.
        QCOMPARE(g_NoticeFilePath, ok ? std::string() : notice.Path());
    }

    void onlyWebLinksGoToTheBrowser_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("browser");
        QTest::newRow("https") << "https://www.brisklyn.example/news" << true;
        QTest::newRow("http") << "http://www.brisklyn.example/news" << true;
        // Schemes are compared without regard to case, so this must reach the browser like the
        // lower-case one.
        QTest::newRow("capital scheme") << "HTTPS://www.brisklyn.example/" << true;
        QTest::newRow("a local file") << "file:///etc/passwd" << false;
        QTest::newRow("a script") << "javascript:alert(1)" << false;
        QTest::newRow("mail") << "mailto:someone@brisklyn.example" << false;
        QTest::newRow("a relative page") << "other.html" << false;
        QTest::newRow("a program of the desktop") << "smb://server/share" << false;
        // Unlike the web schemes, the command prefix counts in lower case only: this address must
        // neither open the browser nor close the popup.
        QTest::newRow("capital app prefix") << "APP:cancel" << false;
    }
    void onlyWebLinksGoToTheBrowser() {
        QFETCH(QString, address);
        QFETCH(bool, browser);
        // Collects the calls made to the desktop, so that they can be counted after the
        // navigation.
        CScriptedUiServices script;
        SavedNotice notice;
        CNotifyDlg dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.View()->OnBeforeNavigate2(address);
        QCOMPARE(script.desktop.Calls().size(), browser ? 1 : 0);
        QVERIFY(dialog.isVisible());
        // "app:" commands still close the popup, OK through OnOK.
        dialog.View()->OnBeforeNavigate2(QStringLiteral("app:OK"));
        QVERIFY(!dialog.isVisible());
        // The missing file shows that the command took the way of OK and did not merely close the
        // window.
        QVERIFY(!std::filesystem::exists(notice.Path()));
    }

    void readsNoLocalFileOutsideItsFolder() {
        SavedNotice notice;
        const std::string inside = notice.Folder() + "inside.css";
        const std::string outside = notice.Data() / "outside.css";
        // The link's own path lies inside the folder; only following it shows that the contents
        // come from outside.
        const std::string linked = notice.Folder() + "linked.css";
        WriteBytes(inside, "p { color: green; }");
        // The file has contents, so an empty result below means that reading was refused, not that
        // there was nothing to read.
        WriteBytes(outside, "p { color: red; }");
        std::filesystem::create_symlink(outside, linked);
        // Replaces the page written by SavedNotice, which must happen before the dialog loads it.
        WriteBytes(notice.Path(), "<!DOCTYPE html><p>Styled</p>");
        CNotifyDlg dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTextDocument* document = dialog.View()->document();
        const auto read = [&](const QString& name) {
            // The document resolves a relative name against the page's address and asks the view
            // to load it, the same way a style sheet named in the page would be fetched.
            return document->resource(QTextDocument::StyleSheetResource, QUrl(name)).toByteArray();
        };
        QCOMPARE(read(QStringLiteral("inside.css")), QByteArray("p { color: green; }"));
        const QString outsideUrl = QUrl::fromLocalFile(QString::fromStdString(outside)).toString();
        // The outside file is tried by climbing out, by its full address and through the link;
        // then come an absolute system path and a web address.
        for (const QString& name : {QStringLiteral("../outside.css"), outsideUrl,
                                    QStringLiteral("linked.css"), QStringLiteral("/etc/hostname"),
                                    QStringLiteral("https://www.brisklyn.example/a.css")}) {
            QVERIFY2(read(name).isEmpty(), qPrintable(name));
        }
        // Inline data needs no file and stays readable.
        QCOMPARE(read(QStringLiteral("data:text/css,b%7Bx:y%7D")), QByteArray("b{x:y}"));
    }

    void aFurtherNoticeWaitsWhileThePopupIsOpen() {
        const CSystemOptions options = g_SystemOptions.Snapshot();
        SavedNotice notice;
        CNoticeThread thread;
        int saves = 0;
        bool checked = false;
        // Armed before the first notice is handed over, because HandleNoticeReady does not return
        // while the popup is open. The popup's own event loop then fires the timer.
        QTimer::singleShot(50, [&] {
            QWidget* open = QApplication::activeModalWidget();
            // Stamp, size and path all differ from the open notice, so a change to the globals
            // would show.
            CNoticeReply later{"2025-01-01 00:00:00", 800, 600, "", notice.Folder() + "x.html"};
            QCOMPARE(HandleNoticeReady(nullptr, later, thread, [&] { ++saves; }), 0);
            QCOMPARE(QApplication::activeModalWidget(), open);
            QCOMPARE(g_NoticeTime, std::string("2024-05-06 07:08:09"));
            QCOMPARE(g_NoticeFilePath, notice.Path());
            checked = true;
            // Ends the popup's event loop and so lets the outer HandleNoticeReady return.
            static_cast<QDialog*>(open)->accept();
        });
        const CNoticeReply first{"2024-05-06 07:08:09", 320, 240, "", notice.Path()};
        HandleNoticeReady(nullptr, first, thread, [&] { ++saves; });
        // A failed QCOMPARE in the lambda leaves only the lambda, so this flag proves that its
        // checks were passed to the end.
        QVERIFY(checked);
        // One save belongs to the first notice; the one that came while the popup was open adds
        // none.
        QCOMPARE(saves, 1);
        QCOMPARE(g_SystemOptions.Snapshot().NotifyTime, std::string("2024-05-06 07:08:09"));
        g_SystemOptions.Assign(options);
    }

    void offersNoContextMenu() {
        SavedNotice notice;
        CNotifyDlg dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        bool menuShown = false;
        // A menu run with exec() would hold up sendEvent below. The timer still ticks inside the
        // menu's loop, notes the menu and closes it, so the test can go on and report it.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menuShown = true;
                menu->close();
            }
        });
        closer.start(20);
        QWidget* viewport = dialog.View()->viewport();
        const QPoint at = viewport->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &event);
        // Leaves time for the 20 ms timer to tick, in case a menu opened without blocking.
        QTest::qWait(60);
        QVERIFY(!menuShown);
    }
};

BRISKLYN_UI_TEST(NoticePopupTest);
#include "NoticePopupTest.moc"
