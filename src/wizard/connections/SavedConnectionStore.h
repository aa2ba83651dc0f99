#pragma once
// The saved connections as the user interface changes them: each change goes into
// g_SavedConnections and into the data folder's connections.dat at once. The list keeps the
// order the user sees, and each record keeps the number (Order) of its element in the file.
//
// A write that fails is reported ("Failed to save the connections file!"); memory keeps the
// change all the same, so the whole-file saves that follow (the manager's command, the
// program's close) write it.
// Thread safety: UI thread only (the list itself is safe to share).
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/ConnectionRecords.h"

class QWidget;

inline constexpr char kSaveConnectionsFailedText[] = "Failed to save the connections file!";
inline constexpr char kConnectionNameExistsText[] =
    "The connection name already exists!\n\nPlease enter a different connection name.";

// g_DataFolder + "connections.dat".
std::string ConnectionsFilePath();

// Tells the user that connections.dat could not be written (error box over `parent`).
void ReportConnectionsFileFailure(QWidget* parent);

// Appends `block` to the saved connections: it gets a fresh ID (1 + the highest held) before
// the file gets it, then its element's number, then its place at the end of the list. Returns
// the record as saved. A failed write is reported over `parent`; the list keeps the record.
CConnectionRecord AddSavedConnection(QWidget* parent, const CConnectionBlock& block);

// The ID of the first saved connection whose Name equals `name` exactly (letter case counts);
// -1 when none does.
int32_t FindSavedConnectionByName(const std::string& name);

// Single changes of the manager; each writes its element of the file. 0, or the failing
// write's result (-1 when there is no record at an index: nothing changed then). The caller
// reports a failure once per command (ReportConnectionsFileFailure).
// The record at `index` takes `block`; its Order stays.
int UpdateSavedConnection(size_t index, const CConnectionBlock& block);
// The records at a and b change places; each place keeps its Order, so the file's element
// numbered n still holds the record at the place whose Order is n.
int SwapSavedConnections(size_t a, size_t b);
// The record at `index` leaves the list and its element the file.
int RemoveSavedConnection(size_t index);
