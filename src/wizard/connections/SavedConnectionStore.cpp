/*
 * Carries each change of the saved connections into both the shared list and connections.dat. A
 * list index picks the record, while the record's Order names its element in the file, so the two
 * numbers must not be mixed up. Adding writes the file first, because the append settles the Order
 * that the list then stores. Update, swap and remove return the result of the write and leave the
 * message to the caller.
 */
#include "wizard/connections/SavedConnectionStore.h"

#include <QString>

#include "datafiles/ConnectionsFile.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "model/SavedConnections.h"
#include "uikit/UiServices.h"

std::string ConnectionsFilePath() {
    return g_DataFolder.Get() + kConnectionsFileName;
}

void ReportConnectionsFileFailure(QWidget* parent) {
    AppMessageBox(parent, QString::fromUtf8(kSaveConnectionsFailedText), kMbOk | kMbIconError);
}

CConnectionRecord AddSavedConnection(QWidget* parent, const CConnectionBlock& block) {
    CConnectionRecord record;
    static_cast<CConnectionBlock&>(record) = block;
    // The ID goes into the file with the record, so it must be settled first.
    record.ID = g_SavedConnections.NextId();
    if (AppendConnection(ConnectionsFilePath(), record) != 0) {
        // No element holds it: a number no other record uses keeps later changes apart.
        record.Order = g_SavedConnections.NextOrder();
        ReportConnectionsFileFailure(parent);
    }
    g_SavedConnections.Append(record);
    return record;
}

int32_t FindSavedConnectionByName(const std::string& name) {
    for (const CConnectionRecord& record : g_SavedConnections.Snapshot()) {
        if (record.Name == name)
            return record.ID;
    }
    return -1;
}

int UpdateSavedConnection(size_t index, const CConnectionBlock& block) {
    CConnectionRecord record;
    if (!g_SavedConnections.At(index, record))
        return -1;
    // Only the CConnectionBlock part is replaced. Order comes from the list's copy, so the write
    // below goes to the element the record already has.
    static_cast<CConnectionBlock&>(record) = block;
    g_SavedConnections.Replace(index, record);
    return UpdateConnection(ConnectionsFilePath(), record);
}

int SwapSavedConnections(size_t a, size_t b) {
    CConnectionRecord first;
    CConnectionRecord second;
    if (!g_SavedConnections.At(a, first) || !g_SavedConnections.At(b, second))
        return -1;
    const int rc = SwapConnections(ConnectionsFilePath(), first.Order, second.Order);
    // Example: place a has Order 3 and place b has Order 5. The record from a takes 5 and moves to
    // b, the one from b takes 3 and moves to a, so the places still read 3 and 5.
    std::swap(first.Order, second.Order);
    g_SavedConnections.Replace(a, second);
    g_SavedConnections.Replace(b, first);
    return rc;
}

int RemoveSavedConnection(size_t index) {
    CConnectionRecord record;
    if (!g_SavedConnections.At(index, record))
        return -1;
    // Uses the Order read above: after EraseAt the index no longer means this record.
    const int rc = RemoveNamedChild(record.Order, "Connections", "Conn", ConnectionsFilePath());
    g_SavedConnections.EraseAt(index);
    return rc;
}
