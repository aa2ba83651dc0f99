#pragma once
// The ribbon of the main window: a row of category tabs with the application button at its
// left, the quick-access buttons above the tabs and a button at the right end of the tab row;
// below, the panels of the active category, each a group of tool buttons (large ones, and
// small ones stacked three high) with its name underneath. Every button shows a command
// action of the frame; the key tips are Alt shortcuts (a category's selects it).
// Thread safety: UI thread only.
#include <QFrame>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QWidget>

class QAction;
class QBoxLayout;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

// One panel of a category.
class CRibbonPanel : public QFrame {
    Q_OBJECT

  public:
    CRibbonPanel(const QString& name, QWidget* parent);

    // A large button (32 x 32 image, text below) for the action.
    QToolButton* AddLargeButton(QAction* action);
    // A small button (16 x 16 image, text beside), stacked three to a column.
    QToolButton* AddSmallButton(QAction* action);
    // A check box that shows and triggers a checkable action, stacked as a small button.
    QCheckBox* AddCheckBox(QAction* action);
    // Any other element (an edit box, a label, a list), stacked as a small button.
    void AddSmallWidget(QWidget* widget);

    QString Name() const { return name_; }

  private:
    QVBoxLayout* SmallColumn();

    QString name_;
    QHBoxLayout* items_;
    QVBoxLayout* column_ = nullptr;
    int inColumn_ = 0;
};

// The panel of the application button (the application menu "Main"): its commands in a column
// on the left, the recent-files list (always empty: the program keeps none) on the right and
// a row of buttons at the bottom. It closes when one of its commands is chosen.
class CRibbonMainPanel : public QFrame {
    Q_OBJECT

  public:
    explicit CRibbonMainPanel(QWidget* parent);

    // A command of the left column (large image, text beside); `items` (may be null) opens
    // from its arrow.
    QToolButton* AddMainButton(QAction* action, QMenu* items = nullptr);
    void AddSeparator();
    // The recent-files list's label and width.
    void SetRecentFiles(const QString& label, int width);
    // A button of the bottom row.
    QToolButton* AddBottomButton(QAction* action);

  private:
    QVBoxLayout* commands_;
    QLabel* recentLabel_;
    QWidget* recentList_;
    QHBoxLayout* bottom_;
};

// One category: a row of panels.
class CRibbonCategory : public QWidget {
    Q_OBJECT

  public:
    CRibbonCategory(const QString& name, QWidget* parent);
    CRibbonPanel* AddPanel(const QString& name);
    QString Name() const { return name_; }
    const QList<CRibbonPanel*>& Panels() const { return panels_; }

  private:
    QString name_;
    QHBoxLayout* row_;
    QList<CRibbonPanel*> panels_;
};

class CRibbonBar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kApplicationButtonSide = 45;

    explicit CRibbonBar(QWidget* parent = nullptr);

    // The application button: its image, tool tip and key tip (Alt shortcut), and the panel
    // it opens below itself.
    void SetApplicationButton(const QIcon& image, const QString& toolTip, const QString& keyTip,
                              QWidget* panel);
    QToolButton* ApplicationButton() const { return applicationButton_; }
    // Opens the application button's panel.
    void ShowApplicationPanel();

    // A new category at the end of the tab row; its key tip (Alt shortcut) selects it.
    CRibbonCategory* AddCategory(const QString& name, const QString& keyTip);
    int CategoryCount() const { return int(categories_.size()); }
    CRibbonCategory* Category(int index) const;
    void SetActiveCategory(int index);
    int ActiveCategory() const;

    // A small button of the quick-access bar.
    QToolButton* AddQuickAccessAction(QAction* action);
    const QList<QAction*>& QuickAccessActions() const { return quickAccess_; }
    // A button at the right end of the tab row.
    void AddTabRowButton(QToolButton* button);

    QTabBar* Tabs() const { return tabs_; }

  signals:
    void activeCategoryChanged(int index);

  private:
    QToolButton* applicationButton_;
    QWidget* applicationPanel_ = nullptr;
    QHBoxLayout* quickAccessRow_;
    QHBoxLayout* tabRow_;
    QTabBar* tabs_;
    QStackedWidget* pages_;
    QList<CRibbonCategory*> categories_;
    QList<QAction*> quickAccess_;
};

// The text of a large button: broken into two lines at the blank nearest its middle (a text
// without one stays on one line). Large buttons show their action's icon text.
QString TwoLineText(const QString& text);

// The key tip of an element as the Alt shortcut of its action or widget; empty for none.
QKeySequence KeyTipShortcut(const QString& keyTip);
