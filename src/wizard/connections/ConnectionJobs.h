#pragma once
// The two jobs that reach a MySQL server for the user interface, each run on a dialog worker
// (wizard/workers/DialogWorker.h): the connection page's Test Connection, and the connect-and-
// collect of the wait dialog. Each opens its own session on the calling thread with a copy of
// the connection whose character-set choice is resolved, and can be stopped from another
// thread: a stop cuts the session's running statement (CMySQLSession::Cancel), a connect in
// progress ends within the session's connect time-out.
// Thread safety: each job on one thread with its own state; the stop token from any thread.
#include <atomic>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "model/ConnectionRecords.h"
#include "model/SelectionRecords.h"

// Exit codes of the jobs.
enum ConnectionJobResult : int {
    kJobSucceeded = 0,
    kJobFailed = -1,
    kJobCancelled = 2,
};

// What a job leaves for its owner. The owner reads the plain fields once the job has ended;
// `connected` it may read at any time.
struct CConnectionJobState {
    std::atomic<bool> connected{false};
    // The failure: the client library's error number and text (0 and "" otherwise, and after
    // a stop).
    unsigned int errorNumber = 0;
    std::string errorText;
    // Test Connection: the server's version text.
    std::string serverVersion;
    // Connect and collect: the databases with their objects.
    std::vector<CDatabaseItem> databases;
};

// Opens a session with the connection, reads the server's version and closes it.
// kJobSucceeded with state.serverVersion; kJobFailed with the error; kJobCancelled.
int TestConnectionJob(const CConnectionBlock& connection, std::stop_token stop,
                      CConnectionJobState& state);

// ConnectAndCollectThread: opens a session with the connection; with `database` not empty
// lists that database's objects (one item), else every database with its objects, the two
// system schemas unselected (MarkSystemSchemas). `onConnected` (may be empty) is called on
// this thread once the session is open, after state.connected is set. kJobSucceeded with
// state.databases; kJobFailed with the error (databases empty); kJobCancelled.
int ConnectAndCollectThread(const CConnectionBlock& connection, const std::string& database,
                            std::stop_token stop, CConnectionJobState& state,
                            const std::function<void()>& onConnected);

// Unselects every item named "information_schema", "performance_schema" or "sys" (ASCII case
// ignored); the others ("mysql" too) keep their values.
void MarkSystemSchemas(std::vector<CDatabaseItem>& databases);
// SelectState 1 (not selected), BackupNewContents, BackupStruct and BackupRecords 0, and every
// object of the six lists SelectState 1.
void UnselectDatabaseItem(CDatabaseItem& item);
