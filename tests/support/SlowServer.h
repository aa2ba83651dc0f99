#pragma once
// Where the db_slow group finds its private server: the exports test-server.sh wrote into the
// server's folder, put into the environment under the prefix BRISKLYN_SLOW; and a fixture with
// a session on that server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "support/TestServer.h"

namespace testserver {

inline constexpr const char* kSlowPrefix = "BRISKLYN_SLOW";

inline void LoadSlowServerEnvironment() {
    std::ifstream in(std::string(BRISKLYN_SLOW_SERVER_DIR) + "/env");
    std::string line;
    while (std::getline(in, line)) {
        constexpr std::string_view kExport = "export ";
        if (line.rfind(kExport, 0) != 0)
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = line.substr(kExport.size(), eq - kExport.size());
        setenv(name.c_str(), line.substr(eq + 1).c_str(), 1);
    }
}

// Opens `session` on the group's server; fails the test when the server is missing or refuses
// (call it inside ASSERT_NO_FATAL_FAILURE).
inline void OpenSlowSession(CMySQLSession& session) {
    LoadSlowServerEnvironment();
    ASSERT_TRUE(Available(kSlowPrefix))
        << "the db_slow group's server is missing: run the group through ctest";
    ASSERT_OPEN_SESSION(session, kSlowPrefix);
}

// A private server of the test's own: started beside the group's server folder (its name +
// `suffix`) with `serverId` and the test-server.sh settings of `environment` (for example
// "BRISKLYN_SERVER_NO_BINLOG=1", or "BRISKLYN_SERVER_ARGS='--character-set-server=latin1'"), its
// exports put into the environment under `prefix` (BRISKLYN_TEST2 makes it the second server of
// the task fixtures), stopped when the object goes. Check Started() first.
class PrivateServer {
  public:
    PrivateServer(const std::string& suffix, int serverId, const std::string& prefix,
                  const std::string& environment)
        : folder_(std::string(BRISKLYN_SLOW_SERVER_DIR) + suffix) {
        const std::string start = environment + " bash '" + Script() + "' start '" + folder_ +
                                  "' " + std::to_string(serverId) + " " + prefix + " >/dev/null";
        started_ = std::system(start.c_str()) == 0;
        std::ifstream in(folder_ + "/env");
        std::string line;
        while (std::getline(in, line)) {
            const size_t eq = line.find('=');
            if (line.rfind("export ", 0) == 0 && eq != std::string::npos)
                setenv(line.substr(7, eq - 7).c_str(), line.substr(eq + 1).c_str(), 1);
        }
    }
    ~PrivateServer() {
        const std::string stop = "bash '" + Script() + "' stop '" + folder_ + "'";
        std::system(stop.c_str());
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool Started() const { return started_; }

  private:
    static std::string Script() {
        return std::string(BRISKLYN_FIXTURES) + "/../../scripts/test-server.sh";
    }
    std::string folder_;
    bool started_ = false;
};

// A private server without a binary log, for the tests of that case.
class ServerWithoutBinaryLog : public PrivateServer {
  public:
    ServerWithoutBinaryLog(const std::string& suffix, int serverId, const std::string& prefix)
        : PrivateServer(suffix, serverId, prefix, "BRISKLYN_SERVER_NO_BINLOG=1") {}
};

// A fixture with the session `s` on the group's server, and statements run on it that fail the
// test, with the server's error, when the server refuses them.
class SlowServerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenSlowSession(s)); }

    // `sql` as bytes, every result read.
    void Exec(const std::string& sql) {
        std::string error;
        const int rc = s.Execute(sql);
        s.GetErrorText(error);
        ASSERT_EQ(rc, 0) << sql << "\n" << error;
    }
    void Run(const std::vector<std::string>& statements) {
        for (const std::string& sql : statements)
            ASSERT_NO_FATAL_FAILURE(Exec(sql));
    }

    CMySQLSession s;
};

}  // namespace testserver
