#pragma once
// The source's stored code asked ahead: while a binary-log backup reads its range before it
// converts, the databases that the statements logged as text name are asked of the source in
// the background, on connections of their own (a few workers, each with its own connection,
// one database at a time), so that the reach (CTriggerReach) finds each database's answer ready
// when the conversion needs it. A database asked ahead is answered as the source answered the
// worker; one that was not (not named, not yet taken up by a worker, its worker's connection
// could not be opened, or asked a second time) is asked on the run's own connection, as
// without the prefetch. A question that failed on a worker's connection is no answer (Known
// false), as a failed question on the run's connection is.
// Thread safety: the public functions from one thread (the run's); the workers share only the
// state guarded by mutex_.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/binlog/BinlogStoredCode.h"
#include "engine/binlog/BinlogTransport.h"
#include "engine/session/MySQLConnector.h"

// The databases `statement` names an object of ("db.name", the database's name unquoted and
// as the log's bytes spell it), read past quoted strings; appended to `out` in the order met,
// the server's own schemas left out. A hint of what the reach will ask, not a reading of the
// statement: a name that is none costs one question ahead, a database missed is asked when
// needed.
void NamedDatabasesOf(std::string_view statement, std::vector<std::string>& out);

// How many workers may ask ahead beside the `held` connections the run may hold itself at once
// with the same login (its session, the log's stream, a copy's destination): `wanted`, fewer
// where the login may hold only so many connections at once (@@max_user_connections, read on
// the idle `connection`), so that a worker never takes the place the run's next stream needs;
// 0 when that cannot be read.
size_t PrefetchWorkersAllowed(MYSQL* connection, size_t wanted, size_t held);

class CStoredCodePrefetch final : public CStoredCode {
  public:
    // Opens a worker's own source of stored code, on the worker's thread; null when it cannot
    // (the databases it would have asked are then asked on the run's connection). `cutter`
    // (the worker's) is to hold the connection while it is open, so that the end of the run
    // can cut a question that hangs.
    using COpenSource = std::function<std::unique_ptr<CStoredCode>(CBinlogStreamCutter& cutter)>;

    // `direct` (the run's own connection, borrowed, outliving this object) answers what was not
    // asked ahead, and the views and cascades; `open` gives each worker its source; at most
    // `workers` (at least 1) work at once, started as databases come.
    CStoredCodePrefetch(CStoredCode& direct, COpenSource open, size_t workers);
    // Asks nothing more, cuts the questions still running and joins the workers.
    ~CStoredCodePrefetch() override;
    CStoredCodePrefetch(const CStoredCodePrefetch&) = delete;
    CStoredCodePrefetch& operator=(const CStoredCodePrefetch&) = delete;

    // Workers that open connections like `connector` (its settings and time-outs; its handle is
    // not touched), with the character set `charset` (empty: as they connect), the one the
    // run's connection reads names in.
    static COpenSource OnConnections(const CMySQLConnector& connector, std::string charset);

    // Asks `database` ahead (as the log names it); a database given again is asked once.
    void Prefetch(const std::string& database);
    // Asks ahead the databases of a statement logged as text (NamedDatabasesOf) and its
    // default database `database` (empty: none); none for the BEGIN, COMMIT or ROLLBACK the
    // server writes around a transaction.
    void PrefetchFor(std::string_view statement, const std::string& database);

    // The answer a worker had or is getting for `database` (waiting for it), else the
    // run's connection's.
    CStoredDatabase Database(const std::string& database) override;
    std::optional<CStoredView> ViewNamed(const std::string& database, const std::string& name,
                                         bool& known) override;
    std::vector<CStoredCascade> Cascades(bool& known) override;

  private:
    enum class State { kQueued, kAsking, kAnswered, kTaken };
    struct Asked {
        State Now = State::kQueued;
        CStoredDatabase Answer;
    };
    struct Worker {
        CBinlogStreamCutter Cutter;
        std::thread Thread;
        bool Asking = false;  // guarded by mutex_: a question of its runs
    };

    void Work(Worker& worker);

    // The run's thread alone: the databases PrefetchFor gave, and its list of the names of one
    // statement.
    std::set<std::string> given_;
    std::vector<std::string> named_;

    // Fixed after construction.
    CStoredCode& direct_;
    const COpenSource open_;
    const size_t maxWorkers_;

    // Guarded by mutex_ (workers_ itself changes only on the run's thread, under it).
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Asked> asked_;
    std::deque<std::string> queue_;  // databases given, in order, until a worker takes them up
    size_t idle_ = 0;                // workers waiting for a database
    bool stopping_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
};
