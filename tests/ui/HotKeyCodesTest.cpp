// The stored hot key (a virtual-key code and the control's modifier bits) and its Qt form.
#include <QTest>

#include "support/UiTest.h"
#include "uikit/HotKeyCodes.h"

// Checks the conversion between stored hot keys and Qt's keys and modifiers in both directions.
// Tables and loops go from the stored form to Qt and back, so the two directions cannot drift
// apart. Keys outside letters, digits and F1 to F24 become Qt::Key_unknown one way and 0 the
// other.
class HotKeyCodesTest : public QObject {
    Q_OBJECT

  private slots:
    void keys_data() {
        QTest::addColumn<int>("virtualKey");
        QTest::addColumn<int>("qtKey");
        QTest::newRow("M, the default") << 77 << int(Qt::Key_M);
        QTest::newRow("A") << 0x41 << int(Qt::Key_A);
        QTest::newRow("Z") << 0x5A << int(Qt::Key_Z);
        QTest::newRow("0") << 0x30 << int(Qt::Key_0);
        QTest::newRow("9") << 0x39 << int(Qt::Key_9);
        QTest::newRow("F1") << 0x70 << int(Qt::Key_F1);
        QTest::newRow("F24") << 0x87 << int(Qt::Key_F24);
        QTest::newRow("between digits and letters") << 0x40 << int(Qt::Key_unknown);
        QTest::newRow("after F24") << 0x88 << int(Qt::Key_unknown);
        QTest::newRow("space") << 0x20 << int(Qt::Key_unknown);
    }
    void keys() {
        QFETCH(int, virtualKey);
        QFETCH(int, qtKey);
        QCOMPARE(int(QtKeyFromVirtualKey(virtualKey)), qtKey);
        // Qt::Key_unknown stands for many codes, so it has no single code to return to.
        if (qtKey != Qt::Key_unknown)
            QCOMPARE(VirtualKeyFromQtKey(qtKey), virtualKey);
    }

    void lowerCaseLettersAndUnknownKeys() {
        QCOMPARE(VirtualKeyFromQtKey('m'), 77);
        QCOMPARE(VirtualKeyFromQtKey(Qt::Key_Space), 0);
        QCOMPARE(VirtualKeyFromQtKey(Qt::Key_F25), 0);
    }

    void modifiers() {
        QCOMPARE(QtModifiersFromHotKeyBits(6), Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(QtModifiersFromHotKeyBits(1 | 8), Qt::ShiftModifier | Qt::MetaModifier);
        QCOMPARE(QtModifiersFromHotKeyBits(0x30), Qt::KeyboardModifiers());
        // Runs through the 16 combinations of the four modifier bits, each of which must survive
        // the round trip.
        for (int32_t bits = 0; bits < 16; ++bits)
            QCOMPARE(HotKeyBitsFromQtModifiers(QtModifiersFromHotKeyBits(bits)), bits);
        QCOMPARE(HotKeyBitsFromQtModifiers(Qt::KeypadModifier), 0);
    }

    void storedPairUsesTheLowBytes() {
        // Both values carry a bit above the low byte: 0x100 + 77 is 333, whose low byte is 77
        // again.
        const QKeyCombination combination = HotKeyCombination(0x100 + 77, 0x100 + 6);
        QCOMPARE(combination.key(), Qt::Key_M);
        QCOMPARE(combination.keyboardModifiers(), Qt::ControlModifier | Qt::AltModifier);
    }
};

BRISKLYN_UI_TEST(HotKeyCodesTest);
#include "HotKeyCodesTest.moc"
