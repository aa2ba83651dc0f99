#pragma once
// Before a restore or a copy changes anything: a fragment that hands the rows of tables with
// triggers to the destination's own row applier (BINLOG statements) needs a privilege of the
// destination's account, which is asked for first, so that a run without it fails before its
// first statement instead of halfway through the chain.
// Thread safety: the task's worker thread, with its own session.
#include <string>

class CDriverRun;
class CMySQLSession;

// The privilege the destination server asks of the BINLOG statement, by its version text.
std::string RowApplierPrivilege(const std::string& serverVersion);

// Whether `destination` may run BINLOG statements, for the rows of `table` (`db`.`t`): kGoOn;
// else the run's failure, logged naming the privilege and the table (or the lost connection).
int CheckRowApplier(CDriverRun& run, CMySQLSession& destination, const std::string& table);
