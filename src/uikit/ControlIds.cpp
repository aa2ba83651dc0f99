/*
 * Tags widgets with ids held in dynamic properties and searches a widget tree by them.
 * ForEachControl and FindControl share one recursive walk, so they agree on the order and on where
 * a nested dialog begins. What counts as tagged is that the property exists, not its value, so id
 * 0 is a valid id.
 */
#include "uikit/ControlIds.h"

#include <QVariant>

void SetControlId(QWidget* control, int id) {
    control->setProperty(kControlIdProperty, id);
}

bool HasControlId(const QWidget* control) {
    return control->property(kControlIdProperty).isValid();
}

int GetControlId(const QWidget* control, int missing) {
    const QVariant id = control->property(kControlIdProperty);
    return id.isValid() ? id.toInt() : missing;
}

void SetTemplateId(QWidget* dialog, int id) {
    dialog->setProperty(kTemplateIdProperty, id);
}

bool IsNestedDialog(const QWidget* widget) {
    return widget->property(kTemplateIdProperty).isValid();
}

namespace {

// Returns false to stop the walk.
bool Walk(QWidget* parent, const std::function<bool(QWidget*)>& visit) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || IsNestedDialog(widget))
            continue;
        if (HasControlId(widget) && !visit(widget))
            return false;
        if (!Walk(widget, visit))
            return false;
    }
    return true;
}

}  // namespace

void ForEachControl(QWidget* dialog, const std::function<void(QWidget*)>& visit) {
    Walk(dialog, [&](QWidget* w) {
        visit(w);
        return true;
    });
}

QWidget* FindControl(QWidget* dialog, int id) {
    QWidget* found = nullptr;
    Walk(dialog, [&](QWidget* w) {
        if (GetControlId(w) != id)
            return true;
        found = w;
        return false;
    });
    return found;
}
