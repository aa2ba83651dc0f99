#pragma once
// The MySQL sessions that the selection pages open on the user-interface thread (Refresh, and a
// database entered by name), and the wait cursor shown while one works.
//
// Such a session blocks the user-interface thread while the server answers, so its time-outs
// are short: a server that cannot be reached, or stops answering, holds the window for at most
// the connect time-out or one read time-out, after which the call fails with the client
// library's error and the page reports it.
// Thread safety: UI thread only.
#include <string>

#include "engine/session/MySQLSession.h"
#include "model/ConnectionRecords.h"

// Time-outs, in seconds, of a session opened on the user-interface thread.
inline constexpr unsigned int kPageConnectTimeoutSeconds = 10;
inline constexpr unsigned int kPageReadWriteTimeoutSeconds = 30;

// Opens `session` on a copy of `connection` with its character-set choice resolved and the
// page time-outs. 0 when connected; otherwise the session's failure, with its error number
// and text telling why.
int OpenPageSession(CMySQLSession& session, const CConnectionBlock& connection);

// The client library's error of the session's last call, read before the session closes.
struct CSessionError {
    explicit CSessionError(const CMySQLSession& session);
    unsigned int number = 0;
    std::string text;
};

// Shows the wait cursor for its lifetime.
class CWaitCursor {
  public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
