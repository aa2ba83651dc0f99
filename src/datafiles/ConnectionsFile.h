#pragma once
// The connection element inside any document, and the connections file "connections.dat" that
// keeps the saved connections (g_SavedConnections).
//
// File: root "Connections"; first child "Count" holding "Total" (number of "Conn<n>" elements)
// and "LastOrder" (highest n in use); then one "Conn<n>" element per saved connection, n being
// the record's Order. Every operation keeps n unique, Total equal to the number of "Conn<n>"
// elements and no n above LastOrder; numbers may have gaps and the document order of the
// elements means nothing.
//
// Every function loads and saves with the data-file password and holds the data-file lock of
// the path from its load to its save. Results: 0 success, -1 failure, or (functions that
// write the whole file) the errno value of a failed folder creation.
// Thread safety: safe to call from any thread.
#include <string>
#include <vector>

#include "datafiles/DataDocument.h"
#include "model/ConnectionRecords.h"

// Appends the seven groups of the connection element to the cursor's element, then moves the
// cursor to the root (GoRoot with the check). 0, or -1 when an element could not be created.
int WriteConnectionNode(const CConnectionBlock& block, CDataDocument& doc);

// Fills `record` from the cursor's element (keys and groups that are missing leave their
// fields), sets record.Order to `order`, then moves the cursor to the root. Always 0.
int ReadConnectionNode(CDataDocument& doc, int order, CConnectionRecord& record);

// Fills `doc` anew with the file's document holding `records`, numbering the elements
// 0..count-1 and setting each record's Order to its position. 0, or -1 when an element cannot
// be created.
int WriteConnectionsDocument(std::vector<CConnectionRecord>& records, CDataDocument& doc);

// Writes the whole file at `path` from g_SavedConnections after creating `folder` (owner
// only), numbering the elements 0..count-1 and setting each record's Order in the list to its
// position. 0; -1 when an element cannot be created or the file cannot be written; the errno
// value when the folder cannot be created (nothing is written then).
int SaveConnections(const std::string& path, const std::string& folder);

// Adds `record` as the element numbered LastOrder + 1 and sets record.Order to that number;
// the caller appends it to g_SavedConnections. A missing file is first written anew from
// g_SavedConnections (its result returned when that fails); one that is there but cannot be
// read gives -1 and is left as it is (LoadDataFileForUpdate).
int AppendConnection(const std::string& path, CConnectionRecord& record);

// Appends the file's connections to g_SavedConnections, in number order: the elements numbered
// 0 up to LastOrder (0 is always tried), at most Total of them, each read into a fresh record.
// A record whose ID is negative or already held gets a fresh one
// (CSavedConnectionList::AppendLoaded); the file keeps what it holds until the next write.
// 0 (also when Total is below 1); -1 when the file cannot be loaded.
int LoadConnections(const std::string& path);

// Rewrites the keys of the element numbered record.Order in place (a missing key is appended
// at the end of its group, a missing group stays missing). -1 when that element is missing
// (nothing saved); a missing file is written anew from g_SavedConnections, which already
// holds the change, and that result is returned; one that cannot be read gives -1.
int UpdateConnection(const std::string& path, const CConnectionRecord& record);

// Exchanges the numbers of the elements c and d (their contents stay in place). A missing file
// is first written anew from g_SavedConnections. -1, with nothing saved, when either element
// is missing or the file cannot be read.
int SwapConnections(const std::string& path, int c, int d);

// Removes the root's child tagged `prefix` + n and lowers Total under Count by one (LastOrder
// stays, so no number is used twice). -1 when the file cannot be loaded with `rootTag`, or
// when there is no such child (nothing saved).
int RemoveNamedChild(int n, const std::string& rootTag, const std::string& prefix,
                     const std::string& path);
