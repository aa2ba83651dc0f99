// Number and port edits: typing and pasting against the maximum, digits only, the up-down buddy.
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QTest>

#include "support/UiTest.h"
#include "uikit/NumberEdits.h"

// Checks the number edits through their visible text: what typing, pasting, setText and the arrows
// leave in the field. The rule behind most cases is that non-digits are refused, and a number
// above the maximum loses characters from its end until it fits. ReadUnsignedDecimal, which turns
// text into a number, is tested by itself. The last test joins an edit with its arrows, where the
// limits must be set and the buddy linked before the range is passed on.
class NumberEditsTest : public QObject {
    Q_OBJECT

  private slots:
    void typingAndPasting_data() {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("result");
        // The sixth digit makes 655355, which is above 65535, so the last digit is dropped again.
        QTest::newRow("sixth digit into 65535 goes again") << 65535 << "65535" << 5 << "5"
                                                           << ""
                                                           << "65535";
        QTest::newRow("pasting 99999 into a port leaves 9999") << 65535 << "" << 0 << ""
                                                               << "99999"
                                                               << "9999";
        // 9 and 91 are within 99; the 5 would make 915 and is cut off.
        QTest::newRow("915 typed under 99 leaves 91") << 99 << "" << 0 << "915"
                                                      << ""
                                                      << "91";
        // The caret is at 0, so the 9 goes in front and makes 915. The 5 at the end is dropped,
        // although the 9 was the key pressed.
        QTest::newRow("the last character goes, not the typed one") << 100 << "15" << 0 << "9"
                                                                    << ""
                                                                    << "91";
        // Keys arrive one by one, so the letters are refused and the digits between them stay. A
        // paste is judged as a whole, as the next row shows.
        QTest::newRow("letters are refused") << 65535 << "" << 0 << "a1b2"
                                             << ""
                                             << "12";
        QTest::newRow("a paste with letters is refused whole") << 65535 << "7" << 1 << ""
                                                               << "12ab"
                                                               << "7";
        QTest::newRow("within the limit stays") << 10000 << "" << 0 << "10000"
                                                << ""
                                                << "10000";
        // The test sets a minimum of 1, yet 0 stays in the field.
        QTest::newRow("minimum is not enforced") << 65535 << "" << 0 << "0"
                                                 << ""
                                                 << "0";
    }
    void typingAndPasting() {
        QFETCH(int, maximum);
        QFETCH(QString, initial);
        QFETCH(int, caret);
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, result);
        CTavoPortEdit edit;
        edit.SetLimits(1, maximum);
        edit.show();
        edit.setText(initial);
        // Must follow setText, which moves the caret to the end.
        edit.setCursorPosition(caret);
        edit.setFocus();
        if (!typed.isEmpty())
            QTest::keyClicks(&edit, typed);
        if (!pasted.isEmpty()) {
            QApplication::clipboard()->setText(pasted);
            edit.paste();
        }
        QCOMPARE(edit.text(), result);
    }

    void programmaticTextFollowsTheRuleToo() {
        CTavoNormalNumberEdit edit;
        edit.SetLimits(1, 10000);
        // One cut is not enough: 123456 and 12345 are both above 10000, and only 1234 fits.
        edit.setText(QStringLiteral("123456"));
        QCOMPARE(edit.text(), QStringLiteral("1234"));
        CTavoPortEdit port;
        QCOMPARE(port.Minimum(), 1);
        QCOMPARE(port.Maximum(), 65535);
    }

    void readsUnsignedDecimals_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("value");
        QTest::newRow("empty") << "" << 0u;
        QTest::newRow("digits then other") << "12x3" << 12u;
        QTest::newRow("largest") << "4294967295" << 4294967295u;
        // One more than the largest 32-bit value: the result stays at the maximum instead of
        // wrapping to 0.
        QTest::newRow("too large") << "4294967296" << 4294967295u;
        // With 23 digits the number would overflow 64 bits too, so the limit has to hold while the
        // digits are being read.
        QTest::newRow("far too large") << "99999999999999999999999" << 4294967295u;
    }
    void readsUnsignedDecimals() {
        QFETCH(QString, text);
        QFETCH(uint, value);
        QCOMPARE(ReadUnsignedDecimal(text), uint32_t(value));
    }

    void upDownStepsWithinTheRange() {
        QWidget host;
        auto* edit = new CTavoNormalNumberEdit(&host);
        auto* arrows = new CTavoUpDown(&host);
        auto* layout = new QHBoxLayout(&host);
        layout->addWidget(edit);
        layout->addWidget(arrows);
        edit->SetLimits(1, 10);
        arrows->SetBuddy(edit);
        QCOMPARE(edit->UpDown(), arrows);
        // Hands the edit's limits to the arrows, which it knows through the SetBuddy call above.
        edit->SetSpinRange();
        QCOMPARE(arrows->Minimum(), 1);
        QCOMPARE(arrows->Maximum(), 10);
        edit->setText(QStringLiteral("9"));
        arrows->Step(1);
        // The first step goes from 9 to 10, and this one must stay there, at the maximum.
        arrows->Step(1);
        QCOMPARE(edit->text(), QStringLiteral("10"));
        edit->setText(QString());
        // A step down from an empty field gives the minimum, 1, and not 0 or a negative number.
        arrows->Step(-1);
        QCOMPARE(edit->text(), QStringLiteral("1"));
        host.show();
        SaveScreenshot(&host, QStringLiteral("number-edit"));
    }
};

BRISKLYN_UI_TEST(NumberEditsTest);
#include "NumberEditsTest.moc"
