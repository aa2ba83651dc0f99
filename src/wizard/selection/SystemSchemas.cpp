/*
 * Clears the selection of the two server schemas in a freshly read list, leaving the items
 * themselves in place.
 */
#include "wizard/selection/SystemSchemas.h"

#include "platform/AsciiCase.h"

void MarkSystemSchemas(std::vector<CDatabaseItem>& databases) {
    for (CDatabaseItem& item : databases) {
        if (AsciiEqualsNoCase(item.Name, "information_schema") ||
            AsciiEqualsNoCase(item.Name, "performance_schema")) {
            UnselectDatabaseItem(item);
        }
    }
}

void UnselectDatabaseItem(CDatabaseItem& item) {
    item.SelectState = kSelectNone;
    item.BackupNewContents = 0;
    item.BackupStruct = 0;
    item.BackupRecords = 0;
    // Relies on the kind values running without gaps from kObjectTable to kObjectEvent, with a
    // list behind each of them.
    for (int32_t kind = kObjectTable; kind <= kObjectEvent; ++kind) {
        for (CDatabaseObjectItem& object : *item.ListOfKind(kind))
            object.SelectState = kSelectNone;
    }
}
