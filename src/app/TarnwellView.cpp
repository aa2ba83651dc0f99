#include "app/TarnwellView.h"

#include <QVBoxLayout>

CTarnwellView::CTarnwellView(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void CTarnwellView::OnInitialUpdate() {
    // The task-list pane (its grid of tasks) is made here and put in place with
    // SetTaskListPane.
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
