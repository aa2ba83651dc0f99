#pragma once
// The part of every dialog, page and pane that sets its caption and control texts from the
// interface strings of its template id. Thread safety: UI thread only.
#include <QList>
#include <QString>

class QWidget;

// A control of our own that takes its interface string itself (for example a grid, whose
// ";"-separated text names its columns) implements this.
class IUiTextTarget {
  public:
    virtual ~IUiTextTarget() = default;
    // Called only with a text that is not empty.
    virtual void ApplyUiText(const QString& text) = 0;
};

// Puts one interface string into a control by its kind: labels, buttons, group boxes and edits
// take the text; a combo box appends the ";"-separated pieces as items; a tree or table widget
// (a report list) takes them as column titles, a list widget as items; IUiTextTarget controls
// decide themselves; other kinds take nothing. An empty text changes nothing.
void ApplyUiTextToControl(QWidget* control, const QString& text);

class CTavoCustomImpl {
  public:
    // Marks `owner` as a dialog of its own (its controls are not visited by an outer dialog).
    CTavoCustomImpl(QWidget* owner, unsigned templateId);

    QWidget* Owner() const { return owner_; }
    unsigned TemplateId() const { return templateId_; }

    // Section "MID_" + template id: its text for the template id becomes the caption (when not
    // empty); every control of the dialog (not those of nested dialogs) gets the text of its id.
    void ApplyUiStrings();

  private:
    QWidget* owner_;
    unsigned templateId_;
};

// A control whose text the dialog sets itself (a value, a file name) carries this property set
// to true, so that ControlsMissingUiText does not ask the interface-string file for it.
inline constexpr char kNoUiTextProperty[] = "brisklynNoUiText";

// The ids of the dialog's labels, buttons, group boxes and IUiTextTarget controls that have no
// text in its section (and the template id itself when the dialog is a window without a
// caption there), in the order ApplyUiStrings visits them. Tests check every dialog with it.
QList<int> ControlsMissingUiText(CTavoCustomImpl& dialog);
