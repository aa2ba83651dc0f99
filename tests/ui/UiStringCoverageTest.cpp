// The interface-string file that the build makes holds a text for every control the program's
// dialogs, pages and panes ask for, and for the named groups the main window reads.
#include <QTest>
#include <cstdlib>

#include "datafiles/DataFilePassword.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "uikit/CustomImpl.h"
#include "uikit/UiStringTable.h"

// Loads the built string file once into the global g_UiStringTable, which the lookups in the tests
// then read, and empties it at the end. One test reads a ribbon section by name; the other creates
// each dialog of the catalog and asks its parts which controls have no text. If loading fails, Qt
// Test skips the tests, so an empty table is not reported as many missing texts.
class UiStringCoverageTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        std::string password;
        QCOMPARE(ResolveDataFilePassword(std::getenv(kDataPasswordVariable), BRISKLYN_CONFIG_FILE,
                                         password),
                 0);
        g_UiStringTable.Clear();
        QCOMPARE(
            LoadUiStringFile(QStringLiteral(BRISKLYN_UI_STRING_FILE), password, g_UiStringTable),
            0);
    }
    void cleanupTestCase() { g_UiStringTable.Clear(); }

    void taskTypeNamesOfTheRibbon() {
        CUiStringSection ribbon;
        FindUiStringSection(QStringLiteral("RibbonBar"), ribbon);
        // Covers ids 40190 to 40196. Each text must hold exactly one line feed with something on
        // both sides.
        for (unsigned type = 0; type < 7; ++type) {
            const QStringList parts = ribbon.GetText(40190 + type).split(u'\n');
            QVERIFY2(parts.size() == 2 && !parts[0].isEmpty() && !parts[1].isEmpty(),
                     qPrintable(QString::number(40190 + type)));
        }
    }

    void everyDialogControlHasText() {
        for (const auto& [name, make] : UiDialogCatalog()) {
            std::unique_ptr<QWidget> dialog = make();
            // findChildren returns descendants only, so the dialog itself is added by hand.
            QList<QWidget*> parts{dialog.get()};
            parts += dialog->findChildren<QWidget*>();
            for (QWidget* part : parts) {
                auto* impl = dynamic_cast<CTavoCustomImpl*>(part);
                if (!impl)
                    continue;
                // Ids are gathered first, so one failure names all that this part lacks.
                QStringList missing;
                for (int id : ControlsMissingUiText(*impl))
                    missing << QString::number(id);
                QVERIFY2(missing.isEmpty(),
                         qPrintable(QStringLiteral("%1 (MID_%2) lacks texts for %3")
                                        .arg(name)
                                        .arg(impl->TemplateId())
                                        .arg(missing.join(u' '))));
            }
        }
    }
};

BRISKLYN_UI_TEST(UiStringCoverageTest);
#include "UiStringCoverageTest.moc"
