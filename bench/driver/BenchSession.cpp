/*
 * Opens a session and words its last error; the connection comes by value, so resolving its
 * character set leaves the caller's copy as it was.
 */
#include "BenchSession.h"

#include <cstdio>

bool OpenBenchSession(CConnectionBlock connection, CMySQLSession& session) {
    connection.ResolveCharsetChoice();
    if (session.Open(connection) == kSessionOk)
        return true;
    std::fprintf(stderr, "cannot connect: %s\n", SessionErrorText(session).c_str());
    return false;
}

std::string SessionErrorText(const CMySQLSession& session) {
    std::string text;
    session.GetErrorText(text);
    return std::to_string(session.GetErrorNumber()) + " " + text;
}
