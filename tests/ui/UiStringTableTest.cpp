// The interface-string table: loading the file's shape, first-wins rules, lookups, and putting
// the texts into a dialog's controls.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "datafiles/DataFilePassword.h"
#include "support/UiTest.h"
#include "uikit/ControlIds.h"
#include "uikit/CustomImpl.h"
#include "uikit/UiStringTable.h"
#include "uikit/XmlDoc.h"

namespace {

// Wraps ready-made language elements in a control's tag: Entry("Ctrl1",
// "<Lang409>first</Lang409>") gives <Ctrl1><Lang409>first</Lang409></Ctrl1>. The two-argument
// arg() fills both places in one pass, so a percent sign in the languages is not expanded again.
// Nothing is escaped here; callers pass text that is already valid XML.
QString Entry(const QString& control, const QString& languages) {
    return QStringLiteral("<%1>%2</%1>").arg(control, languages);
}

// A dialog of the tests: a QDialog that applies the strings of its template id.
class StringsDialog : public QDialog, public CTavoCustomImpl {
  public:
    // QDialog is the first base and so is fully built before CTavoCustomImpl receives this. The
    // template id selects the section: 200 reads MID_200.
    explicit StringsDialog(unsigned templateId, QWidget* parent = nullptr)
        : QDialog(parent), CTavoCustomImpl(this, templateId) {}
};

// A failed QVERIFY leaves only this helper, not the test that called it, though the test is still
// marked as failed. The file is closed when the QFile goes out of scope, so the caller can load it
// straight away.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that can't be opened gives the same empty array as an empty file, so a caller that needs
// real content checks the size.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// getenv returns null when the variable is not set, and the resolver is handed that null together
// with the config file. Its return value is not used here; builtFileDecryptsInMemory checks that
// the password is not empty.
std::string ConfiguredPassword() {
    std::string password;
    ResolveDataFilePassword(std::getenv(kDataPasswordVariable), BRISKLYN_CONFIG_FILE, password);
    return password;
}

}  // namespace

// The tests share one global table, so each of them relies on the reset in init() and fills the
// table itself.
class UiStringTableTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before every test function and every data row. The source file is reset
    // along with the texts, because a lookup may load from it and a path left by an earlier test
    // points into a temporary folder that is already deleted.
    void init() {
        g_UiStringTable.Clear();
        g_UiStringTable.SetSourceFile(QString(), std::string());
    }
    // Also runs after a failed test, so no texts or path outlive the last row.
    void cleanup() { init(); }

    // Each row holds the XML inside the root, the section and control to ask for, and the text
    // expected. An empty expected text means that the lookup has nothing to show.
    void lookups_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("text");

        // Control 2052 has both languages and 2053 only Lang804, so the second row proves that
        // there is no falling back to another language.
        const QString twoLanguages =
            u"<MID_100>"_qs +
            Entry(u"Ctrl2052"_qs, u"<Lang409>English</Lang409><Lang804>\u4E2D\u6587</Lang804>"_qs) +
            Entry(u"Ctrl2053"_qs, u"<Lang804>\u4E2D\u6587</Lang804>"_qs) + u"</MID_100>"_qs;
        QTest::newRow("language 409 is shown") << twoLanguages << "MID_100" << 2052 << "English";
        QTest::newRow("language 804 is kept, never shown")
            << twoLanguages << "MID_100" << 2053 << "";

        // The second MID_7 brings a Ctrl2 that the first one lacks. Asking for it tells dropping
        // from merging: a merged section would answer "only later".
        const QString repeated =
            u"<MID_7>"_qs + Entry(u"Ctrl1"_qs, u"<Lang409>first</Lang409>"_qs) +
            u"</MID_7><MID_7>"_qs + Entry(u"Ctrl1"_qs, u"<Lang409>second</Lang409>"_qs) +
            Entry(u"Ctrl2"_qs, u"<Lang409>only later</Lang409>"_qs) + u"</MID_7>"_qs;
        QTest::newRow("repeated section: the first wins") << repeated << "MID_7" << 1 << "first";
        QTest::newRow("repeated section: the second is dropped whole")
            << repeated << "MID_7" << 2 << "";

        // The first Ctrl5 takes the id although it has no Lang409 text. If the languages of both
        // entries were merged, the lookup would return "dropped".
        const QString repeatedControl =
            u"<MID_8>"_qs + Entry(u"Ctrl5"_qs, u"<Lang804>x</Lang804>"_qs) +
            Entry(u"Ctrl5"_qs, u"<Lang409>dropped</Lang409>"_qs) + u"</MID_8>"_qs;
        QTest::newRow("repeated control dropped with all its languages")
            << repeatedControl << "MID_8" << 5 << "";

        // "ab" is shorter than the four characters skipped before the number, so no digits are
        // left and the id is 0.
        QTest::newRow("short control tag gives id 0")
            << u"<Common><ab><Lang409>zero</Lang409></ab></Common>"_qs << "Common" << 0 << "zero";
        QTest::newRow("digits stop at the first other character")
            << u"<Common><Ctrl12ab><Lang409>twelve</Lang409></Ctrl12ab></Common>"_qs << "Common"
            << 12 << "twelve";
        // The prefix "x_9_" is skipped whole, with its digit, and the id is read from "40210".
        QTest::newRow("first four characters are not examined")
            << u"<Common><x_9_40210><Lang409>link</Lang409></x_9_40210></Common>"_qs << "Common"
            << 40210 << "link";
        QTest::newRow("short language tag is language 0")
            << u"<Common><Ctrl3><ab>no</ab></Ctrl3></Common>"_qs << "Common" << 3 << "";
        // LangA09 stands first in the control, yet the answer comes from Lang409: the language
        // code decides, not the position.
        QTest::newRow("hexadecimal language in capitals")
            << u"<Common><Ctrl4><LangA09>no</LangA09><Lang409>yes</Lang409></Ctrl4></Common>"_qs
            << "Common" << 4 << "yes";
        // The \n is a real line feed in the XML text and must survive, as must the single & left
        // after the reference is resolved. Removing mnemonic marks is left to the code that fills
        // the controls.
        QTest::newRow("references resolved")
            << u"<RibbonBar><Ctrl40190><Lang409>Back up &amp; copy\nSQL &lt;files&gt;</Lang409></Ctrl40190></RibbonBar>"_qs
            << "RibbonBar" << 40190 << "Back up & copy\nSQL <files>";
        QTest::newRow("section keys are case-sensitive")
            << u"<common><Ctrl1><Lang409>x</Lang409></Ctrl1></common>"_qs << "Common" << 1 << "";
    }
    // Checking IsWellFormed() first makes a typing error in a row's XML fail there and not as a
    // puzzling lookup result. A section that is not found still leaves an object that can be asked
    // for texts, which the case-sensitivity row depends on.
    void lookups() {
        QFETCH(QString, body);
        QFETCH(QString, section);
        QFETCH(int, control);
        QFETCH(QString, text);
        CXmlDoc doc(u"<?xml version=\"1.0\"?>\r\n<UiString>"_qs + body + u"</UiString>"_qs);
        QVERIFY(doc.IsWellFormed());
        g_UiStringTable.AddFromDocument(doc);
        CUiStringSection found;
        FindUiStringSection(section, found);
        QCOMPARE(found.GetText(unsigned(control)), text);
    }

    // The constructor builds the section key from the signed id, so -5 finds MID_-5. A dialog's
    // caption is stored under the template's own id inside its section, here control 265 in
    // MID_265.
    void dialogSectionByTemplateId() {
        CXmlDoc doc(
            u"<UiString><MID_-5><Ctrl1><Lang409>neg</Lang409></Ctrl1></MID_-5>"
            "<MID_265><Ctrl265><Lang409>Caption</Lang409></Ctrl265></MID_265></UiString>"_qs);
        g_UiStringTable.AddFromDocument(doc);
        QCOMPARE(CUiStringSection(265).GetText(265), u"Caption"_qs);
        QCOMPARE(CUiStringSection(-5).GetText(1), u"neg"_qs);
        // A missing section gives an invalid object that answers every id tried with an empty
        // string, so callers can look up texts without testing IsValid() first.
        QVERIFY(!CUiStringSection(266).IsValid());
        QCOMPARE(CUiStringSection(266).GetText(265), QString());
    }

    // SetSourceFile() only remembers the path; the first section lookup reads the file. The bytes
    // start with a UTF-8 byte order mark, which the loader has to accept before the root element.
    void loadsLazilyFromTheSourceFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"strings.xml"_qs);
        WriteFile(path,
                  "\xEF\xBB\xBF<UiString><StatusBar><Ctrl40211><Lang409>Clock\nTime"
                  "</Lang409></Ctrl40211></StatusBar></UiString>");
        g_UiStringTable.SetSourceFile(path, std::string());
        // Has to come before the lookup below, which would fill the table.
        QVERIFY(g_UiStringTable.IsEmpty());
        CUiStringSection section;
        FindUiStringSection(u"StatusBar"_qs, section);
        QCOMPARE(section.GetText(40211), u"Clock\nTime"_qs);
        QCOMPARE(int(g_UiStringTable.SectionCount()), 1);
    }

    // The "cut short" row contains one complete text before the break. It must not reach the
    // table: a file is taken whole or not at all.
    void damagedFileLeavesTableEmpty_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cut short") << QByteArray("<UiString><MID_1><Ctrl1><Lang409>x</Lang409>");
        QTest::newRow("not xml") << QByteArray("\x13\x88\xFE\x01garbage");
        QTest::newRow("empty") << QByteArray();
    }
    // Calls the loader directly to see its result. A damaged file and a missing one both give -1
    // and add nothing.
    void damagedFileLeavesTableEmpty() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"strings.xml"_qs);
        WriteFile(path, bytes);
        QCOMPARE(LoadUiStringFile(path, std::string(), g_UiStringTable), -1);
        QVERIFY(g_UiStringTable.IsEmpty());
        QCOMPARE(LoadUiStringFile(dir.filePath(u"missing.xml"_qs), std::string(), g_UiStringTable),
                 -1);
        QVERIFY(g_UiStringTable.IsEmpty());
    }

    // Reads the string file made by the build, with the password from the environment or the
    // config file. If the two don't belong together the table stays empty, and the check after the
    // load fails.
    void builtFileDecryptsInMemory() {
        const QString built = QStringLiteral(BRISKLYN_UI_STRING_FILE);
        const std::string password = ConfiguredPassword();
        QVERIFY(!password.empty());
        QVERIFY(!ReadFile(built).contains("UiString"));  // encrypted on disk
        g_UiStringTable.SetSourceFile(built, password);
        LoadUiStringTable();
        QVERIFY(!g_UiStringTable.IsEmpty());
        CUiStringSection ribbon;
        FindUiStringSection(QStringLiteral("RibbonBar"), ribbon);
        // Only the first line is compared, so the description after the line feed can be reworded
        // freely.
        QVERIFY(ribbon.GetText(40190).startsWith(QStringLiteral("Back up to SQL files\n")));
    }

    void wrongPasswordOrDamageLeavesTableEmpty_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("wrong password") << "password";
        QTest::newRow("one byte changed") << "flip";
        QTest::newRow("cut short") << "cut";
        QTest::newRow("plain text read with the password") << "plain";
        QTest::newRow("another root") << "root";
    }
    // Every row starts from the good file and password and then spoils one thing, so the -1 has a
    // single cause.
    void wrongPasswordOrDamageLeavesTableEmpty() {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Lumevra.dll"));
        std::string password = ConfiguredPassword();
        QByteArray bytes = ReadFile(QStringLiteral(BRISKLYN_UI_STRING_FILE));
        // Stops here when the built file could not be read, and guarantees that index 40 and the
        // 16 bytes cut from the end exist.
        QVERIFY(bytes.size() > 64);
        if (damage == u"password"_qs)
            password += "x";
        // XOR with a value other than zero always changes the byte, whatever it was.
        if (damage == u"flip"_qs)
            bytes[40] = char(bytes[40] ^ 0x5A);
        if (damage == u"cut"_qs)
            bytes.chop(16);
        // The good password stays in use: with a password set, readable XML is refused and not
        // taken as it is.
        if (damage == u"plain"_qs)
            bytes = "<UiString><Common><Ctrl1><Lang409>x</Lang409></Ctrl1></Common></UiString>";
        // Here the password is cleared so that the text is read as plain XML. It is well formed,
        // which leaves the root name, Options in place of UiString, as the reason for refusing it.
        if (damage == u"root"_qs) {
            bytes = "<Options><Common><Ctrl1><Lang409>x</Lang409></Ctrl1></Common></Options>";
            password.clear();
        }
        WriteFile(path, bytes);
        QCOMPARE(LoadUiStringFile(path, password, g_UiStringTable), -1);
        QVERIFY(g_UiStringTable.IsEmpty());
    }

    void appliesTextsToEveryKindOfControl() {
        // Control 200 in MID_200 is the dialog's caption. Control 11 appears in both sections with
        // different texts, to show which section the nested page takes its text from.
        const QString xml = QStringLiteral(
            "<UiString><MID_200>"
            "<Ctrl200><Lang409>Connection Settings</Lang409></Ctrl200>"
            "<Ctrl1><Lang409>&amp;Host name:</Lang409></Ctrl1>"
            "<Ctrl2><Lang409>Test</Lang409></Ctrl2>"
            "<Ctrl3><Lang409>Use compression</Lang409></Ctrl3>"
            "<Ctrl4><Lang409>Protocol</Lang409></Ctrl4>"
            "<Ctrl5><Lang409>TCP/IP</Lang409></Ctrl5>"
            "<Ctrl6><Lang409>localhost</Lang409></Ctrl6>"
            "<Ctrl7><Lang409>A;B;;C;</Lang409></Ctrl7>"
            "<Ctrl8><Lang409>Name;Size;Date</Lang409></Ctrl8>"
            "<Ctrl9><Lang409>One;Two;Three</Lang409></Ctrl9>"
            "<Ctrl11><Lang409>not for the nested page</Lang409></Ctrl11>"
            "</MID_200><MID_300><Ctrl11><Lang409>Page text</Lang409></Ctrl11></MID_300>"
            "</UiString>");
        CXmlDoc doc(xml);
        g_UiStringTable.AddFromDocument(doc);

        StringsDialog dialog(200);
        auto* layout = new QVBoxLayout(&dialog);
        // Both labels have id 1 and get the same text, so the buddy is the only reason for them to
        // differ afterwards.
        auto* label = MakeControl<QLabel>(&dialog, 1, u"template label"_qs);
        auto* buddyLabel = MakeControl<QLabel>(&dialog, 1);
        auto* button = MakeControl<QPushButton>(&dialog, 2, u"template"_qs);
        auto* check = MakeControl<QCheckBox>(&dialog, 3);
        auto* group = MakeControl<QGroupBox>(&dialog, 4);
        auto* groupLayout = new QHBoxLayout(group);
        // The radio button and the edit are children of the group box, so the texts must reach
        // controls below the dialog's direct children.
        auto* radio = MakeControl<QRadioButton>(group, 5);
        auto* edit = MakeControl<QLineEdit>(group, 6);
        // Must be set before the texts are applied, because a label keeps its & only if it has a
        // buddy at that moment.
        buddyLabel->setBuddy(edit);
        groupLayout->addWidget(radio);
        groupLayout->addWidget(edit);
        auto* combo = MakeControl<QComboBox>(&dialog, 7);
        // An item that is already there shows that the texts are appended and the list is not
        // replaced.
        combo->addItem(u"from the template"_qs);
        auto* report = MakeControl<QTreeWidget>(&dialog, 8);
        auto* icons = MakeControl<QListWidget>(&dialog, 9);
        icons->setViewMode(QListView::IconMode);
        auto* untouched = MakeControl<QLabel>(&dialog, 10, u"kept"_qs);
        // A dialog inside the dialog, with its own section MID_300. Qt::Widget takes away its
        // window type, so it is laid out as a plain child and does not open as a separate window.
        auto* page = new StringsDialog(300, &dialog);
        page->setWindowFlags(Qt::Widget);
        auto* pageLabel = MakeControl<QLabel>(page, 11, u"page template"_qs);
        (new QVBoxLayout(page))->addWidget(pageLabel);
        for (QWidget* w : std::initializer_list<QWidget*>{label, buddyLabel, button, check, group,
                                                          combo, report, icons, untouched, page}) {
            layout->addWidget(w);
        }

        dialog.ApplyUiStrings();
        QCOMPARE(dialog.windowTitle(), u"Connection Settings"_qs);
        QCOMPARE(label->text(), u"Host name:"_qs);  // no buddy: the mnemonic mark goes
        QCOMPARE(buddyLabel->text(), u"&Host name:"_qs);
        QCOMPARE(button->text(), u"Test"_qs);
        QCOMPARE(check->text(), u"Use compression"_qs);
        QCOMPARE(group->title(), u"Protocol"_qs);
        QCOMPARE(radio->text(), u"TCP/IP"_qs);
        QCOMPARE(edit->text(), u"localhost"_qs);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        // "A;B;;C;" gives four items: the empty part in the middle is kept, while the closing
        // semicolon adds none.
        QCOMPARE(items, QStringList({"from the template", "A", "B", "", "C"}));
        QCOMPARE(report->columnCount(), 3);
        QCOMPARE(report->headerItem()->text(2), u"Date"_qs);
        QCOMPARE(icons->count(), 3);
        QCOMPARE(icons->item(1)->text(), u"Two"_qs);
        QCOMPARE(untouched->text(), u"kept"_qs);
        QCOMPARE(pageLabel->text(), u"page template"_qs);  // the nested page has its own section

        // The page's texts arrive only through its own call; the outer dialog's call stopped at
        // its border.
        page->ApplyUiStrings();
        QCOMPARE(pageLabel->text(), u"Page text"_qs);
        dialog.resize(360, 420);
        SaveScreenshot(&dialog, u"uistrings-applied"_qs);
    }

    // Expected are 40, because MID_40 has no caption entry, then the button 2, the group box 6 and
    // the check box 7 inside it. Controls 1 and 5 have texts, 3 is excluded by its property, and
    // the line edit 4 is not reported although it has no entry.
    void findsControlsWithoutText() {
        CXmlDoc doc(
            u"<UiString><MID_40><Ctrl1><Lang409>Name:</Lang409></Ctrl1>"
            "<Ctrl5><Lang409>a;b</Lang409></Ctrl5></MID_40></UiString>"_qs);
        g_UiStringTable.AddFromDocument(doc);
        StringsDialog dialog(40);
        MakeControl<QLabel>(&dialog, 1);
        MakeControl<QPushButton>(&dialog, 2);
        MakeControl<QLabel>(&dialog, 3)->setProperty(kNoUiTextProperty, true);
        MakeControl<QLineEdit>(&dialog, 4);
        MakeControl<QComboBox>(&dialog, 5);
        auto* box = MakeControl<QGroupBox>(&dialog, 6);
        MakeControl<QCheckBox>(box, 7);
        QCOMPARE(ControlsMissingUiText(dialog), QList<int>({40, 2, 6, 7}));
    }

    // MID_1 is there so that the table is not empty, and its Ctrl1 matches the label's id: the
    // text of another section must not be borrowed.
    void missingSectionKeepsTemplateTexts() {
        CXmlDoc doc(u"<UiString><MID_1><Ctrl1><Lang409>x</Lang409></Ctrl1></MID_1></UiString>"_qs);
        g_UiStringTable.AddFromDocument(doc);
        StringsDialog dialog(999);
        dialog.setWindowTitle(u"template caption"_qs);
        auto* label = MakeControl<QLabel>(&dialog, 1, u"template"_qs);
        auto* combo = MakeControl<QComboBox>(&dialog, 2);
        auto* report = MakeControl<QTreeWidget>(&dialog, 3);
        report->setHeaderLabels({u"only"_qs});
        dialog.ApplyUiStrings();
        QCOMPARE(dialog.windowTitle(), u"template caption"_qs);
        QCOMPARE(label->text(), u"template"_qs);
        // No text must mean no items. Splitting an empty string could otherwise add one blank item
        // here, or replace the header below.
        QCOMPARE(combo->count(), 0);
        QCOMPARE(report->columnCount(), 1);
    }
};

BRISKLYN_UI_TEST(UiStringTableTest);
#include "UiStringTableTest.moc"
