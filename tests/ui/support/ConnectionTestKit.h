#pragma once
// Shared pieces of the connection dialogs' tests: the first test server's connection (the
// test command starts it), a session on it for setting up fixtures, and the text of the
// connect-error box.
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <string>

#include "engine/session/MySQLSession.h"
#include "model/ConnectionRecords.h"
#include "uikit/ControlIds.h"
#include "uikit/ErrorMsBox.h"
#include "wizard/connections/OptionMysqlGeneralDlg.h"

namespace connectiontest {

inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline bool HaveServer() {
    return !Env("BRISKLYN_TEST_PORT").empty();
}

// The first test server as a saved connection would hold it.
inline CConnectionBlock ServerConnection() {
    CConnectionBlock c;
    c.Host = Env("BRISKLYN_TEST_HOST");
    c.Port = std::atoi(Env("BRISKLYN_TEST_PORT").c_str());
    c.Username = Env("BRISKLYN_TEST_USER");
    c.Password = Env("BRISKLYN_TEST_PASSWORD");
    return c;
}

// A valid connection as a saved one would hold it (no server behind it).
inline CConnectionBlock ValidConnection() {
    CConnectionBlock c;
    c.Host = "db.example";
    c.Port = 3306;
    c.Username = "backup";
    c.Password = "secret";
    return c;
}

// Types the connection's host, port, user name and password into a connection page as the
// user would.
inline void TypeConnection(COptionMysqlGeneralDlg& page, const CConnectionBlock& c) {
    using G = COptionMysqlGeneralDlg;
    const auto type = [&page](int id, const QString& text) {
        static_cast<QLineEdit*>(page.Control(id))->setText(text);
    };
    type(G::kIdHost, QString::fromStdString(c.Host));
    type(G::kIdPort, QString::number(c.Port));
    type(G::kIdUsername, QString::fromStdString(c.Username));
    type(G::kIdPassword, QString::fromStdString(c.Password));
}

// Runs statements on the test server for fixtures; every statement must succeed.
class CServerScript {
  public:
    bool Open() {
        CConnectionBlock c = ServerConnection();
        c.ResolveCharsetChoice();
        return session_.Open(c) == kSessionOk;
    }
    bool Run(const std::string& sql) { return session_.Execute(sql) == kSessionOk; }
    std::string Version() {
        std::string version;
        session_.GetServerVersion(version);
        return version;
    }
    std::string Error() {
        std::string text;
        session_.GetErrorText(text);
        return text;
    }

  private:
    CMySQLSession session_;
};

// The message of an error box.
inline QString ErrorBoxText(CMyErrorMsBox* box) {
    auto* label = qobject_cast<QLabel*>(FindControl(box, CMyErrorMsBox::kIdMessage));
    return label ? label->text() : QString();
}

}  // namespace connectiontest

// Fails the test (or skips it outside the test command) when there is no test server.
#define REQUIRE_TEST_SERVER()                                                   \
    do {                                                                        \
        if (!connectiontest::HaveServer()) {                                    \
            if (!connectiontest::Env("BRISKLYN_REQUIRE_DB").empty())            \
                QFAIL("no test server: run the tests through scripts/test.sh"); \
            QSKIP("no test server");                                            \
        }                                                                       \
    } while (0)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace connectiontest {

// A socket of the test: a Unix socket bound to a path, or a TCP socket on 127.0.0.1 that
// listens and never accepts (the kernel completes the connects, nobody ever answers).
// Closed with the object.
class CTestSocket {
  public:
    CTestSocket() = default;
    ~CTestSocket() { Close(); }
    CTestSocket(const CTestSocket&) = delete;
    CTestSocket& operator=(const CTestSocket&) = delete;

    bool BindUnix(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd_ < 0 || path.size() >= sizeof(address.sun_path))
            return false;
        path.copy(address.sun_path, path.size());
        return ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }

    // Listens on a free loopback port; 0 on failure.
    int ListenSilently() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return 0;
        }
        return ntohs(address.sin_port);
    }

    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// A loopback port that nothing listens on (taken from a socket that is closed at once).
inline int ClosedPort() {
    CTestSocket socket;
    return socket.ListenSilently();
}

}  // namespace connectiontest
