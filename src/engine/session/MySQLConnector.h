#pragma once
// Sets up the session's client connection: plain TCP/IP with host, port, user name, password,
// default database and character set, with connect, read and write time-outs.
// Thread safety: one thread at a time (the session's thread).
#include <mysql.h>

#include <cstdint>

#include "engine/session/LoadDataFiles.h"
#include "model/ConnectionRecords.h"

class CMySQLConnector {
  public:
    // Initialises `*Handle` (mysql_init), applies the options and connects. 0 = connected,
    // -1 = failed; the handle then holds the client library's error.
    int Connect();

    // Sets the character-set option from Settings.Charset: none for "" (server default,
    // UseServerDefaultCharset = 1), "utf8" for kCharsetDoNotDetect, else the name. Returns 0.
    int ApplyCharsetOption();

    MYSQL* Handle = nullptr;  // borrowed: the session's handle
    CConnectionBlock Settings;
    int32_t TunnelPort = -1;  // no tunnels are ever started: connections go to Settings.Host
    int32_t UseServerDefaultCharset = 0;
    // Set before connecting: an UPDATE reports the rows it matched, not the rows it changed
    // (CLIENT_FOUND_ROWS), as a session that replays a fragment needs (CReplayRowCheck).
    int32_t FoundRows = 0;
    // Set before connecting (borrowed; it must outlive the connection): the LOAD DATA LOCAL
    // INFILE statements of fragments read the bytes the fragments carry from it, and nothing
    // else. Null: the client refuses every LOCAL INFILE request.
    CLoadDataFiles* LoadData = nullptr;

    // Time-outs in seconds. Reads are long enough for a slow statement of a restore, yet a dead
    // server never blocks a worker for good; a stop cuts the socket anyway.
    unsigned int ConnectTimeoutSeconds = 15;
    unsigned int ReadTimeoutSeconds = 3600;
    unsigned int WriteTimeoutSeconds = 3600;
};
