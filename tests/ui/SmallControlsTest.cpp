// The smaller controls: PNG button, dialog toolbar, drop-down combo, link text, the connection
// error box and the HTML view.
#include <QAbstractItemView>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "support/UiTest.h"
#include "uikit/ControlIds.h"
#include "uikit/DialogToolBar.h"
#include "uikit/ErrorMsBox.h"
#include "uikit/HtmlCtrl.h"
#include "uikit/LinkStatic.h"
#include "uikit/MyComboBox.h"
#include "uikit/PngButton.h"
#include "uikit/ScriptedUiServices.h"
#include "uikit/TavoCustomDialog.h"
#include "uikit/UiResources.h"
#include "uikit/UiSettings.h"

namespace {

// Records each command it receives, so a test can compare what the toolbar sent and in which
// order. The toolbar is built while the dialog initialises, not in the constructor.
class ToolbarDialog : public CTavoCustomDialog {
  public:
    ToolbarDialog() : CTavoCustomDialog(241) {}
    // Null until OnInitDialog has run, so a test calls EnsureInitialized before it touches the
    // toolbar.
    CTavoDialogToolBar* toolbar = nullptr;
    QList<int> commands;

  protected:
    void OnInitDialog() override {
        CTavoCustomDialog::OnInitDialog();
        toolbar = new CTavoDialogToolBar;
        // When QVERIFY fails here it returns from this override only. The failure is recorded, but
        // the calling test goes on with a toolbar that has no buttons.
        QVERIFY(
            toolbar->CreateInDialog(this, 20, 8, QString::fromLatin1(kConnectionToolbarImages)));
        // Indexed by command minus 40600. The third entry only holds the place of 40602, which the
        // loop skips, so the later texts stay in line with their commands.
        const char* texts[] = {"Add", "Edit", "", "Delete", "Move Up", "Move Down"};
        for (int command = 40600; command <= 40605; ++command) {
            if (command == 40602)
                continue;
            // The same offset picks the image and the text: 40603 gives image 3 and "Delete".
            toolbar->AddButton(command, command - 40600,
                               QString::fromLatin1(texts[command - 40600]));
            if (command == 40603)
                toolbar->addSeparator();
        }
    }
    void OnCommand(int id) override {
        // Noted before the base class acts on the command, so the record doesn't depend on what
        // the base does with it.
        commands << id;
        CTavoCustomDialog::OnCommand(id);
    }
};

// A dialog holding an HTML view in place of its placeholder.
class NoticeDialog : public QDialog {
  public:
    // The placeholder sits in a layout nested inside the dialog's own, so the view has to find its
    // place below the top level. The dialog is the parent of the placeholder all the same.
    NoticeDialog() {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Notice")));
        auto* inner = new QVBoxLayout;
        placeholder = MakeControl<QLabel>(this, CHtmlCtrl::kPlaceholderId);
        // Gives the placeholder a real area, so comparing the view's geometry with it means
        // something.
        placeholder->setMinimumSize(300, 120);
        inner->addWidget(placeholder);
        layout->addLayout(inner);
    }
    QLabel* placeholder;
};

// Sends the enter event straight to the widget, so hover doesn't depend on where the real mouse
// pointer is. sendEvent delivers at once and doesn't take ownership, which is why the event can
// live on the stack.
void Enter(QWidget* widget) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot with a "_data" partner once for each row.
// Q_OBJECT in a .cpp file needs the matching .moc include at the end.
class SmallControlsTest : public QObject {
    Q_OBJECT

  private slots:
    void pngButtonShowsTheImageOfItsState() {
        CTavoPngButton button;
        // Without images there is no current one, which reads as -1.
        QCOMPARE(button.CurrentImageIndex(), -1);
        // A strip that can't be loaded is refused and leaves the button without images.
        QVERIFY(!button.SetPngImage(QSize(24, 24), QStringLiteral(":/brisklyn/images/none.svg")));
        QVERIFY(!button.HasImages());
        QVERIFY(button.SetPngImage(QSize(24, 24), QString::fromLatin1(kButtonRefresh)));
        // The hint is the size of one image, not of the strip, which is four images wide.
        QCOMPARE(button.sizeHint(), QSize(24, 24));
        button.resize(24, 24);
        button.show();
        QCOMPARE(button.CurrentImageIndex(), 0);
        Enter(&button);
        QCOMPARE(button.CurrentImageIndex(), 1);
        button.setDown(true);
        QCOMPARE(button.CurrentImageIndex(), 2);
        // The button is released but no leave event has come yet, so it is still hovered when it
        // gets disabled. Image 3 therefore shows that disabled wins over hover.
        button.setDown(false);
        button.setEnabled(false);
        QCOMPARE(button.CurrentImageIndex(), 3);  // whatever the mouse does
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &leave);
        QCOMPARE(button.CurrentImageIndex(), 3);
        // What is drawn is the disabled image of the strip.
        const QImage strip = LoadUiImage(QString::fromLatin1(kButtonRefresh), QSize(96, 24));
        const QImage shown = button.grab().toImage();
        // An x of -1 means nothing found yet. Both loops test it, so the search stops at the first
        // match.
        QPoint opaque(-1, -1);
        for (int y = 0; y < 24 && opaque.x() < 0; ++y) {
            for (int x = 0; x < 24 && opaque.x() < 0; ++x) {
                // The disabled image is the fourth, so it starts at 3 * 24 = 72. Only a fully
                // opaque pixel will do, as a translucent one would be blended with the background
                // when drawn and wouldn't match the strip.
                if (strip.pixelColor(72 + x, y).alpha() == 255)
                    opaque = QPoint(x, y);
            }
        }
        // Stops here if no opaque pixel was found, before (-1, -1) is used as a position.
        QVERIFY(opaque.x() >= 0);
        QCOMPARE(shown.pixelColor(opaque).rgb(), strip.pixelColor(opaque + QPoint(72, 0)).rgb());
        // The two images must differ at this pixel, or the comparison above would also pass with
        // the normal image drawn.
        QVERIFY(shown.pixelColor(opaque).rgb() !=
                strip.pixelColor(opaque).rgb());  // not the normal image

        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        for (const char* strip : {kButtonExport, kButtonDelete, kButtonLogs, kButtonRefresh}) {
            auto* b = new CTavoPngButton(&row);
            b->SetPngImage(QSize(24, 24), QString::fromLatin1(strip));
            layout->addWidget(b);
        }
        SaveScreenshot(&row, QStringLiteral("png-buttons"));
    }

    void dialogToolbarSendsCommandsToItsDialog() {
        ToolbarDialog dialog;
        dialog.resize(500, 200);
        dialog.EnsureInitialized();
        QCOMPARE(dialog.toolbar->ImageSide(), 24);
        // One image of 24 with the margin of 8 given to CreateInDialog above and below it: 40.
        QCOMPARE(dialog.toolbar->height(), 24 + 2 * 8);
        // A command that was never added has no action.
        QVERIFY(dialog.toolbar->Action(40602) == nullptr);
        QAction* remove = dialog.toolbar->Action(40603);
        QVERIFY(remove);
        // The image side plus the 20 and the 8 given to CreateInDialog: 24 + 20 = 44 wide and 24 +
        // 8 = 32 high.
        QCOMPARE(dialog.toolbar->widgetForAction(remove)->size(), QSize(44, 32));
        // Triggered against the order of the buttons, so the recorded list shows the order of the
        // clicks.
        remove->trigger();
        dialog.toolbar->Action(40600)->trigger();
        QCOMPARE(dialog.commands, QList<int>({40603, 40600}));
        // Disabled so that the screenshot shows this state too.
        dialog.toolbar->Action(40601)->setEnabled(false);
        SaveScreenshot(&dialog, QStringLiteral("dialog-toolbar"));
    }

    void comboTellsItsPageBeforeTheListOpens() {
        CMyComboBox combo;
        combo.addItem(QStringLiteral("stale"));
        combo.show();
        QList<bool> listWasOpen;
        // The handler does what a page would do: it fills the list at the moment it is asked for.
        // It also notes whether the list was already visible.
        connect(&combo, &CMyComboBox::dropDown, this, [&] {
            listWasOpen << combo.view()->isVisible();
            combo.clear();
            combo.addItems({QStringLiteral("sakila"), QStringLiteral("world")});
        });
        combo.showPopup();
        // One entry, and it is false: the signal came once, before the list opened.
        QCOMPARE(listWasOpen, QList<bool>({false}));
        QVERIFY(combo.view()->isVisible());
        // Only the two new items are left. The stale one was cleared before the list was shown.
        QCOMPARE(combo.count(), 2);
        combo.hidePopup();
        SaveScreenshot(&combo, QStringLiteral("combo-box"));
    }

    // The flags travel as int, and the test turns them back into Qt::Alignment.
    void linkTextSizesItselfToItsText_data() {
        QTest::addColumn<int>("alignment");
        QTest::newRow("left") << int(Qt::AlignLeft);
        QTest::newRow("centre") << int(Qt::AlignHCenter);
        QTest::newRow("right") << int(Qt::AlignRight);
    }
    void linkTextSizesItselfToItsText() {
        QFETCH(int, alignment);
        QWidget parent;
        parent.resize(600, 200);
        auto* link = new CMyLinkStatic(QString(), &parent);
        link->setAlignment(Qt::Alignment(alignment) | Qt::AlignVCenter);
        // The starting box runs from x 100 to 400 with its centre at 250. Each alignment must keep
        // its own one of these three when the box shrinks to the text.
        link->setGeometry(100, 40, 300, 20);
        const QString shortLine = QStringLiteral("Visit the help pages");
        const QString longLine = QStringLiteral("Read how to connect to a MySQL server first");
        link->SetLinkText(shortLine + u'\n' + longLine + u'\n');  // the trailing break adds no line
        const QFontMetrics metrics(link->font());
        // The wider of the two lines sets the width of the control.
        const int widest = metrics.horizontalAdvance(longLine);
        QCOMPARE(link->height(), 2 * metrics.lineSpacing());
        // The top stays put although the text is centred vertically; the box grows downwards only.
        QCOMPARE(link->y(), 40);
        if (alignment == Qt::AlignLeft) {
            QCOMPARE(link->geometry(), QRect(100, 40, widest, 2 * metrics.lineSpacing()));
        } else if (alignment == Qt::AlignRight) {
            // x plus width is used because QRect::right() is one less than the true edge.
            QCOMPARE(link->x() + link->width(), 400);
            QCOMPARE(link->width(), widest);
        } else {
            // Half the width goes to each side of 250, and integer division drops the odd pixel. A
            // width of 251 gives 125 on each side: x is 125 and the right edge 375.
            QCOMPARE(link->x(), 250 - widest / 2);
            QCOMPARE(link->x() + link->width(), 250 + widest / 2);
        }
        link->SetTransparent(true);
        QVERIFY(!link->autoFillBackground());
        link->SetTextColor(QColor(0, 0, 255));
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        // One row is enough, as each row would save under the same name.
        if (alignment == Qt::AlignHCenter)
            SaveScreenshot(&parent, QStringLiteral("link-text"));
    }

    void errorBoxOpensHelpAndStaysOpen() {
        // Records the desktop calls, so the test can read the address that Help asks for.
        CScriptedUiServices script;
        CMyErrorMsBox box(
            QStringLiteral("Failed to connect to the MySQL server.\nError 2003: Can't connect "
                           "to MySQL server on '127.0.0.1' (111)"));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.windowTitle(), QStringLiteral("Brisklyn"));
        auto* message = qobject_cast<QLabel*>(FindControl(&box, CMyErrorMsBox::kIdMessage));
        QVERIFY(message->text().contains(QStringLiteral("Error 2003")));
        // Help makes one desktop call, with the help page's address on the configured web host,
        // and must not close the box.
        qobject_cast<QPushButton*>(FindControl(&box, CMyErrorMsBox::kIdHelp))->click();
        QCOMPARE(script.desktop.Calls().size(), 1);
        QCOMPARE(script.desktop.Calls()[0].target,
                 WebHostSetting() + QStringLiteral("/mysql/backup/help/product/connect-mysql.php"));
        QVERIFY(box.isVisible());
        SaveScreenshot(&box, QStringLiteral("error-box"));
        // The button with id 1 is the one that closes the box, with Accepted.
        qobject_cast<QPushButton*>(FindControl(&box, 1))->click();
        QCOMPARE(box.result(), int(QDialog::Accepted));
        QVERIFY(!box.isVisible());
    }

    void htmlViewTakesThePlaceholdersPlace() {
        NoticeDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Taken after the window is exposed, when the layout has placed the label, and before the
        // view replaces it.
        const QRect where = dialog.placeholder->geometry();
        auto* view = new CMyHtmlCtrl;
        QVERIFY(view->CreateFromStatic(&dialog));
        // The view takes over the placeholder's id as well as its parent and its geometry, so code
        // that looks the control up by id now gets the view.
        QCOMPARE(FindControl(&dialog, CHtmlCtrl::kPlaceholderId), view);
        QCOMPARE(view->parentWidget(), &dialog);
        QCOMPARE(view->geometry(), where);
        QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        view->setHtml(
            QStringLiteral("<h3>New in this version</h3><p>Backups of MariaDB 10.11 and "
                           "MySQL 8.0.</p><p><a href=\"app:OK\">Close</a></p>"));
        SaveScreenshot(&dialog, QStringLiteral("html-view"));
        // A parent without a placeholder is refused. The plain widget belongs to the dialog, which
        // deletes it.
        QVERIFY(!CHtmlCtrl().CreateFromStatic(new QWidget(&dialog)));
    }

    void appLinksBecomeDialogCommands_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("result");  // -1: the dialog stays open
        QTest::addColumn<bool>("browser");
        QTest::newRow("app:cancel closes with cancel")
            << "app:cancel" << int(QDialog::Rejected) << false;
        QTest::newRow("app:OK closes with OK") << "app:OK" << int(QDialog::Accepted) << false;
        QTest::newRow("other app commands are ignored") << "app:refresh" << -1 << false;
        // The prefix is matched with its case, so this address is treated like any other link and
        // handed to the desktop.
        QTest::newRow("capital prefix navigates normally") << "APP:cancel" << -1 << true;
        QTest::newRow("web address opens in the browser")
            << "https://www.brisklyn.example/news" << -1 << true;
    }
    void appLinksBecomeDialogCommands() {
        QFETCH(QString, address);
        QFETCH(int, result);
        QFETCH(bool, browser);
        CScriptedUiServices script;
        NoticeDialog dialog;
        auto* view = new CHtmlCtrl;
        QVERIFY(view->CreateFromStatic(&dialog));
        view->setHtml(QStringLiteral("<p><a href=\"%1\">Link</a> and more text</p>").arg(address));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Click the link itself, so the address comes as the page writes it.
        QTextCursor cursor(view->document());
        // Position 1 lies just behind the first letter of "Link", so the middle of the cursor's
        // rectangle falls on the link text.
        cursor.setPosition(1);
        const QPoint at = view->cursorRect(cursor).center();
        // Makes sure the point hits the link, so a row that expects nothing to happen can't pass
        // through a click that missed.
        QCOMPARE(view->anchorAt(at), address);
        // QTextEdit takes its mouse events through the viewport, so the click goes there and not
        // to the view itself.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        // QDialog's own results are 0 for Rejected and 1 for Accepted, which leaves negative
        // values free to mark a dialog that stays open.
        if (result < 0) {
            QVERIFY(dialog.isVisible());
        } else {
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), result);
        }
        QCOMPARE(script.desktop.Calls().size(), browser ? 1 : 0);
        // Compared without case, because QUrl writes a scheme in lower case: "APP:cancel" can
        // arrive as "app:cancel".
        if (browser)
            QCOMPARE(script.desktop.Calls()[0].target.toLower(), address.toLower());
    }
};

BRISKLYN_UI_TEST(SmallControlsTest);
#include "SmallControlsTest.moc"
