#pragma once
// The selection a full backup or a full copy writes. A task stores the objects its databases
// held when it was made; where the selection says to back up what a database gains later
// (BackupNewContents) or what the server gains later (BackupNewDatabases), the run lists the
// server again and takes in what is new, so a table made after the task is in every full
// backup and copy as it is in the incremental ones.
// Thread safety: the task's worker thread, with its own session.
#include <string>
#include <string_view>
#include <vector>

#include "model/SelectionRecords.h"

class CDriverRun;
class CMySQLSession;

// The server's own schemas (information_schema, performance_schema, and sys of MySQL 5.7 and
// MariaDB 10.6 on, views and routines over the other two): never the user's data, never taken
// in as a new database.
bool IsSystemSchema(std::string_view name);

// Adds to `stored` each object of `listed` (the database's lists read at run time) that no
// object of the same kind and exact name in `stored` stands for, selected; objects `stored`
// holds keep their marks, so what the selection leaves out stays out. Each object added is
// appended to `added` as "table `db`.`name`" (its kind's word first).
void TakeInNewObjects(CDatabaseItem& stored, const CDatabaseItem& listed,
                      std::vector<std::string>& added);

// Whether the run may take in databases the selection does not name: not when it writes one
// database under another name (a second one would land in the same destination database).
enum class NewDatabases { kTakenIn, kLeftOut };

// Lists, on `session`, the objects of each selected database of `objects` that backs up new
// contents and, when the block backs up new databases and `databases` allows it, the databases
// the selection does not name (each whole, its tables' structure and rows as the block's
// DefaultBackupStruct and DefaultBackupRecords say), and takes in what is new. A general
// record names what was taken in. A database dropped since the task was made is left as it
// stands (the backup reports it). kGoOn; kTaskRunFailed with the lost connection or the
// server's error logged when a listing failed (a backup without what it must hold would pass
// for a whole one).
int TakeInNewContents(CDriverRun& run, CMySQLSession& session, CBackupObjectsBlock& objects,
                      NewDatabases databases);
