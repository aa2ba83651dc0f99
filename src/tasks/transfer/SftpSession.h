#pragma once
// One SFTP login on libssh2: connect (directly or through a proxy), check the host key,
// authenticate by key, password or both, start SFTP and open the remote folder (creating the
// missing levels). The TCP connection, through a proxy or not, is made by libcurl.
// Thread safety: one thread at a time.
#include <libssh2.h>
#include <libssh2_sftp.h>

#include <string>

#include "tasks/transfer/FtpSessionParams.h"
#include "tasks/transfer/FtpTransport.h"

class SftpSession {
  public:
    SftpSession() = default;
    ~SftpSession() { Disconnect(); }
    SftpSession(const SftpSession&) = delete;
    SftpSession& operator=(const SftpSession&) = delete;

    // Logs in with `params` (params.KnownHostsFile must be set) and opens
    // params.RemoteFolder: "/" is the server's root, any other folder is relative to the login
    // folder; when it cannot be opened each level is created in turn and it is opened again.
    // The key file is read only when params.SftpAuth uses a key.
    // 0 = connected and the folder opened; -1 = failed and disconnected, ErrorText() says why.
    // Folder levels created before a failure stay on the server.
    int Connect(const FtpSessionParams& params);

    // Ends SFTP and the SSH session; harmless when not connected.
    void Disconnect();

    bool IsConnected() const { return sftp_ != nullptr; }

    // Why the last Connect failed, without any password in it; empty after a success.
    const std::string& ErrorText() const { return error_; }

  private:
    int OpenChannel(const FtpSessionParams& params);
    int Authenticate(const FtpSessionParams& params);
    int OpenFolder(const std::string& folder);
    std::string LibraryError() const;
    int Fail(const FtpSessionParams& params, const std::string& text);

    CurlEasyHandle tcp_;  // owns the socket under session_
    LIBSSH2_SESSION* session_ = nullptr;
    LIBSSH2_SFTP* sftp_ = nullptr;
    std::string error_;
};
