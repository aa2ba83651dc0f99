#include "app/TarnwellView.h"

#include <QVBoxLayout>

#include "app/panes/TaskListDlg.h"

CTarnwellView::CTarnwellView(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void CTarnwellView::OnInitialUpdate(CTaskHost& host, std::function<QAction*(int)> actionOf) {
    SetTaskListPane(new CTaskListDlg(host, std::move(actionOf)));
}

void CTarnwellView::SetTaskListPane(QWidget* pane) {
    if (pane_ != nullptr)
        pane_->deleteLater();
    pane_ = pane;
    if (pane_ != nullptr) {
        pane_->setParent(this);
        layout_->addWidget(pane_);
        pane_->show();
    }
}

CTaskListDlg* CTarnwellView::TaskList() const {
    return qobject_cast<CTaskListDlg*>(pane_);
}

void CTarnwellView::OnUpdateCommandUI(CCmdUIList& commands) {
    if (CTaskListDlg* list = TaskList())
        list->OnUpdateCommandUI(commands);
}
