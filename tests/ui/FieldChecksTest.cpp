// The shared input checks of pages and dialogs (numbers, selections, required texts, files, the
// proxy host) and the e-mail checks of the SMTP options, with their messages and where they put
// the focus.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <string>

#include "support/OptionDialogTestKit.h"
#include "support/UiTest.h"
#include "uikit/ControlIds.h"
#include "wizard/options/MailAddressChecks.h"
#include "wizard/sheet/FieldChecks.h"

using namespace optiontest;

namespace {

// The ids are given to MakeControl when the dialog is built and to the checks afterwards, so they
// have to stay distinct for a check to reach the control that is meant. kOther is a second line
// edit: it takes the focus away from kEdit in one test and holds a second text in another.
enum Ids { kEdit = 10, kList = 11, kOther = 12, kButton = 13 };

// A dialog with one control of each kind the checks read.
class FieldsDialog : public CTavoCustomDialog {
  public:
    FieldsDialog() : CTavoCustomDialog(900) {}

  protected:
    // The list gets no items here, and the selection check relies on that for its failing case.
    // The tests reach the controls only after show() or EnsureInitialized().
    void buildUi() override {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(MakeControl<QLineEdit>(this, kEdit));
        layout->addWidget(MakeControl<QComboBox>(this, kList));
        layout->addWidget(MakeControl<QLineEdit>(this, kOther));
        layout->addWidget(MakeControl<QPushButton>(this, kButton, u"Options..."_qs));
    }
};

}  // namespace

// Qt Test finds the private slots through the meta-object, which is why the class needs Q_OBJECT
// and, being declared in a .cpp file, the .moc include at the end. A slot named with _data fills
// the table for the slot of the same name, which then runs once for each row. Where messages are
// compared, a CScriptedUiServices has to stand while the check runs, since the texts are read from
// its recorded calls.
class FieldChecksTest : public QObject {
    Q_OBJECT

  private slots:
    void numberField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<bool>("passes");
        QTest::newRow("empty") << "" << 0 << 99999 << false;
        QTest::newRow("letter") << "12a" << 0 << 99999 << false;
        QTest::newRow("blank") << " 12" << 0 << 99999 << false;
        // The lower bound of -5 would let -1 through by value, so this row shows that the sign
        // itself is refused. The row before does the same for a leading blank, as 12 lies within
        // its bounds.
        QTest::newRow("sign") << "-1" << -5 << 99999 << false;
        QTest::newRow("zero allowed") << "0" << 0 << 99999 << true;
        QTest::newRow("zero below") << "0" << 1 << 99999 << false;
        QTest::newRow("lower bound") << "1" << 1 << 99999 << true;
        QTest::newRow("upper bound") << "99999" << 1 << 99999 << true;
        QTest::newRow("above") << "100000" << 1 << 99999 << false;
        QTest::newRow("int max") << "2147483647" << 0 << 2147483647 << true;
        QTest::newRow("int max + 1") << "2147483648" << 0 << 2147483647 << false;
        // 4294967296 is 2 to the power of 32. Cut to 32 bits it would be 0, which the lower bound
        // of 0 accepts, so the value must be judged before it is narrowed. The 20 digits of the
        // next row do not fit into 64 bits either.
        QTest::newRow("wraps to 0 in 32 bits") << "4294967296" << 0 << 2147483647 << false;
        QTest::newRow("20 digits") << "99999999999999999999" << 0 << 2147483647 << false;
        // Nine characters, yet the value is 65535 and equals the upper bound: the length of the
        // text cannot stand for the size of the number.
        QTest::newRow("leading zeros") << "000065535" << 1 << 65535 << true;
    }
    void numberField() {
        QFETCH(QString, text);
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(bool, passes);
        CScriptedUiServices services;
        FieldsDialog dialog;
        // The dialog is really shown here, not just initialized, because
        // QApplication::focusWidget() below reports a widget only when its window has the keyboard
        // focus.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Edit(dialog, kEdit)->setText(text);
        // The focus is moved off the field first. Otherwise it could already be there, and the
        // last comparison would hold even if the check left the focus alone.
        dialog.GotoControl(kOther);
        QCOMPARE(CheckNumberField(dialog, kEdit, lower, upper, "Port"), passes);
        if (passes) {
            QVERIFY(services.messages.Calls().isEmpty());
            return;
        }
        QCOMPARE(
            MessageTexts(services),
            QStringList{
                u"Please enter a number between %1 and %2 into Port."_qs.arg(lower).arg(upper)});
        // Reading entry 0 needs the comparison above: a failed QCOMPARE leaves the slot, so from
        // here on there is exactly one message.
        QCOMPARE(services.messages.Calls()[0].style, unsigned(kMbOk | kMbIconWarning));
        QCOMPARE(QApplication::focusWidget(), dialog.Control(kEdit));
    }

    void textSelectionAndProxyChecks() {
        CScriptedUiServices services;
        FieldsDialog dialog;
        dialog.EnsureInitialized();
        QVERIFY(!CheckRequiredField(dialog, kEdit, "Host name or IP"));
        // An empty combo box has no current item, which counts as nothing selected.
        QVERIFY(!CheckSelection(dialog, kList, "date format"));
        // The proxy host is handed over as a text, unlike the other two checks, which read the
        // control they are given the id of.
        QVERIFY(!CheckProxySettings(dialog, "", kButton));
        QCOMPARE(MessageTexts(services),
                 (QStringList{u"Please enter the Host name or IP."_qs,
                              u"Please select the date format."_qs,
                              u"Please set the Options if you want to Use Proxy Server."_qs}));

        Edit(dialog, kEdit)->setText(u" "_qs);  // a blank is a text
        // Qt makes the first item current when items are added to an empty combo box, so "a" is
        // selected without a further call.
        Combo(dialog, kList)->addItems({u"a"_qs, u"b"_qs});
        QVERIFY(CheckRequiredField(dialog, kEdit, "Host name or IP"));
        QVERIFY(CheckSelection(dialog, kList, "date format"));
        QVERIFY(CheckProxySettings(dialog, "proxy.example", kButton));
        // Still the three messages from the failing half, so none of the three passing checks
        // added one.
        QCOMPARE(services.messages.Calls().size(), 3);
    }

    void fileField() {
        QTemporaryDir dir;
        const QString readable = dir.filePath(u"key.pem"_qs);
        QFile file(readable);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("key");
        file.close();
        const QString unreadable = dir.filePath(u"locked.pem"_qs);
        QFile locked(unreadable);
        QVERIFY(locked.open(QIODevice::WriteOnly));
        locked.close();
        QVERIFY(locked.setPermissions(QFileDevice::Permissions{}));
        // Permissions do not keep root from reading a file, so opening it is tried rather than
        // assumed to fail. The outcome is the expected answer for the last case: false for an
        // ordinary user, true for root.
        const bool runsAsRoot = QFile(unreadable).open(QIODevice::ReadOnly);

        struct TCase {
            QString path;
            bool passes;
        };
        // The folder's own path is there but is no file, so being there is not enough to pass. The
        // empty path stands for a field nothing was entered into.
        const TCase cases[] = {{QString(), false},
                               {readable, true},
                               {dir.filePath(u"missing.pem"_qs), false},
                               {dir.path(), false},
                               {unreadable, runsAsRoot}};
        CScriptedUiServices services;
        FieldsDialog dialog;
        dialog.EnsureInitialized();
        for (const TCase& c : cases) {
            Edit(dialog, kEdit)->setText(c.path);
            QCOMPARE(CheckPrivateKeyFile(dialog, kEdit), c.passes);
        }
        // The services stand across the whole loop, so this goes through the texts gathered from
        // all cases at once. Which case passes was compared above.
        for (const QString& text : MessageTexts(services))
            QCOMPARE(text, u"Please select or enter a valid file into Private Key."_qs);
    }

    // A folder the run is to write into is kept as it was typed, picked or stored: one that ends
    // in a blank (which the task list would drop) is refused before anything is made, and so is
    // one that holds U+FFFD for bytes a dialog could not show and names nothing there yet (a new
    // folder of that name would be another folder). One of that name that is there is taken.
    void folderFieldKeepsThePathAsGiven() {
        QTemporaryDir dir;
        const std::string root = dir.path().toStdString();
        // The three bytes are U+FFFD in UTF-8. A hex escape takes in every hex digit that follows
        // it, so a name continued after the last byte needs a new literal.
        const std::string shown = root + "/caf\xEF\xBF\xBD";
        struct TCase {
            std::string path;
            bool passes;
            QString message;
        };
        // Only the first folder may come into being. The third path is refused here just because
        // nothing of that name is there yet, so this table must run before the folder is created
        // further down.
        const TCase cases[] = {
            {root + "/new", true, {}},
            {root + "/bk ", false,
             QString::fromStdString("This path cannot be used: a path that begins or ends with a "
                                    "blank, a tab or a line end cannot be kept in the task list, "
                                    "which would read it back without them: \"" +
                                    root + "/bk \".")},
            {shown, false,
             QString::fromStdString("This path cannot be used: it holds the character U+FFFD, "
                                    "which a dialog shows for the bytes of a name that are not "
                                    "UTF-8, and names nothing that is there, so the name it "
                                    "stands for cannot be told (rename the file or folder, or "
                                    "make the task with brisklyn-bench make-task, which takes a "
                                    "name's bytes as they are): \"" +
                                    shown + "\".")},
        };
        FieldsDialog dialog;
        dialog.EnsureInitialized();
        for (const TCase& c : cases) {
            // Made anew for each case, so the messages of one case do not show up in the next.
            CScriptedUiServices services;
            Edit(dialog, kEdit)->setText(QString::fromStdString(c.path));
            QCOMPARE(EnsureFolderField(dialog, kEdit, "folder name"), c.passes);
            // The same flag serves twice: a passing check has made the folder, and a refused one
            // has left nothing behind.
            QCOMPARE(std::filesystem::exists(c.path), c.passes);
            QCOMPARE(MessageTexts(services), c.passes ? QStringList() : QStringList{c.message});
        }
        // The text is the one refused in the table; what changes the answer is that the folder is
        // now there.
        std::filesystem::create_directory(shown);  // a name that holds U+FFFD itself
        Edit(dialog, kEdit)->setText(QString::fromStdString(shown));
        QVERIFY(EnsureFolderField(dialog, kEdit, "folder name"));

        // A stored folder whose name is no UTF-8 (made by make-task) shows with U+FFFD: while
        // it stands unchanged it is that folder, checked and stored with its bytes; a text
        // typed over it is stored as typed.
        const std::string latin1 = root + "/caf\xE9";
        QVERIFY(std::filesystem::create_directory(latin1));
        std::string bound = latin1;
        // The dialog gets the address of the string: the field is filled from it at once, and
        // StoreBoundValues writes back to it later.
        dialog.BindText(kEdit, &bound);
        QCOMPARE(Edit(dialog, kEdit)->text(), QString::fromStdString(shown));
        CScriptedUiServices services;
        QVERIFY(EnsureFolderField(dialog, kEdit, "folder name"));
        QVERIFY(services.messages.Calls().isEmpty());
        dialog.StoreBoundValues();
        // Had the value been taken from the text in the field, bound would now end in EF BF BD and
        // name the other folder.
        QCOMPARE(bound, latin1);
        Edit(dialog, kEdit)->setText(QString::fromStdString(root + "/new"));
        dialog.StoreBoundValues();
        QCOMPARE(bound, root + "/new");
    }

    // An address list is joined by ";" with no blank, and one ";" may close it. For To, an empty
    // text passes as well. The dot must come after the "@" and not touch it: "ann.lee@example"
    // fails although it holds a dot, because that dot stands before the "@".
    void emailAddresses_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        QTest::newRow("empty To") << "To"
                                  << "" << true;
        QTest::newRow("shortest") << "To"
                                  << "a@b.c" << true;
        QTest::newRow("two without blank") << "To"
                                           << "ann@x.org;bob@y.net" << true;
        QTest::newRow("trailing separator") << "To"
                                            << "ann@x.org;" << true;
        QTest::newRow("blank after separator") << "To"
                                               << "ann@x.org; bob@y.net" << false;
        QTest::newRow("empty item") << "To"
                                    << "ann@x.org;;bob@y.net" << false;
        QTest::newRow("two separators at the end") << "To"
                                                   << "ann@x.org;;" << false;
        QTest::newRow("no dot after @") << "To"
                                        << "ann.lee@example" << false;
        QTest::newRow("dot right before @") << "To"
                                            << "ann.@example.org" << false;
        QTest::newRow("dot right after @") << "To"
                                           << "ann@.example.org" << false;
        QTest::newRow("two @") << "To"
                               << "ann@b@example.org" << false;
        QTest::newRow("starts with @") << "To"
                                       << "@example.org" << false;
        QTest::newRow("other character") << "To"
                                         << "ann+1@example.org" << false;
        QTest::newRow("non-ASCII letter") << "To"
                                          << "\u00e9@example.org" << false;
        // The closing ";" does not make a second address, so From accepts it, while the next row,
        // valid for To, fails for holding two.
        QTest::newRow("From with trailing separator") << "From"
                                                      << "ann@x.org;" << true;
        QTest::newRow("From with two addresses") << "From"
                                                 << "ann@x.org;bob@y.net" << false;
        QTest::newRow("From invalid") << "From"
                                      << "ann" << false;
    }
    void emailAddresses() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, passes);
        CScriptedUiServices services;
        FieldsDialog dialog;
        dialog.EnsureInitialized();
        Edit(dialog, kEdit)->setText(text);
        const bool from = field == u"From"_qs;
        // The texts passed to CheckEmailAddress come back in its message: "Please enter " and the
        // first text, " into ", then "To", " field " and the last text with a full stop. The
        // messages are compared letter by letter, blanks included.
        const bool result =
            from ? CheckFromAddress(dialog, kEdit)
                 : CheckEmailAddress(dialog, "one or more valid email addresses", "To",
                                     ", separated by semicolons ( \";\")", kEdit);
        QCOMPARE(result, passes);
        const QString expected =
            from ? u"Please enter a valid email addresse into From field ."_qs
                 : u"Please enter one or more valid email addresses into To field , separated by "
                   u"semicolons ( \";\")."_qs;
        QCOMPARE(MessageTexts(services), passes ? QStringList{} : QStringList{expected});
    }

    void addressListsRoundTrip() {
        CScriptedUiServices services;
        FieldsDialog dialog;
        dialog.EnsureInitialized();
        Edit(dialog, kEdit)->setText(u"  ann@x.org;bob.k@y.net  "_qs);
        NormalizeAddressList(dialog, kEdit);
        QCOMPARE(Edit(dialog, kEdit)->text(), u"ann@x.org;bob.k@y.net;"_qs);
        NormalizeAddressList(dialog, kEdit);  // already normal: unchanged
        QCOMPARE(Edit(dialog, kEdit)->text(), u"ann@x.org;bob.k@y.net;"_qs);
        // A text of blanks alone becomes empty and gets no ";", so no empty item arises from it.
        Edit(dialog, kOther)->setText(u"   "_qs);
        NormalizeAddressList(dialog, kOther);
        QCOMPARE(Edit(dialog, kOther)->text(), QString());

        const std::vector<CMailAddressItem> list = ParseAddressList(Edit(dialog, kEdit)->text());
        // An item holds the part before the "@" and then the whole address.
        const std::vector<CMailAddressItem> expected{{"ann", "ann@x.org"},
                                                     {"bob.k", "bob.k@y.net"}};
        QVERIFY(list == expected);
        // Formatting closes the last item with ";" too, so the result equals the normalized text
        // and can be parsed again without loss.
        QCOMPARE(FormatAddressList(list), Edit(dialog, kEdit)->text());
        // Empty pieces are skipped; the text after the last ";" is not taken.
        const std::vector<CMailAddressItem> odd = ParseAddressList(u";nobody;rest@x.org"_qs);
        QVERIFY(odd == (std::vector<CMailAddressItem>{{"nobody", "nobody"}}));
    }
};

BRISKLYN_UI_TEST(FieldChecksTest);
#include "FieldChecksTest.moc"
