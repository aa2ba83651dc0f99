/*
 * Opens sessions for the selection pages, keeps a session's error beyond its closing and switches
 * the wait cursor.
 */
#include "wizard/selection/PageSession.h"

#include <QApplication>

int OpenPageSession(CMySQLSession& session, const CConnectionBlock& connection) {
    // Resolving the character set changes the block, so it is done on a copy and the caller's
    // connection keeps its choice.
    CConnectionBlock settings = connection;
    settings.ResolveCharsetChoice();
    session.Connector.ConnectTimeoutSeconds = kPageConnectTimeoutSeconds;
    session.Connector.ReadTimeoutSeconds = kPageReadWriteTimeoutSeconds;
    session.Connector.WriteTimeoutSeconds = kPageReadWriteTimeoutSeconds;
    return session.Open(settings);
}

CSessionError::CSessionError(const CMySQLSession& session) : number(session.GetErrorNumber()) {
    session.GetErrorText(text);
}

CWaitCursor::CWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

CWaitCursor::~CWaitCursor() {
    QApplication::restoreOverrideCursor();
}
