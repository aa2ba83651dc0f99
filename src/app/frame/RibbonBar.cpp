/*
 * Builds a tabbed ribbon from Qt widgets whose buttons and check boxes mirror QActions: text,
 * enabled state and checks are changed on the action, and the widgets follow. CRibbonBar keeps one
 * tab and one page per category at the same index; a change of tab switches the page and then
 * emits activeCategoryChanged. A page is a CRibbonCategory with a row of CRibbonPanel groups,
 * which fill from left to right in the order of the calls. Several layouts hold a stretch item,
 * and whether new widgets go before or after it decides which end they gather at.
 */
#include "app/frame/RibbonBar.h"

#include <QAction>
#include <QActionEvent>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>

namespace {

constexpr int kSmallPerColumn = 3;
constexpr int kLargeIconSide = 32;
constexpr int kSmallIconSide = 16;
constexpr int kPanelHeight = 100;

// A tool button whose text is its action's one-line text (tool buttons show an action's icon
// text, which the large buttons break into two lines).
class COneLineButton : public QToolButton {
  public:
    using QToolButton::QToolButton;

    // Setting the default action gives a tool button the icon text, so the plain text has to be
    // set after it.
    void SetAction(QAction* action) {
        setDefaultAction(action);
        setText(action->text());
    }

  protected:
    void actionEvent(QActionEvent* event) override {
        // When the action changes, the base class takes over its data again, icon text included,
        // so the plain text is put back afterwards. The default action can be null here, for
        // example once that action has been removed.
        QToolButton::actionEvent(event);
        if (defaultAction() != nullptr)
            setText(defaultAction()->text());
    }
};

// A tool button of the ribbon for the action: `oneLine` shows the action's text rather than its
// icon text.
QToolButton* MakeToolButton(QWidget* parent, QAction* action, Qt::ToolButtonStyle style,
                            int iconSide, bool oneLine) {
    QToolButton* button = nullptr;
    if (oneLine) {
        auto* plain = new COneLineButton(parent);
        plain->SetAction(action);
        button = plain;
    } else {
        button = new QToolButton(parent);
        button->setDefaultAction(action);
    }
    button->setToolButtonStyle(style);
    button->setIconSize(QSize(iconSide, iconSide));
    button->setAutoRaise(true);
    return button;
}

// Keeps a check box in step with its checkable action, both ways.
void FollowAction(QCheckBox* box, QAction* action) {
    // Copies the whole visible state at once, so one function serves the first fill, later changes
    // of the action and the correction after a click.
    auto follow = [box, action] {
        box->setText(action->text());
        box->setToolTip(action->toolTip());
        box->setStatusTip(action->statusTip());
        box->setEnabled(action->isEnabled());
        box->setChecked(action->isChecked());
    };
    follow();
    QObject::connect(action, &QAction::changed, box, follow);
    QObject::connect(action, &QAction::toggled, box, follow);
    // A click has already flipped the box by itself. The action is triggered and the box then set
    // from it again, so it shows the action's state even if the action did not change. clicked is
    // not emitted by setChecked, so follow cannot start a loop.
    QObject::connect(box, &QCheckBox::clicked, action, [action, follow] {
        action->trigger();
        follow();
    });
}

QFrame* VerticalLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

QString TwoLineText(const QString& text) {
    // Finds the blank closest to the middle. The comparison is strict, so of two equally close
    // blanks the first wins: "Export all tasks" has 16 characters and blanks at 6 and 10, both 2
    // away from 8, and becomes "Export" over "all tasks".
    const qsizetype middle = text.size() / 2;
    qsizetype best = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u' ' && (best < 0 || std::abs(i - middle) < std::abs(best - middle)))
            best = i;
    }
    if (best < 0)
        return text;
    QString lines = text;
    // The blank is replaced, not kept beside the line break, so the length stays the same.
    lines[best] = u'\n';
    return lines;
}

QKeySequence KeyTipShortcut(const QString& keyTip) {
    // Without this check an empty key tip would still yield a sequence text of "Alt+". Callers
    // test the returned sequence with isEmpty and then create no shortcut. A key tip of " h "
    // gives Alt+H.
    if (keyTip.trimmed().isEmpty())
        return {};
    return QKeySequence(QStringLiteral("Alt+") + keyTip.trimmed().toUpper());
}

CRibbonPanel::CRibbonPanel(const QString& name, QWidget* parent)
    : QFrame(parent), name_(name), items_(new QHBoxLayout) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 1);
    layout->setSpacing(1);
    items_->setSpacing(2);
    items_->setContentsMargins(0, 0, 0, 0);
    // The stretch factor gives the items all spare height, which keeps the caption at the bottom
    // edge. Adding the layout also hands over ownership of items_, which was created without a
    // parent.
    layout->addLayout(items_, 1);
    auto* caption = new QLabel(name, this);
    caption->setAlignment(Qt::AlignCenter);
    caption->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(caption);
    // The same fixed height for every panel keeps the captions of a category on one line, however
    // few items a panel has.
    setFixedHeight(kPanelHeight);
}

QToolButton* CRibbonPanel::AddLargeButton(QAction* action) {
    // Ends the current column of small items, even one that is not full. Otherwise a small item
    // added next would land in the column to the left of this large button.
    column_ = nullptr;
    QToolButton* button =
        MakeToolButton(this, action, Qt::ToolButtonTextUnderIcon, kLargeIconSide, false);
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    items_->addWidget(button);
    return button;
}

QVBoxLayout* CRibbonPanel::SmallColumn() {
    // Opens a new column for the first small item, after a large button and when the current one
    // is full. With four small items in a row the count goes 1, 2, 3, and the fourth finds 3,
    // starts a new column and sets it back to 1.
    if (column_ == nullptr || inColumn_ == kSmallPerColumn) {
        column_ = new QVBoxLayout;
        column_->setSpacing(0);
        column_->setContentsMargins(0, 0, 0, 0);
        items_->addLayout(column_);
        inColumn_ = 0;
    }
    // Counts the item before the caller has added it, so each call must be followed by adding
    // exactly one widget to the returned column.
    ++inColumn_;
    return column_;
}

QToolButton* CRibbonPanel::AddSmallButton(QAction* action) {
    QToolButton* button =
        MakeToolButton(this, action, Qt::ToolButtonTextBesideIcon, kSmallIconSide, true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    SmallColumn()->addWidget(button);
    return button;
}

QCheckBox* CRibbonPanel::AddCheckBox(QAction* action) {
    auto* box = new QCheckBox(this);
    FollowAction(box, action);
    SmallColumn()->addWidget(box);
    return box;
}

void CRibbonPanel::AddSmallWidget(QWidget* widget) {
    // The panel becomes the parent and so the owner of the widget.
    widget->setParent(this);
    SmallColumn()->addWidget(widget);
}

// Qt::Popup makes the panel a window of its own despite its parent, and a click outside closes it.
CRibbonMainPanel::CRibbonMainPanel(QWidget* parent)
    : QFrame(parent, Qt::Popup),
      commands_(new QVBoxLayout),
      recentLabel_(new QLabel(this)),
      recentList_(new QWidget(this)),
      bottom_(new QHBoxLayout) {
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* columns = new QHBoxLayout;
    commands_->setSpacing(1);
    // This stretch stays the last item of the column. Commands and separators are inserted before
    // it, at count() - 1, and are thereby pushed to the top.
    commands_->addStretch(1);
    columns->addLayout(commands_);
    columns->addWidget(VerticalLine(this));
    auto* recent = new QVBoxLayout;
    QFont bold = recentLabel_->font();
    bold.setBold(true);
    recentLabel_->setFont(bold);
    recent->addWidget(recentLabel_);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    recent->addWidget(line);
    recent->addWidget(recentList_, 1);
    columns->addLayout(recent, 1);
    layout->addLayout(columns, 1);
    // The stretch comes first here and buttons are added after it, so the bottom row is aligned to
    // the right.
    bottom_->addStretch(1);
    layout->addLayout(bottom_);
}

QToolButton* CRibbonMainPanel::AddMainButton(QAction* action, QMenu* items) {
    QToolButton* button =
        MakeToolButton(this, action, Qt::ToolButtonTextBesideIcon, kLargeIconSide, true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (items != nullptr) {
        // setMenu does not take ownership, so the menu must be kept alive elsewhere. With
        // MenuButtonPopup the arrow opens the menu while the rest of the button triggers the
        // action.
        button->setMenu(items);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        // Choosing an entry of the menu closes the panel, just as the button's own action does.
        connect(items, &QMenu::triggered, this, &QWidget::hide);
    }
    connect(button, &QToolButton::triggered, this, &QWidget::hide);
    commands_->insertWidget(commands_->count() - 1, button);
    return button;
}

void CRibbonMainPanel::AddSeparator() {
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    commands_->insertWidget(commands_->count() - 1, line);
}

void CRibbonMainPanel::SetRecentFiles(const QString& label, int width) {
    recentLabel_->setText(label);
    recentList_->setMinimumWidth(width);
}

QToolButton* CRibbonMainPanel::AddBottomButton(QAction* action) {
    QToolButton* button =
        MakeToolButton(this, action, Qt::ToolButtonTextBesideIcon, kSmallIconSide, true);
    button->setAutoRaise(false);
    connect(button, &QToolButton::triggered, this, &QWidget::hide);
    bottom_->addWidget(button);
    return button;
}

CRibbonCategory::CRibbonCategory(const QString& name, QWidget* parent)
    : QWidget(parent), name_(name), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(2, 2, 2, 2);
    row_->setSpacing(2);
    row_->addStretch(1);
}

CRibbonPanel* CRibbonCategory::AddPanel(const QString& name) {
    auto* panel = new CRibbonPanel(name, this);
    // Panels go before the stretch, each followed by a line.
    const int at = row_->count() - 1;
    // With one panel present the row holds panel, line and stretch, so count() is 3: the next
    // panel goes to index 2 and its line to 3, with the stretch still last.
    row_->insertWidget(at, panel);
    row_->insertWidget(at + 1, VerticalLine(this));
    panels_.append(panel);
    return panel;
}

CRibbonBar::CRibbonBar(QWidget* parent)
    : QWidget(parent),
      applicationButton_(new QToolButton(this)),
      quickAccessRow_(new QHBoxLayout),
      tabRow_(new QHBoxLayout),
      tabs_(new QTabBar(this)),
      pages_(new QStackedWidget(this)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);

    applicationButton_->setFixedSize(kApplicationButtonSide, kApplicationButtonSide);
    applicationButton_->setIconSize(QSize(kApplicationButtonSide - 9, kApplicationButtonSide - 9));
    applicationButton_->setAutoRaise(true);
    connect(applicationButton_, &QToolButton::clicked, this, &CRibbonBar::ShowApplicationPanel);
    // The button spans the quick-access row and the tab row in column 0; the pages fill the row
    // below across both columns.
    grid->addWidget(applicationButton_, 0, 0, 2, 1, Qt::AlignTop);

    quickAccessRow_->setSpacing(0);
    quickAccessRow_->addStretch(1);
    grid->addLayout(quickAccessRow_, 0, 1);

    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabRow_->setSpacing(2);
    tabRow_->addWidget(tabs_, 0, Qt::AlignBottom);
    tabRow_->addStretch(1);
    grid->addLayout(tabRow_, 1, 1);

    pages_->setFrameShape(QFrame::StyledPanel);
    pages_->setAutoFillBackground(true);
    pages_->setBackgroundRole(QPalette::Base);
    grid->addWidget(pages_, 2, 0, 1, 2);

    // The tab bar is the one source of the active category. Clicks, shortcuts and
    // SetActiveCategory all pass through this signal, which keeps page and tab together.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        pages_->setCurrentIndex(index);
        emit activeCategoryChanged(index);
    });
}

void CRibbonBar::SetApplicationButton(const QIcon& image, const QString& toolTip,
                                      const QString& keyTip, QWidget* panel) {
    applicationButton_->setIcon(image);
    applicationButton_->setToolTip(toolTip);
    // Only the pointer is kept and the parent is left as it is, so the panel must stay alive while
    // the button or its shortcut can be used.
    applicationPanel_ = panel;
    const QKeySequence shortcut = KeyTipShortcut(keyTip);
    if (!shortcut.isEmpty()) {
        auto* key = new QShortcut(shortcut, this);
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, &CRibbonBar::ShowApplicationPanel);
    }
}

void CRibbonBar::ShowApplicationPanel() {
    if (applicationPanel_ == nullptr)
        return;
    // The size is fitted to the contents on each opening, before the panel is shown. A popup
    // window is placed in screen coordinates, hence mapToGlobal on the button's lower left corner.
    applicationPanel_->adjustSize();
    applicationPanel_->move(
        applicationButton_->mapToGlobal(QPoint(0, applicationButton_->height())));
    applicationPanel_->show();
    applicationPanel_->raise();
}

CRibbonCategory* CRibbonBar::AddCategory(const QString& name, const QString& keyTip) {
    auto* category = new CRibbonCategory(name, pages_);
    // The index is taken before the append, so the third category gets 2. The shortcut captures
    // it, which relies on categories being only appended and tabs keeping their order.
    const int index = int(categories_.size());
    categories_.append(category);
    // The page has to be there before its tab: adding the first tab makes it current and emits
    // currentChanged(0) at once, which selects page 0 and reaches listeners before this method
    // returns.
    pages_->addWidget(category);
    tabs_->addTab(name);
    const QKeySequence shortcut = KeyTipShortcut(keyTip);
    if (!shortcut.isEmpty()) {
        auto* key = new QShortcut(shortcut, this);
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, [this, index] { SetActiveCategory(index); });
        tabs_->setTabToolTip(index, shortcut.toString(QKeySequence::NativeText));
    }
    return category;
}

CRibbonCategory* CRibbonBar::Category(int index) const {
    // An index out of range gives null, which callers have to expect.
    return index >= 0 && index < categories_.size() ? categories_[index] : nullptr;
}

void CRibbonBar::SetActiveCategory(int index) {
    if (index >= 0 && index < categories_.size())
        tabs_->setCurrentIndex(index);
}

int CRibbonBar::ActiveCategory() const {
    // This is -1 while there are no categories.
    return tabs_->currentIndex();
}

QToolButton* CRibbonBar::AddQuickAccessAction(QAction* action) {
    QToolButton* button =
        MakeToolButton(this, action, Qt::ToolButtonIconOnly, kSmallIconSide, false);
    // Inserted before the trailing stretch, so the buttons line up from the left in the same order
    // as quickAccess_.
    quickAccessRow_->insertWidget(quickAccessRow_->count() - 1, button);
    quickAccess_.append(action);
    return button;
}

void CRibbonBar::AddTabRowButton(QToolButton* button) {
    button->setParent(this);
    button->setAutoRaise(true);
    // Added after the stretch, which pushes the button to the right end; further buttons follow to
    // its right.
    tabRow_->addWidget(button, 0, Qt::AlignBottom);
}
