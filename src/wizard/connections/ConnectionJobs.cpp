#include "wizard/connections/ConnectionJobs.h"

#include "engine/session/MySQLSession.h"
#include "tasks/drivers/RunSelection.h"

namespace {

// A session of one job: opened with the resolved copy of the connection, cut by a stop.
class CJobSession {
  public:
    explicit CJobSession(std::stop_token stop)
        : stop_(stop), cut_(stop, [this] { session_.Cancel(); }) {}

    // kJobSucceeded once open; otherwise the failure (or the stop) recorded in `state`.
    int Open(const CConnectionBlock& connection, CConnectionJobState& state) {
        if (stop_.stop_requested())
            return kJobCancelled;
        CConnectionBlock settings = connection;
        settings.ResolveCharsetChoice();
        if (session_.Open(settings) != kSessionOk)
            return Failed(state);
        if (stop_.stop_requested())
            return kJobCancelled;
        return kJobSucceeded;
    }

    // The failure of the last call: a stop when one was asked for (its error is only the cut),
    // else the client library's error.
    int Failed(CConnectionJobState& state) {
        if (stop_.stop_requested())
            return kJobCancelled;
        state.errorNumber = session_.GetErrorNumber();
        session_.GetErrorText(state.errorText);
        return kJobFailed;
    }

    bool StopRequested() const { return stop_.stop_requested(); }
    CMySQLSession& Session() { return session_; }

  private:
    std::stop_token stop_;
    CMySQLSession session_;
    // Declared after the session: it goes first, waiting for a cut that runs meanwhile.
    std::stop_callback<std::function<void()>> cut_;
};

}  // namespace

int TestConnectionJob(const CConnectionBlock& connection, std::stop_token stop,
                      CConnectionJobState& state) {
    CJobSession job(stop);
    const int rc = job.Open(connection, state);
    if (rc != kJobSucceeded)
        return rc;
    state.connected = true;
    job.Session().GetServerVersion(state.serverVersion);
    job.Session().Close();
    return kJobSucceeded;
}

int ConnectAndCollectThread(const CConnectionBlock& connection, const std::string& database,
                            std::stop_token stop, CConnectionJobState& state,
                            const std::function<void()>& onConnected) {
    CJobSession job(stop);
    int rc = job.Open(connection, state);
    if (rc != kJobSucceeded)
        return rc;
    state.connected = true;
    if (onConnected)
        onConnected();

    std::vector<CDatabaseItem> databases;
    if (!database.empty()) {
        CDatabaseItem item;
        if (job.Session().ListObjects(item, database) != kSessionOk)
            return job.Failed(state);
        item.Name = database;
        databases.push_back(std::move(item));
    } else {
        if (job.Session().ListDatabaseItems(databases) != kSessionOk)
            return job.Failed(state);
        MarkSystemSchemas(databases);
    }
    // A cut statement leaves lists short without failing the listing.
    if (job.StopRequested())
        return kJobCancelled;
    job.Session().Close();
    state.databases = std::move(databases);
    return kJobSucceeded;
}

void MarkSystemSchemas(std::vector<CDatabaseItem>& databases) {
    for (CDatabaseItem& item : databases) {
        if (IsSystemSchema(item.Name))
            UnselectDatabaseItem(item);
    }
}

void UnselectDatabaseItem(CDatabaseItem& item) {
    item.SelectState = kSelectNone;
    item.BackupNewContents = 0;
    item.BackupStruct = 0;
    item.BackupRecords = 0;
    for (int32_t kind = kObjectTable; kind <= kObjectEvent; ++kind) {
        for (CDatabaseObjectItem& object : *item.ListOfKind(kind))
            object.SelectState = kSelectNone;
    }
}
