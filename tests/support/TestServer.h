#pragma once
// Where the db tests find the private servers that the test command started.
// A db test that finds no server fails: it never skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/session/MySQLSession.h"
#include "model/ConnectionRecords.h"

namespace testserver {

inline std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// Connection settings of the first server (prefix "BRISKLYN_TEST") or the second
// ("BRISKLYN_TEST2").
inline CConnectionBlock Connection(const std::string& prefix = "BRISKLYN_TEST") {
    CConnectionBlock c;
    c.Host = Env((prefix + "_HOST").c_str());
    const std::string port = Env((prefix + "_PORT").c_str());
    c.Port = port.empty() ? 0 : std::atoi(port.c_str());
    c.Username = Env((prefix + "_USER").c_str());
    c.Password = Env((prefix + "_PASSWORD").c_str());
    return c;
}

inline bool Available(const std::string& prefix = "BRISKLYN_TEST") {
    return !Env((prefix + "_PORT").c_str()).empty();
}

// A database name unique to the running test case.
inline std::string UniqueDatabaseName(const std::string& tag = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("t_") + info->test_suite_name() + "_" + info->name() + tag;
    for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name.substr(0, 64);
}

}  // namespace testserver

// Opens a session on the first server; fails the test when there is none.
#define ASSERT_OPEN_SESSION(session, ...)                                  \
    do {                                                                   \
        ASSERT_TRUE(testserver::Available(__VA_ARGS__))                    \
            << "no test server: run the db tests through scripts/test.sh"; \
        CConnectionBlock settings_ = testserver::Connection(__VA_ARGS__);  \
        settings_.ResolveCharsetChoice();                                  \
        const int open_rc_ = (session).Open(settings_);                    \
        std::string open_error_;                                           \
        (session).GetErrorText(open_error_);                               \
        ASSERT_EQ(open_rc_, 0) << open_error_;                             \
    } while (0)
