#pragma once
// The stored code a copy's destination lacks: a trigger, procedure or function of the selection
// that the source has and a run could not make on the destination (an account without the right
// to create it while the destination logs, 1419; a table made later). A fragment carries only
// what changed, so the object would stay missing for good; each run of the copy's chain looks
// for it again and makes it, or says that it could not, until it exists.
// Thread safety: the task's worker thread, with the run's sessions.
#include <string>

#include "model/SelectionRecords.h"

class CDriverRun;
class CMySQLSession;

// Makes on `destination` each trigger, procedure and function of the selected databases of
// `objects` (copied under their own names) that `source` has and `destination` lacks: a
// trigger only where its table is selected and the destination has it. Each object made is
// named in a general record; each that cannot be made in an error record with the server's
// error. kGoOn; kTaskRunFailed when a connection was lost (logged).
int MakeMissingObjects(CDriverRun& run, CMySQLSession& source, CMySQLSession& destination,
                       const CBackupObjectsBlock& objects);
