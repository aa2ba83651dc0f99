#pragma once
// What a wizard page needs of the sheet that holds it. Both the task wizard and the edit sheet
// implement it, so a page reaches the task record and the sheet's kind the same way in either.
// Thread safety: UI thread only.
#include <QString>

#include "model/TaskRecord.h"

class QWidget;

class ITaskRecordSheet {
  public:
    virtual ~ITaskRecordSheet() = default;
    // The task being built or edited; lives as long as the sheet.
    virtual CTaskRecord& SheetTaskRecord() = 0;
    // True in the edit sheet, false in the wizard.
    virtual bool IsEditSheet() const = 0;
    // The display name of the task type (the wizard's title).
    virtual QString TaskTypeTitle() const = 0;
    // The sheet's window: the parent of its pages.
    virtual QWidget* SheetWindow() = 0;

    // 1 once the recovery page's Refresh has rebuilt the database list from the files as they
    // stand; the add-backup-files page reads and clears it when it is shown next. Kept per
    // sheet, so that two sheets never see each other's refresh.
    int m_RecoveryListRefreshed = 0;
};
