#pragma once
// The server's own schemas arrive in a database list unselected: a backup or copy of
// information_schema or performance_schema is never what a user means by "every database".
// (Stands in until the connection dialogs' helpers of the same names are in place; then this
// file goes.)
// Thread safety: pure functions on values.
#include <vector>

#include "model/SelectionRecords.h"

// Unselects every item named "information_schema" or "performance_schema" (ASCII case
// ignored); the others keep their values.
void MarkSystemSchemas(std::vector<CDatabaseItem>& databases);
// SelectState 1 (not selected), BackupNewContents, BackupStruct and BackupRecords 0, and every
// object of the six lists SelectState 1.
void UnselectDatabaseItem(CDatabaseItem& item);
