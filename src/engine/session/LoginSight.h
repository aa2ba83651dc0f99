#pragma once
// What the login of a connection can see of a database's stored code. information_schema shows
// a login a trigger only where it holds the TRIGGER privilege on the trigger's table, a stored
// routine only where it may run or change it (or reads every routine), and a routine's body
// only to the routine's definer or a login that reads every routine; what it does not show is
// left out of the answer without a word. These say where an empty answer is no answer, and the
// GRANT that would make it one.
// Thread safety: values and functions; a question uses the connection alone while it runs.
#include <mysql.h>

#include <string>
#include <utility>
#include <vector>

struct CLoginSight {
    // The question was answered; false: nothing below is known (all false).
    bool Known = false;
    // The triggers of every table of the database are shown (TRIGGER on it, or on the server).
    bool Triggers = false;
    // Every routine of the database is listed (the login may run or change them all, or reads
    // every routine).
    bool Routines = false;
    // Every routine's body is shown, whoever defined it.
    bool Bodies = false;
    // The login as the server knows it, quoted for a GRANT (`user`@`host`); empty when not
    // known.
    std::string Login;
    // The GRANT that lets the login see the triggers of the database's tables, and the one that
    // lets it see every routine of the database and its body, for this server's kind and
    // version.
    std::string TriggerGrant;
    std::string RoutineGrant;
};

// The privileges of a connection's login: server-wide, by database (a database grant may name a
// pattern, with % and _), and on mysql.proc.
struct CLoginPrivileges {
    bool Known = false;  // the question was answered
    std::string Login;   // quoted for a GRANT (`user`@`host`)
    std::vector<std::string> Global;
    std::vector<std::pair<std::string, std::string>> Databases;  // the pattern, the privilege
    std::vector<std::string> Proc;
    // The server's kind and version, which decide the grant that shows routines.
    bool MariaDb = true;
    unsigned long Version = 0;
};

// The privileges of the login of `connection` (one question).
CLoginPrivileges ReadLoginPrivileges(MYSQL* connection);
// What a login of `privileges` can see in `database`; Known as the privileges are. The grants
// are filled whatever the answer.
CLoginSight LoginSightIn(const CLoginPrivileges& privileges, const std::string& database);
// Both at once.
CLoginSight ReadLoginSight(MYSQL* connection, const std::string& database);
