#pragma once
// The options file "options.dat": g_SystemOptions under the root "Options", in the groups
// Notify, General (with Hotkey), BufferMode, View, System, Log, Data, User, SMTP (with EMail
// and SMTPOptions), FTP (with FTPConnect), WindowsService and ShowStartup.
// Thread safety: safe to call from any thread; each call holds the data-file lock of its path.
#include <string>

#include "datafiles/DataDocument.h"
#include "model/OptionRecords.h"

// Fills `doc` anew with the file's document for `options`. 0, or -1 when an element cannot be
// created.
int WriteOptionsDocument(const CSystemOptions& options, CDataDocument& doc);

// Writes the whole file from `options` after creating the data folder (g_DataFolder). 0; the
// errno value when the folder cannot be created (nothing is written); -1 when the file
// cannot be written.
int SaveOptions(const std::string& path, const CSystemOptions& options);

// Fills g_SystemOptions from the file: every key that is present is stored, anything missing
// keeps its value; a list that is present replaces the option's list. 0, or -1 when the file
// cannot be loaded (the options then keep their values).
int LoadOptions(const std::string& path);
