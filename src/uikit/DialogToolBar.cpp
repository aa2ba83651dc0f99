/*
 * Builds a toolbar inside a dialog, paints its gradient background and sends button clicks to that
 * dialog as command ids. CreateInDialog has to run before AddButton, since it loads the images,
 * sets the button size and stores the dialog that receives the commands. Each action carries its
 * command id as a property, by which Action finds it again.
 */
#include "uikit/DialogToolBar.h"

#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>

#include "uikit/ControlIds.h"
#include "uikit/TavoCustomDialog.h"

namespace {
constexpr char kCommandProperty[] = "brisklynCommandId";
constexpr int kStandardToolBarId = 0xE800;
}  // namespace

CTavoDialogToolBar::CTavoDialogToolBar(QWidget* parent) : QToolBar(parent) {}

bool CTavoDialogToolBar::CreateInDialog(CTavoCustomDialog* dialog, int padX, int padY,
                                        const QString& resource) {
    dialog_ = dialog;
    setParent(dialog);
    SetControlId(this, kStandardToolBarId);
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    const bool loaded = LoadBitmapImageList(images_, resource);
    const int side = images_.ImageSize();
    setIconSize(QSize(side, side));
    // With 16-pixel images, padX 8 and padY 6, buttons are 24 x 22 and the bar is 28 high.
    buttonSize_ = QSize(padX + side, padY + side);
    setContentsMargins(0, 0, 0, 0);
    setGeometry(0, 0, dialog->width(), side + 2 * padY);
    setFixedHeight(side + 2 * padY);
    // setParent leaves a widget hidden, so it has to be shown explicitly.
    show();
    return loaded;
}

QAction* CTavoDialogToolBar::AddButton(int commandId, int imageIndex, const QString& text) {
    QAction* action = addAction(QIcon(images_.Image(imageIndex)), text);
    action->setToolTip(text);
    action->setProperty(kCommandProperty, commandId);
    // The toolbar creates the button for the action itself, so its size can only be set
    // afterwards.
    if (QWidget* button = widgetForAction(action))
        button->setFixedSize(buttonSize_);
    connect(action, &QAction::triggered, this, [this, commandId] {
        if (dialog_)
            dialog_->SendCommand(commandId);
    });
    return action;
}

QAction* CTavoDialogToolBar::Action(int commandId) const {
    for (QAction* action : actions()) {
        // A missing property also converts to 0, so without the validity test an untagged action
        // would match command 0.
        if (action->property(kCommandProperty).toInt() == commandId &&
            action->property(kCommandProperty).isValid()) {
            return action;
        }
    }
    return nullptr;
}

void CTavoDialogToolBar::paintEvent(QPaintEvent*) {
    // Four colours, split at 45 %: light above, the bar colours below.
    QPainter painter(this);
    const QPalette& pal = palette();
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0.0, pal.color(QPalette::Light));
    gradient.setColorAt(0.45, pal.color(QPalette::Midlight));
    // This stop lies just behind the previous one, which gives a hard edge instead of a blend, at
    // 12.6 pixels in a bar 28 high.
    gradient.setColorAt(0.45001, pal.color(QPalette::Button));
    gradient.setColorAt(1.0, pal.color(QPalette::Button).darker(108));
    painter.fillRect(rect(), gradient);
}
