/*
 * Maps kind and backup type codes to the matching member list or display text, with a fallback for
 * unknown codes.
 */
#include "model/SelectionRecords.h"

// The pointer leads into this item, so it is valid only while the item lives.
CDatabaseObjectList* CDatabaseItem::ListOfKind(int32_t kind) {
    switch (kind) {
        case kObjectTable:
            return &arrTableList;
        case kObjectView:
            return &arrViewList;
        case kObjectTrigger:
            return &arrTriggerList;
        case kObjectProcedure:
            return &arrStoredProcedures;
        case kObjectFunction:
            return &arrFunctions;
        case kObjectEvent:
            return &arrEvents;
        default:
            return nullptr;
    }
}

const CDatabaseObjectList* CDatabaseItem::ListOfKind(int32_t kind) const {
    // The cast is sound because the other overload only takes addresses, and the result is const
    // again.
    return const_cast<CDatabaseItem*>(this)->ListOfKind(kind);
}

const char* BackupTypeText(int32_t backupType) {
    switch (backupType) {
        case kBackupFull:
            return "Full";
        case kBackupIncremental:
            return "Incremental";
        case kBackupDifferential:
            return "Differential";
        default:
            return "";
    }
}
