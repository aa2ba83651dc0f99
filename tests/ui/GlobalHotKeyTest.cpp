// The global hot key's X11 side: the stored key and modifier bits as the key symbol and
// modifier mask that are grabbed. Without an X11 connection registering fails quietly.
#include <QTest>

#include "app/frame/GlobalHotKey.h"
#include "support/UiTest.h"

class GlobalHotKeyTest : public QObject {
    Q_OBJECT

  private slots:
    void storedKeyAsX11_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("bits");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<int>("mask");
        // Masks: Shift 1, Control 4, Alt (Mod1) 8, Super (Mod4) 64.
        QTest::newRow("the default Ctrl+Alt+M") << 77 << 6 << 0x6dU << 12;
        QTest::newRow("Shift+A") << 0x41 << 1 << 0x61U << 1;
        QTest::newRow("Super+9") << 0x39 << 8 << 0x39U << 64;
        QTest::newRow("every modifier and F1") << 0x70 << 15 << 0xffbeU << 77;
        QTest::newRow("F24") << 0x87 << 2 << 0xffd5U << 4;
        QTest::newRow("bits beyond the four are ignored") << 0x5A << 0x12 << 0x7aU << 4;
        QTest::newRow("a key outside the table") << 0x20 << 6 << 0U << 12;
    }
    void storedKeyAsX11() {
        QFETCH(int, key);
        QFETCH(int, bits);
        QFETCH(uint, keysym);
        QFETCH(int, mask);
        QCOMPARE(X11KeySymFromVirtualKey(key), keysym);
        QCOMPARE(int(X11ModifiersFromHotKeyBits(bits)), mask);
    }

    void withoutX11RegisteringFailsQuietly() {
        CGlobalHotKey hotKey;
        QVERIFY(!hotKey.Register(77, 6));
        QVERIFY(!hotKey.IsRegistered());
        hotKey.Unregister();
    }
};

BRISKLYN_UI_TEST(GlobalHotKeyTest);
#include "GlobalHotKeyTest.moc"
