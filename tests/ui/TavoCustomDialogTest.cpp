// The dialog base: initialisation order, value binding, OK and Cancel of popups and child
// pages, exclusive groups, dependents and radio groups.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include "support/UiTest.h"
#include "uikit/ControlIds.h"
#include "uikit/TavoCustomDialog.h"
#include "uikit/UiStringTable.h"
#include "uikit/XmlDoc.h"

namespace {

// The numbers tie the controls to the strings loaded in initTestCase: kTemplate is the MID_500
// section and also Ctrl500, the window title, and kNameLabel is Ctrl10. Changing a number here
// means changing the XML too. kMissing is bound but never gets a control.
enum Ids {
    kTemplate = 500,
    kNameLabel = 10,
    kName = 11,
    kPort = 12,
    kCompress = 13,
    kProtocolBox = 14,
    kTcp = 15,
    kSocket = 16,
    kPipe = 17,
    kCharset = 18,
    kLevel = 19,
    kNote = 20,
    kMissing = 99,
};

// A connection-like dialog with every kind of bound control.
class BindingDialog : public CTavoCustomDialog {
  public:
    explicit BindingDialog(Mode mode = Mode::kPopup, QWidget* parent = nullptr)
        : CTavoCustomDialog(kTemplate, parent, mode) {}

    // The bindings hold the addresses of these members. Their values at initialization go into the
    // controls, and OK or StoreBoundValues writes the controls back, so a test that wants another
    // start value must assign it before EnsureInitialized or show.
    std::string name = "localhost";
    int port = 3306;
    int compress = 1;
    // A zero-based position in the radio group, so 1 is the socket button.
    int protocol = 1;
    // Deliberately in upper case, while the list holds "utf8", to exercise the selection that
    // ignores case.
    std::string charset = "UTF8";
    // An index into the list of the combo, not a text; 2 is "Best".
    int level = 2;
    std::string note = "kept";
    int missing = 42;

  protected:
    // Controls are created without captions or combo items, as those come from the string table by
    // id.
    void buildUi() override {
        auto* grid = new QGridLayout(this);
        grid->addWidget(MakeControl<QLabel>(this, kNameLabel), 0, 0);
        grid->addWidget(MakeControl<QLineEdit>(this, kName), 0, 1);
        grid->addWidget(MakeControl<QLineEdit>(this, kPort), 1, 1);
        grid->addWidget(MakeControl<QCheckBox>(this, kCompress), 2, 1);
        auto* box = MakeControl<QGroupBox>(this, kProtocolBox);
        auto* boxLayout = new QVBoxLayout(box);
        // The radio buttons are children of the box, not of the dialog itself, so finding them by
        // id also covers nested controls.
        for (int id : {kTcp, kSocket, kPipe})
            boxLayout->addWidget(MakeControl<QRadioButton>(box, id));
        grid->addWidget(box, 3, 0, 1, 2);
        grid->addWidget(MakeControl<QComboBox>(this, kCharset), 4, 1);
        grid->addWidget(MakeControl<QComboBox>(this, kLevel), 5, 1);
        grid->addWidget(MakeControl<QLabel>(this, kNote), 6, 0, 1, 2);
        grid->addWidget(MakeControl<QPushButton>(this, kIdOkButton), 7, 0);
        grid->addWidget(MakeControl<QPushButton>(this, kIdCancelButton), 7, 1);
    }
    void OnInitDialog() override {
        CTavoCustomDialog::OnInitDialog();
        // The group has to be declared before kTcp is bound. An undeclared radio button counts as
        // a group of one, in which position 1 means "not checked", so the socket button would not
        // be selected.
        DeclareRadioGroup({kTcp, kSocket, kPipe});
        // Text bindings pass strings and value bindings pass ints. For a combo this decides
        // whether the item's text or its index is kept; for the radio group, the first button's id
        // stands for the whole group.
        BindText(kName, &name);
        BindValue(kPort, &port);
        BindValue(kCompress, &compress);
        BindValue(kTcp, &protocol);
        BindText(kCharset, &charset);
        BindValue(kLevel, &level);
        BindText(kNote, &note);
        // Binding an id without a control must do no harm: the member keeps its 42 through a
        // store.
        BindValue(kMissing, &missing);
    }
};

// A page with relations only: controllers, dependents and an exclusive group.
class RelationsPage : public CTavoCustomDialog {
  public:
    // Template 501 has no section in the test's strings, so the two buttons get their captions in
    // buildUi. The default mode is child; the test that needs OK to close asks for a popup.
    explicit RelationsPage(Mode mode = Mode::kChild, QWidget* parent = nullptr)
        : CTavoCustomDialog(kTemplate + 1, parent, mode) {}

  protected:
    void buildUi() override {
        auto* layout = new QVBoxLayout(this);
        // Check boxes get ids 101 to 105 and edits 201 to 205, so box 10n pairs naturally with
        // edit 20n in the tests. No relation exists until a test declares one.
        for (int id = 1; id <= 5; ++id)
            layout->addWidget(MakeControl<QCheckBox>(this, 100 + id));
        for (int id = 1; id <= 5; ++id)
            layout->addWidget(MakeControl<QLineEdit>(this, 200 + id));
        layout->addWidget(MakeControl<QPushButton>(this, kIdOkButton, u"OK"_qs));
        layout->addWidget(MakeControl<QPushButton>(this, kIdCancelButton, u"Cancel"_qs));
    }
};

QCheckBox* Check(CTavoCustomDialog& d, int id) {
    return qobject_cast<QCheckBox*>(d.Control(id));
}
QLineEdit* Edit(CTavoCustomDialog& d, int id) {
    return qobject_cast<QLineEdit*>(d.Control(id));
}

// The click lands near the left edge, where a check box or radio button has its indicator. These
// boxes may be stretched by the layout well beyond their clickable part, so a click in the middle
// could miss. The height is only meaningful once the layout has been applied.
void Click(CTavoCustomDialog& d, int id) {
    QTest::mouseClick(d.Control(id), Qt::LeftButton, {}, QPoint(6, d.Control(id)->height() / 2));
}

}  // namespace

// The tests share the global string table, filled once and emptied at the end; each builds its own
// dialog. Those that send mouse clicks show the dialog first, while those that only examine
// bindings or relations call EnsureInitialized.
class TavoCustomDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // Strings left from elsewhere in the process must not mix with the ones below.
        g_UiStringTable.Clear();
        // For a combo, one string holds all items separated by semicolons: Ctrl18 gives three
        // character sets and Ctrl19 three levels. The edits, ids 11 and 12, have no entry because
        // their content comes from bindings.
        CXmlDoc doc(QStringLiteral(
            "<UiString><MID_500>"
            "<Ctrl500><Lang409>Connection</Lang409></Ctrl500>"
            "<Ctrl10><Lang409>Host:</Lang409></Ctrl10>"
            "<Ctrl13><Lang409>Use compression</Lang409></Ctrl13>"
            "<Ctrl14><Lang409>Protocol</Lang409></Ctrl14>"
            "<Ctrl15><Lang409>TCP/IP</Lang409></Ctrl15>"
            "<Ctrl16><Lang409>Socket file</Lang409></Ctrl16>"
            "<Ctrl17><Lang409>Named pipe</Lang409></Ctrl17>"
            "<Ctrl18><Lang409>latin1;utf8;utf8mb4</Lang409></Ctrl18>"
            "<Ctrl19><Lang409>Fastest;Normal;Best</Lang409></Ctrl19>"
            "<Ctrl1><Lang409>OK</Lang409></Ctrl1><Ctrl2><Lang409>Cancel</Lang409></Ctrl2>"
            "</MID_500></UiString>"));
        g_UiStringTable.AddFromDocument(doc);
    }
    void cleanupTestCase() { g_UiStringTable.Clear(); }

    void textsComeBeforeBindings() {
        BindingDialog dialog;
        dialog.EnsureInitialized();
        QCOMPARE(dialog.windowTitle(), u"Connection"_qs);
        auto* charset = qobject_cast<QComboBox*>(dialog.Control(kCharset));
        // The three items prove that the text was split before the binding looked for its value;
        // with an empty list, "UTF8" could not have selected anything.
        QCOMPARE(charset->count(), 3);
        // "UTF8" selects the first item that begins with it, ignoring case.
        QCOMPARE(charset->currentText(), u"utf8"_qs);
        QCOMPARE(qobject_cast<QComboBox*>(dialog.Control(kLevel))->currentIndex(), 2);
        QCOMPARE(Edit(dialog, kPort)->text(), u"3306"_qs);
        // protocol is 1, and counting from kTcp at 0 leads to kSocket.
        QVERIFY(qobject_cast<QRadioButton*>(dialog.Control(kSocket))->isChecked());
        QCOMPARE(Check(dialog, kCompress)->checkState(), Qt::Checked);
        // A label and an id without any control report the same type, so this value alone does not
        // show that a control exists.
        QCOMPARE(dialog.GetControlType(kNote), CTavoCustomDialog::kControlOther);
        QCOMPARE(dialog.GetControlType(kMissing), CTavoCustomDialog::kControlOther);
        dialog.resize(320, 300);
        SaveScreenshot(&dialog, u"custom-dialog"_qs);
    }

    void popupOkStoresAndCloses() {
        BindingDialog dialog;
        dialog.show();
        // The clicks below need real sizes and positions, which the controls have only once the
        // window has been laid out and exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Edit(dialog, kName)->setText(u"db.example"_qs);
        Edit(dialog, kPort)->setText(u"3307"_qs);
        // compress starts at 1, so a single click clears the box and 0 is stored.
        Click(dialog, kCompress);
        Click(dialog, kPipe);
        qobject_cast<QComboBox*>(dialog.Control(kCharset))->setCurrentIndex(2);
        qobject_cast<QComboBox*>(dialog.Control(kLevel))->setCurrentIndex(0);
        Click(dialog, CTavoCustomDialog::kIdOkButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.name, std::string("db.example"));
        QCOMPARE(dialog.port, 3307);
        QCOMPARE(dialog.compress, 0);
        QCOMPARE(dialog.protocol, 2);
        // What is stored is the text of the selected item, at index 2, in the spelling of the
        // list.
        QCOMPARE(dialog.charset, std::string("utf8mb4"));
        QCOMPARE(dialog.level, 0);
        QCOMPARE(dialog.note, std::string("kept"));  // a label is bound to nothing
        QCOMPARE(dialog.missing, 42);
    }

    void popupCancelAndEscCloseWithoutStoring_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("cancel button") << false;
        QTest::newRow("escape key") << true;
    }
    void popupCancelAndEscCloseWithoutStoring() {
        QFETCH(bool, escape);
        BindingDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Edit(dialog, kName)->setText(u"changed"_qs);
        if (escape) {
            // The key goes to the dialog itself, so no focused edit can take it first.
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            Click(dialog, CTavoCustomDialog::kIdCancelButton);
        }
        // Rejected is 0, the same result that childPageStaysOpenButStores reads from a page that
        // was never closed. The visibility check is therefore the one that proves the closing.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.name, std::string("localhost"));
    }

    void childPageStaysOpenButStores() {
        QWidget host;
        // The host owns the page through the parent argument and deletes it when the test ends, so
        // the page must not be deleted here.
        auto* page = new BindingDialog(CTavoCustomDialog::Mode::kChild, &host);
        (new QVBoxLayout(&host))->addWidget(page);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Nothing called EnsureInitialized: showing the host was enough to initialize the page
        // inside it.
        QVERIFY(page->IsInitialized());
        QVERIFY(!page->isWindow());
        Edit(*page, kName)->setText(u"typed"_qs);
        // OK stores the bound values in a child page just as in a popup; only the closing is left
        // out.
        Click(*page, CTavoCustomDialog::kIdOkButton);
        QCOMPARE(page->name, std::string("typed"));
        QVERIFY(page->isVisible());
        Edit(*page, kName)->setFocus();
        // Keys an edit does not use travel up to its parents, where an ordinary QDialog would
        // close on Escape and press its default button on Return. An embedded page doing that
        // would vanish from its host.
        QTest::keyClick(Edit(*page, kName), Qt::Key_Escape);
        QTest::keyClick(Edit(*page, kName), Qt::Key_Return);
        Click(*page, CTavoCustomDialog::kIdCancelButton);
        QVERIFY(page->isVisible());
        // Neither OK nor Cancel set a result; an accepted dialog would report 1.
        QCOMPARE(page->result(), 0);
    }

    void okWithoutBindingsJustCloses() {
        // The mode is given explicitly because this class defaults to a child page, which would
        // stay open after OK.
        RelationsPage dialog(CTavoCustomDialog::Mode::kPopup);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Click(dialog, CTavoCustomDialog::kIdOkButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    void exclusiveGroupUnchecksOthersAndReevaluatesDependents() {
        RelationsPage page;
        // The controls must exist before relations are declared, since declaring a dependent at
        // once sets its enabled state.
        page.EnsureInitialized();
        page.show();
        // The list ends at -1, as do the lists given to SetDependents.
        page.SetExclusiveGroup({101, 102, 103, -1});
        page.AddDependent(101, 201);
        page.AddDependent(102, 202);
        page.AddDependent(103, 203);
        // No click and no update came before this: AddDependent alone disabled the edit, because
        // box 101 starts unchecked.
        QVERIFY(!Edit(page, 201)->isEnabled());

        Click(page, 101);
        QVERIFY(Check(page, 101)->isChecked());
        QVERIFY(Edit(page, 201)->isEnabled());

        Click(page, 102);  // checking one unchecks the others
        QVERIFY(!Check(page, 101)->isChecked());
        QVERIFY(Check(page, 102)->isChecked());
        // Box 101 was unchecked by the group and not by a click of its own, so its dependents must
        // be updated along with those of the clicked box.
        QVERIFY(!Edit(page, 201)->isEnabled());
        QVERIFY(Edit(page, 202)->isEnabled());

        // Setting the state by code runs neither the group rule nor the dependents. For a moment
        // 102 and 103 are both checked, which clicks cannot bring about, and edit 203 is still
        // disabled.
        SetButtonCheckState(Check(page, 103), kChecked);  // set by code, no command
        Click(page, 102);                                 // unchecking changes no other member
        QVERIFY(!Check(page, 102)->isChecked());
        QVERIFY(Check(page, 103)->isChecked());
        QVERIFY(!Edit(page, 202)->isEnabled());
        QVERIFY(Edit(page, 203)->isEnabled());  // re-evaluated as a member
        SaveScreenshot(&page, u"relations-page"_qs);
    }

    // Box 101 controls box 102, which controls edit 201. States are 0 unchecked, 1 checked and 2
    // indeterminate. A control is enabled only while its controller is both enabled and checked.
    void dependentChain_data() {
        QTest::addColumn<bool>("controllerEnabled");
        QTest::addColumn<int>("controllerState");
        QTest::addColumn<int>("middleState");
        QTest::addColumn<bool>("middleEnabled");
        QTest::addColumn<bool>("editEnabled");
        QTest::newRow("all checked") << true << 1 << 1 << true << true;
        QTest::newRow("middle unchecked") << true << 1 << 0 << true << false;
        // The middle box keeps its check mark, but being disabled is enough to switch off the
        // edit, so the effect passes down the whole chain.
        QTest::newRow("controller unchecked") << true << 0 << 1 << false << false;
        // Indeterminate does not count as checked, so the result equals that of the unchecked row.
        QTest::newRow("controller indeterminate") << true << 2 << 1 << false << false;
        QTest::newRow("controller disabled") << false << 1 << 1 << false << false;
    }
    void dependentChain() {
        QFETCH(bool, controllerEnabled);
        QFETCH(int, controllerState);
        QFETCH(int, middleState);
        QFETCH(bool, middleEnabled);
        QFETCH(bool, editEnabled);
        RelationsPage page;
        page.EnsureInitialized();
        // Set before the relations are declared, so that the first evaluation already sees the
        // middle state.
        SetButtonCheckState(Check(page, 102), middleState);
        page.AddDependent(102, 201);
        page.AddDependent(101, 102);
        SetButtonCheckState(Check(page, 101), controllerState);
        Check(page, 101)->setEnabled(controllerEnabled);
        // Neither setEnabled nor SetButtonCheckState starts an evaluation, so it has to be
        // requested by hand. Starting at 101 must also reach edit 201, two steps down.
        page.UpdateDependents(101);
        QCOMPARE(Check(page, 102)->isEnabled(), middleEnabled);
        QCOMPARE(Edit(page, 201)->isEnabled(), editEnabled);
        // Back to enabled and checked: the edit follows the middle box's own state.
        Check(page, 101)->setEnabled(true);
        SetButtonCheckState(Check(page, 101), kChecked);
        page.UpdateDependents(101);
        QVERIFY(Check(page, 102)->isEnabled());
        // Disabling must not have altered the middle box's check state: with middleState 0 the box
        // is enabled again while the edit stays off.
        QCOMPARE(Edit(page, 201)->isEnabled(), middleState == kChecked);
    }

    void dependentsReplaceAndCyclesEnd() {
        RelationsPage page;
        page.EnsureInitialized();
        page.AddDependent(101, 201);
        page.AddDependent(101, 202);  // replaces, does not extend
        SetButtonCheckState(Check(page, 101), kUnchecked);
        // The first AddDependent had disabled this edit. Enabling it by hand lets the next update
        // show whether 201 still belongs to 101: if it did, it would be disabled again.
        Edit(page, 201)->setEnabled(true);
        page.UpdateDependents(101);
        QVERIFY(Edit(page, 201)->isEnabled());
        QVERIFY(!Edit(page, 202)->isEnabled());

        SetButtonCheckState(Check(page, 103), kChecked);
        SetButtonCheckState(Check(page, 104), kChecked);
        // Both boxes are already checked, so declaring the relations leaves 104 and 205 enabled.
        page.SetDependents(103, {104, 205, -1, 203});  // the list ends at -1
        page.SetDependents(104, {103, 999});           // a cycle and an id without a control
        QVERIFY(Check(page, 103)->isEnabled());
        QVERIFY(Check(page, 104)->isEnabled());
        QVERIFY(Edit(page, 205)->isEnabled());
        SetButtonCheckState(Check(page, 104), kUnchecked);
        // Box 104 is unchecked, so 103 goes off; a disabled 103 turns off 104 and 205; 104 leads
        // back to 103, where the walk has to stop instead of running round for ever. The unknown
        // id 999 is passed over.
        page.UpdateDependents(104);  // ends: 103 off, so 104 and 205 off too
        QVERIFY(!Check(page, 103)->isEnabled());
        QVERIFY(!Check(page, 104)->isEnabled());
        QVERIFY(!Edit(page, 205)->isEnabled());
        // Had the list been read beyond -1, this edit would have gone off together with 205.
        QVERIFY(Edit(page, 203)->isEnabled());  // never listed
    }

    void radioGroups_data() {
        QTest::addColumn<int>("bound");
        QTest::addColumn<int>("stored");
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("third of three") << 2 << 2;
        // With no button checked the index reads back as the size of the group, 3, and not as the
        // -1 that was bound. A store therefore turns any value outside 0 to 2 into 3.
        QTest::newRow("negative checks nothing") << -1 << 3;
        QTest::newRow("past the group checks nothing") << 3 << 3;
    }
    void radioGroups() {
        QFETCH(int, bound);
        QFETCH(int, stored);
        BindingDialog dialog;
        // The value has to be in place before initialization, when the binding checks the matching
        // button.
        dialog.protocol = bound;
        dialog.EnsureInitialized();
        QCOMPARE(dialog.GetRadioGroupIndex(kTcp), stored);
        dialog.StoreBoundValues();
        QCOMPARE(dialog.protocol, stored);
        QVERIFY(dialog.IsRadioButton(kSocket));
        // A check box satisfies the wider test but not the narrower one, so code that handles
        // radio buttons must ask for them specifically.
        QVERIFY(dialog.IsCheckOrRadio(kCompress) && !dialog.IsRadioButton(kCompress));
    }

    void undeclaredRadioIsAGroupOfOne() {
        RelationsPage page;
        page.EnsureInitialized();
        // The button is added after initialization and never declared in a group. The same rule
        // applies as for larger groups: with nothing checked the index equals the group size, here
        // 1, and position 0 is the button itself.
        auto* lone = MakeControl<QRadioButton>(&page, 300);
        QCOMPARE(page.GetRadioGroupIndex(300), 1);
        page.SetRadioGroupIndex(300, 0);
        QVERIFY(lone->isChecked());
        QCOMPARE(page.GetRadioGroupIndex(300), 0);
    }

    void comboWithoutSelection_data() {
        QTest::addColumn<bool>("asText");
        QTest::newRow("text keeps its value") << true;
        QTest::newRow("number stores -1") << false;
    }
    void comboWithoutSelection() {
        QFETCH(bool, asText);
        BindingDialog dialog;
        // A filled combo starts at its first item, so an unmatched text leaves index 0 selected,
        // not -1. The test then clears the selection itself to reach the state it is about.
        dialog.charset = "koi8r";  // no item begins with it: the selection stays as it was
        dialog.level = 7;          // out of range: nothing selected
        dialog.EnsureInitialized();
        auto* charset = qobject_cast<QComboBox*>(dialog.Control(kCharset));
        QCOMPARE(charset->currentIndex(), 0);
        charset->setCurrentIndex(-1);
        std::string text = "kept";
        int number = 5;
        if (asText) {
            // This replaces the int binding of the level combo. No item begins with "kept", so the
            // combo stays without a selection, and storing must leave the string alone instead of
            // emptying it.
            dialog.BindText(kLevel, &text);
        } else {
            dialog.BindValue(kLevel, &number);
            // The selection is cleared after the binding, so the stored number comes from an empty
            // combo and not from the 5 that was bound.
            qobject_cast<QComboBox*>(dialog.Control(kLevel))->setCurrentIndex(-1);
        }
        dialog.StoreBoundValues();
        // Holds in both rows: a text binding keeps its old value when nothing is selected, even
        // one that the list does not contain.
        QCOMPARE(dialog.charset, std::string("koi8r"));
        if (asText) {
            QCOMPARE(text, std::string("kept"));
        } else {
            QCOMPARE(number, -1);
        }
    }

    void laterBindingReplacesEarlier() {
        BindingDialog dialog;
        dialog.EnsureInitialized();
        std::string asText;
        dialog.BindText(kPort, &asText);  // the int binding of kPort is gone
        // The letter o is intended. Read as a number this text would give 0, so a surviving int
        // binding would show up as port 0 instead of 3306.
        Edit(dialog, kPort)->setText(u"33o6"_qs);
        dialog.StoreBoundValues();
        QCOMPARE(asText, std::string("33o6"));
        QCOMPARE(dialog.port, 3306);
    }

    // The whole text, apart from blanks around it, must be a number that fits an int; anything
    // else is stored as 0.
    void editsReadAsSignedNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "12" << 12;
        QTest::newRow("negative") << "-7" << -7;
        QTest::newRow("blanks around") << " 5 " << 5;
        QTest::newRow("not a number") << "abc" << 0;
        // The leading 12 is not used: a number followed by letters counts as no number at all.
        QTest::newRow("digits then letters") << "12ab" << 0;
        QTest::newRow("empty") << "" << 0;
        // The value exceeds the range of an int and gives 0; it is neither wrapped nor cut to the
        // largest int.
        QTest::newRow("too large") << "99999999999" << 0;
        // Written as a subtraction because 2147483648 does not fit an int, so putting a minus sign
        // before it would yield a wider type.
        QTest::newRow("smallest int") << "-2147483648" << int(-2147483647 - 1);
    }
    void editsReadAsSignedNumbers() {
        QFETCH(QString, text);
        QFETCH(int, value);
        BindingDialog dialog;
        dialog.EnsureInitialized();
        Edit(dialog, kPort)->setText(text);
        dialog.StoreBoundValues();
        QCOMPARE(dialog.port, value);
    }

    // The program's values and Qt's differ: Qt has 1 for partially checked and 2 for checked, the
    // reverse of the stored numbers. A plain cast between them would swap the last two rows.
    void checkStatesKeepTheirValues_data() {
        QTest::addColumn<int>("bound");
        QTest::addColumn<int>("qtState");
        QTest::addColumn<int>("stored");
        QTest::newRow("unchecked") << 0 << int(Qt::Unchecked) << 0;
        QTest::newRow("checked") << 1 << int(Qt::Checked) << 1;
        QTest::newRow("indeterminate") << 2 << int(Qt::PartiallyChecked) << 2;
    }
    void checkStatesKeepTheirValues() {
        QFETCH(int, bound);
        QFETCH(int, qtState);
        QFETCH(int, stored);
        BindingDialog dialog;
        dialog.compress = bound;
        dialog.EnsureInitialized();
        QCOMPARE(int(Check(dialog, kCompress)->checkState()), qtState);
        // The member gets a value no state maps to, so the final check passes only if storing
        // really writes the state back.
        dialog.compress = -5;
        dialog.StoreBoundValues();
        QCOMPARE(dialog.compress, stored);
    }
};

// The Q_OBJECT class is defined in this source file and not in a header, so its generated
// meta-object code has to be included after it, on the next line.
BRISKLYN_UI_TEST(TavoCustomDialogTest);
#include "TavoCustomDialogTest.moc"
