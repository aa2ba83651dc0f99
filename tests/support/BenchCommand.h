#pragma once
// brisklyn-bench run as a user runs it, for the tests that build it (BRISKLYN_BENCH names it).
#include <cstdlib>
#include <string>

#include "datafiles/DataFilePassword.h"
#include "support/DumpRoundTrip.h"
#include "support/TestServer.h"

namespace benchtest {

struct Result {
    int code = -1;
    std::string out;
};

// Runs brisklyn-bench with `arguments`; the passwords travel in the environment only.
inline Result Bench(const std::string& arguments) {
    Result r;
    r.code = roundtrip::RunCommand(std::string(BRISKLYN_BENCH) + " " + arguments + " 2>&1", r.out);
    return r;
}

// Exports what brisklyn-bench takes from the environment to work on the first test server: the
// data-file password and that server's password (BRISKLYN_PASSWORD). True with `server` the
// make-task options that name the server (" --host H --port P --user U"); false when there is
// no data-file password.
inline bool ExportServerEnvironment(std::string& server) {
    std::string password;
    if (GetDataFilePassword(password) != 0)
        return false;
    ::setenv(kDataPasswordVariable, password.c_str(), 1);
    const CConnectionBlock c = testserver::Connection();
    ::setenv("BRISKLYN_PASSWORD", c.Password.c_str(), 1);
    server = " --host " + c.Host + " --port " + std::to_string(c.Port) + " --user " + c.Username;
    return true;
}

}  // namespace benchtest
