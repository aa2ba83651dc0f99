#pragma once
// Control ids on Qt widgets. Every control a dialog builds carries its control id as a dynamic
// property, so that the interface strings, the value binding, focus-on-error and the tests find
// it by id. A widget that carries a template id is a dialog (or page, or pane) of its own: walks
// over a dialog's controls do not enter it, because it applies its own texts.
// Thread safety: UI thread only.
#include <QWidget>
#include <functional>

inline constexpr char kControlIdProperty[] = "brisklynControlId";
inline constexpr char kTemplateIdProperty[] = "brisklynTemplateId";

void SetControlId(QWidget* control, int id);
bool HasControlId(const QWidget* control);
// The control id, or `missing` when the widget carries none.
int GetControlId(const QWidget* control, int missing = 0);

void SetTemplateId(QWidget* dialog, int id);
bool IsNestedDialog(const QWidget* widget);

// Calls `visit` for every widget below `dialog` that carries a control id, in creation order,
// depth first (controls inside group boxes, frames and layouts included), without entering a
// nested dialog, page or pane (a widget with a template id other than `dialog` itself).
void ForEachControl(QWidget* dialog, const std::function<void(QWidget*)>& visit);

// The first control with that id as ForEachControl meets them; null when there is none.
QWidget* FindControl(QWidget* dialog, int id);

// Creates a control of type T as a child of `parent`, tagged with `id`.
template <class T, class... Args>
T* MakeControl(QWidget* parent, int id, Args&&... args) {
    T* control = new T(std::forward<Args>(args)..., parent);
    SetControlId(control, id);
    return control;
}
