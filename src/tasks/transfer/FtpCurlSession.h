#pragma once
// One FTP or FTPS login on libcurl: log in, enter the remote folder (creating the missing
// levels), switch to binary transfers, and keep the connection until Disconnect.
// Thread safety: one thread at a time.
#include <string>

#include "tasks/transfer/FtpSessionParams.h"
#include "tasks/transfer/FtpTransport.h"

class FtpCurlSession {
  public:
    FtpCurlSession() = default;
    ~FtpCurlSession() { Disconnect(); }
    FtpCurlSession(const FtpCurlSession&) = delete;
    FtpCurlSession& operator=(const FtpCurlSession&) = delete;

    // Logs in with `params` and enters params.RemoteFolder: "/" is the server's root, any
    // other folder is taken relative to the login folder, and each level that cannot be
    // entered is created and entered again. Then sets the transfer type to binary.
    // 0 = connected and in the folder; -1 = failed and disconnected, ErrorText() says why.
    // Folder levels created before a failure stay on the server.
    int Connect(const FtpSessionParams& params);

    // Ends the connection (QUIT); harmless when not connected.
    void Disconnect();

    bool IsConnected() const { return connected_; }

    // Why the last Connect failed, without any password in it; empty after a success.
    const std::string& ErrorText() const { return error_; }

  private:
    static size_t OnServerReply(char* data, size_t size, size_t count, void* self);

    CurlEasyHandle curl_;
    CurlUrlHandle url_;  // lives as long as curl_ refers to it
    CurlList commands_;  // likewise
    bool connected_ = false;
    std::string error_;
    std::string lastReply_;  // the server's last reply line in the running Connect
};
