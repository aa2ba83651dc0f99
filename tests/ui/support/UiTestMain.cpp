// Runs the UI test classes: all of them, or the one named by the first argument (the rest of
// the arguments go to QTest, e.g. a test function's name).
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <cstdio>

#include "support/UiTest.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    QString only;
    if (args.size() > 1 && !args[1].startsWith(u'-')) {
        only = args[1];
        args.removeAt(1);
    }
    int failed = 0;
    bool ran = false;
    for (const auto& [name, factory] : UiTestRegistry()) {
        if (!only.isEmpty() && name != only)
            continue;
        ran = true;
        std::unique_ptr<QObject> test = factory();
        failed += QTest::qExec(test.get(), args);
    }
    if (!ran) {
        std::fprintf(stderr, "no UI test class named %s\n", qPrintable(only));
        return 2;
    }
    return failed == 0 ? 0 : 1;
}
