/*
 * Keeps number fields at or below their maximum and lets arrow buttons step them. Each text change
 * runs OnEnChange, which trims the text and sets it again; Step writes with setText too, so a
 * stepped value passes the same trimming. Edit and arrows point at each other, and SetBuddy sets
 * both pointers.
 */
#include "uikit/NumberEdits.h"

#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

uint32_t ReadUnsignedDecimal(const QString& text) {
    uint64_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c.unicode() - u'0');
        // Stopping here keeps the 64-bit value from overflowing on long digit strings.
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return uint32_t(value);
}

CTavoLimitNumberEdit::CTavoLimitNumberEdit(QWidget* parent) : QLineEdit(parent) {
    // Only digits, typed or pasted.
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    connect(this, &QLineEdit::textChanged, this, &CTavoLimitNumberEdit::OnEnChange);
}

void CTavoLimitNumberEdit::OnEnChange() {
    // The last character goes (not necessarily the one just typed) until the value fits; the
    // comparison is unsigned, as the number is read.
    QString value = text();
    bool changed = false;
    // With a maximum of 65535, "70000" is cut once to "7000". The setText below re-enters this
    // method through textChanged, which then finds nothing to cut.
    while (!value.isEmpty() && ReadUnsignedDecimal(value) > uint32_t(maximum_)) {
        value.chop(1);
        changed = true;
    }
    if (changed)
        setText(value);  // the caret ends after the last character
}

void CTavoLimitNumberEdit::SetSpinRange() {
    if (upDown_)
        upDown_->SetRange(minimum_, maximum_);
}

CTavoPortEdit::CTavoPortEdit(QWidget* parent) : CTavoLimitNumberEdit(parent) {
    SetLimits(1, 65535);
}

CTavoUpDown::CTavoUpDown(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int direction : {1, -1}) {
        auto* arrow = new QToolButton(this);
        arrow->setArrowType(direction > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setAutoRepeat(true);
        arrow->setFixedSize(16, 11);
        arrow->setFocusPolicy(Qt::NoFocus);
        connect(arrow, &QToolButton::clicked, this, [this, direction] { Step(direction); });
        layout->addWidget(arrow);
    }
}

void CTavoUpDown::SetBuddy(CTavoLimitNumberEdit* edit) {
    if (buddy_)
        buddy_->upDown_ = nullptr;
    buddy_ = edit;
    if (edit)
        edit->upDown_ = this;
}

void CTavoUpDown::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

void CTavoUpDown::Step(int steps) {
    if (!buddy_ || !buddy_->isEnabled())
        return;
    // An empty edit counts as the minimum, so with 1 to 65535 the up arrow gives 2 and the down
    // arrow 1.
    const int64_t current =
        buddy_->text().isEmpty() ? minimum_ : ReadUnsignedDecimal(buddy_->text());
    // clamp needs low <= high, so a range given in reverse is put in order.
    const int64_t low = std::min(minimum_, maximum_);
    const int64_t high = std::max(minimum_, maximum_);
    const int64_t next = std::clamp<int64_t>(current + steps, low, high);
    buddy_->setText(QString::number(next));
}
