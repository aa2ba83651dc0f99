#pragma once
// Every dialog, page and pane of the program, built for the interface-string coverage test:
// each entry makes the widget fully built (its controls created with their ids). Register one
// next to the dialog's own tests with BRISKLYN_UI_DIALOG(name, expression).
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

using UiDialogFactory = std::function<std::unique_ptr<QWidget>()>;
std::map<QString, UiDialogFactory>& UiDialogCatalog();

struct UiDialogRegistrar {
    UiDialogRegistrar(const char* name, UiDialogFactory factory) {
        UiDialogCatalog().emplace(QString::fromLatin1(name), std::move(factory));
    }
};

#define BRISKLYN_UI_DIALOG_CAT2(a, b) a##b
#define BRISKLYN_UI_DIALOG_CAT(a, b) BRISKLYN_UI_DIALOG_CAT2(a, b)
#define BRISKLYN_UI_DIALOG(name, expression)                                          \
    static const UiDialogRegistrar BRISKLYN_UI_DIALOG_CAT(dialogRegistrar, __LINE__)( \
        name, []() -> std::unique_ptr<QWidget> { return expression; })
