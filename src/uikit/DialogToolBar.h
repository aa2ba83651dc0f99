#pragma once
// A toolbar that lives inside a dialog: its buttons send their command ids to the dialog (not
// to the main window), their images come from one strip, and its background is a gradient in
// the bar colours. Thread safety: UI thread only.
#include <QToolBar>

#include "uikit/UiHelpers.h"

class CTavoCustomDialog;

class CTavoDialogToolBar : public QToolBar {
    Q_OBJECT

  public:
    explicit CTavoDialogToolBar(QWidget* parent = nullptr);

    // Makes the toolbar a child of the dialog, owned by it: the strip `resource` gives the
    // images (their side g is the strip's height), buttons are (padX + g) x (padY + g), the bar
    // is as wide as the dialog and g + 2 * padY high. False when the strip cannot be loaded
    // (the toolbar is still created, without images).
    bool CreateInDialog(CTavoCustomDialog* dialog, int padX, int padY, const QString& resource);

    // Adds a button for the command with the image at that index of the strip and the text as
    // its tool tip; its clicks reach the dialog's SendCommand(commandId). Returns its action.
    QAction* AddButton(int commandId, int imageIndex, const QString& text);
    // The action of a command's button; null when there is none.
    QAction* Action(int commandId) const;
    int ImageSide() const { return images_.ImageSize(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    CTavoCustomDialog* dialog_ = nullptr;
    CImageList images_;
    QSize buttonSize_;
};
