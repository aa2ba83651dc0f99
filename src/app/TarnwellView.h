#pragma once
// CTarnwellView: the main window's central widget. Its only content is the task-list pane,
// which it keeps sized to itself; until a pane is set it shows an empty area.
// Thread safety: UI thread only.
#include <QWidget>

class QVBoxLayout;

class CTarnwellView : public QWidget {
    Q_OBJECT

  public:
    explicit CTarnwellView(QWidget* parent = nullptr);

    // Called once the frame exists: the task-list pane is created here.
    void OnInitialUpdate();

    // Puts the task-list pane in place (the view owns it from now on); an earlier pane goes.
    void SetTaskListPane(QWidget* pane);
    QWidget* TaskListPane() const { return pane_; }

  private:
    QVBoxLayout* layout_;
    QWidget* pane_ = nullptr;
};
