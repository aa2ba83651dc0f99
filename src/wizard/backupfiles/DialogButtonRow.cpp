/*
 * Makes both buttons under CTavoCustomDialog's own ids, so callers supply none, and appends the
 * row to the caller's layout; the leading stretch takes up the spare width.
 */
#include "wizard/backupfiles/DialogButtonRow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/TavoCustomDialog.h"

void AddOkCancelRow(CTavoCustomDialog* dialog, QVBoxLayout* layout) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = MakeControl<QPushButton>(dialog, CTavoCustomDialog::kIdOkButton);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(MakeControl<QPushButton>(dialog, CTavoCustomDialog::kIdCancelButton));
    layout->addLayout(buttons);
}
