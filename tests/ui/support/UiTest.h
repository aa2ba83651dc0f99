#pragma once
// Shared pieces of the UI tests: registration of test classes (one per *Test.cpp, named like
// the file) and the screenshot harness.
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QWidget;

using UiTestFactory = std::function<std::unique_ptr<QObject>()>;
std::map<QString, UiTestFactory>& UiTestRegistry();

struct UiTestRegistrar {
    UiTestRegistrar(const char* name, UiTestFactory factory) {
        UiTestRegistry().emplace(QString::fromLatin1(name), std::move(factory));
    }
};

#define BRISKLYN_UI_TEST(Class) \
    static const UiTestRegistrar registrar##Class(#Class, [] { return std::make_unique<Class>(); })

// When BRISKLYN_UI_SCREENSHOTS names a folder, saves a PNG of the widget there as `name`.png
// (the widget is shown first so that its layout has run). Does nothing otherwise.
void SaveScreenshot(QWidget* widget, const QString& name);
