#pragma once
// Connecting a subcommand to the server it measures.
#include <string>

#include "engine/session/MySQLSession.h"
#include "model/ConnectionRecords.h"

// Opens `session` on `connection` (its character-set choice resolved first). False when the
// server cannot be reached, with the client's error on standard error.
bool OpenBenchSession(CConnectionBlock connection, CMySQLSession& session);

// The session's last error as "NUMBER TEXT", for messages on standard error.
std::string SessionErrorText(const CMySQLSession& session);
