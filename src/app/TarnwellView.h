#pragma once
// CTarnwellView: the main window's central widget. Its only content is the task-list pane,
// which it keeps sized to itself; until a pane is set it shows an empty area. The frame's
// command-state pass reaches the task list through it.
// Thread safety: UI thread only.
#include <QWidget>
#include <functional>

#include "app/frame/CommandUi.h"

class CTaskHost;
class CTaskListDlg;
class QAction;
class QVBoxLayout;

class CTarnwellView : public QWidget {
    Q_OBJECT

  public:
    explicit CTarnwellView(QWidget* parent = nullptr);

    // Called once the frame exists: creates the task-list pane on `host`'s list; `actionOf`
    // gives the frame's command actions.
    void OnInitialUpdate(CTaskHost& host, std::function<QAction*(int)> actionOf);

    // Puts the task-list pane in place (the view owns it from now on); an earlier pane goes.
    void SetTaskListPane(QWidget* pane);
    QWidget* TaskListPane() const { return pane_; }
    // The pane as the task list; null when there is none.
    CTaskListDlg* TaskList() const;

    // Passes the command-state pass to the task list.
    void OnUpdateCommandUI(CCmdUIList& commands);

  private:
    QVBoxLayout* layout_;
    QWidget* pane_ = nullptr;
};
