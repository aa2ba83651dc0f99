#pragma once
// Logs in to the FTP or SFTP server of a CFtpConnectBlock and makes sure its remote folder
// exists (used to test the settings of the FTP options page).
// Thread safety: one thread at a time. Connect calls block, each wait bounded by 15 s.
#include <memory>
#include <string>

#include "model/OptionRecords.h"
#include "tasks/transfer/FtpSessionParams.h"

class FtpCurlSession;
class SftpSession;

// FTPType codes.
constexpr int kFtpTypeFtp = 0;
constexpr int kFtpTypeSftpKey = 1;
constexpr int kFtpTypeSftpPassword = 2;
constexpr int kFtpTypeSftpPasswordAndKey = 3;
// Protocol codes.
constexpr int kFtpProtocolPlain = 0;
constexpr int kFtpProtocolImplicitTls = 1;
constexpr int kFtpProtocolExplicitTls = 2;
// ConnectType codes.
constexpr int kFtpConnectPassive = 0;
constexpr int kFtpConnectActive = 1;
// ProxyType codes of the proxy record.
constexpr int kProxyTypeHttp = 0;
constexpr int kProxyTypeSocks4 = 1;
constexpr int kProxyTypeSocks5 = 2;
// AuthenticationMethod codes of the proxy record.
constexpr int kProxyAuthLogin = 0;
constexpr int kProxyAuthNtlm = 1;

// The form in which a remote folder is used: "\" becomes "/", leading and trailing "/" are
// removed, "//" runs become one "/", and one "/" is appended. "" gives "/"; "\backup\\daily\"
// gives "backup/daily/".
std::string NormalizeRemoteFolder(const std::string& folder);

class CFtpClient {
  public:
    // Copies `settings` (the remote folder normalised). `trust` names the certificate
    // authorities and the known-hosts file; its empty members take the defaults (the system's
    // certificate store; DefaultSftpKnownHostsFile()).
    explicit CFtpClient(const CFtpConnectBlock& settings, const FtpTrustSettings& trust = {});
    ~CFtpClient();  // disconnects what is still connected
    CFtpClient(const CFtpClient&) = delete;
    CFtpClient& operator=(const CFtpClient&) = delete;

    // FTP or FTPS login, then the remote folder is entered (its missing levels created) and
    // the transfer type set to binary. 0 = connected and in the folder; -1 = failure.
    int ConnectFtp();

    // SFTP login by FTPType (1 key, 2 password, 3 password and key; any other value fails)
    // after the host key was checked against the known-hosts file, then the remote folder is
    // opened (its missing levels created). 0 = connected and the folder open; -1 = failure.
    int ConnectSftp();

    // Why the last connect failed, never with a password in it. When no reason is known:
    // "FTP connect failed!" (after ConnectFtp) or "SFTP connect failed!" (after ConnectSftp).
    std::string GetLastErrorText() const;

    // Ends any connection; harmless when none is open.
    void Disconnect();

    // The copy of the settings, with the remote folder normalised.
    const CFtpConnectBlock& Settings() const { return Settings_; }

  private:
    FtpSessionParams MakeParams() const;

    // Fixed after construction.
    CFtpConnectBlock Settings_;
    FtpTrustSettings trust_;

    std::unique_ptr<FtpCurlSession> ftp_;
    std::unique_ptr<SftpSession> sftp_;
    bool lastWasSftp_ = false;
    std::string ownError_;  // a failure found before any session was tried
};
