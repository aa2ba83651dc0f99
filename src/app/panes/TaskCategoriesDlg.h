#pragma once
// CTaskCategoriesDlg: the eight task categories as large icons, the only page of the task
// group bar docked at the main window's side. A click shows the category in the task list and
// marks it with its highlighted icon. CTaskGroupBar: the bar's content, the page with its page
// button below it.
// Thread safety: UI thread only.
#include <QPointer>
#include <QWidget>

#include "app/panes/MainWndDialog.h"

class CTaskListDlg;
class QListWidget;
class QToolButton;

class CTaskCategoriesDlg : public CMainWndDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 161;
    static constexpr int kIdCategoryList = 2043;
    static constexpr int kCategoryCount = 8;
    static constexpr int kIconSide = 48;

    explicit CTaskCategoriesDlg(QWidget* parent = nullptr);

    // The task list whose category this pane chooses (not owned; may go away).
    void SetTaskList(CTaskListDlg* list) { taskList_ = list; }

    // Gives the category its highlighted icon and the one highlighted before its own again.
    void SetCurrentIcon(int category);
    // The one way to change the shown category from outside the task list: the icon, the task
    // list's ShowCategory, the item scrolled into view.
    void SelectCategory(int category);
    int CurrentCategory() const { return currentCategory_; }
    // The image index item `category` shows now (category, or category + 8 when highlighted).
    int ItemImage(int category) const;
    QListWidget* List() const { return list_; }

  public slots:
    // The list takes the dialog background of the theme in use.
    void OnThemeChanged();

  protected:
    void buildUi() override;
    void OnInitDialog() override;

  private:
    void OnItemClicked(int index);

    int currentCategory_ = -1;
    QListWidget* list_ = nullptr;
    QList<QIcon> icons_;
    QList<int> images_;
    QPointer<CTaskListDlg> taskList_;
};

class CTaskGroupBar : public QWidget {
    Q_OBJECT

  public:
    explicit CTaskGroupBar(QWidget* parent = nullptr);
    CTaskCategoriesDlg* Categories() const { return categories_; }

  private:
    CTaskCategoriesDlg* categories_;
    QToolButton* pageButton_;
};
