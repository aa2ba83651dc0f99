#pragma once
// What one FTP or SFTP login needs, in the terms of the protocol code (FtpCurlSession,
// SftpSession). CFtpClient fills it from its settings record.
// Thread safety: plain values.
#include <string>

// Where the client finds what it trusts. Empty members take the defaults.
struct FtpTrustSettings {
    // Certificate authorities (PEM) that FTPS servers are verified against; empty = the
    // system's store.
    std::string CaFile;
    // The program's own known-hosts file for SFTP host keys (OpenSSH format); empty =
    // DefaultSftpKnownHostsFile().
    std::string KnownHostsFile;
};

struct FtpProxyParams {
    enum class Kind { kNone, kHttp, kSocks4, kSocks5 };
    Kind ProxyKind = Kind::kNone;
    bool Ntlm = false;   // HTTP proxy: NTLM instead of Basic authentication
    std::string Domain;  // NTLM domain; empty = none
    std::string Host;
    int Port = 80;
    std::string Username;  // SOCKS4: the user id
    std::string Password;  // not used by SOCKS4
};

enum class FtpTlsMode { kNone, kImplicit, kExplicit };
enum class SftpAuthMode { kKey, kPassword, kKeyAndPassword };

struct FtpSessionParams {
    std::string Host;
    int Port = 21;
    std::string Username;
    std::string Password;
    FtpProxyParams Proxy;
    // A folder in the form NormalizeRemoteFolder gives: "/" (the server's root) or a path
    // relative to the login folder that ends with "/".
    std::string RemoteFolder = "/";
    // Bounds every connect and every wait for a reply.
    long TimeoutMs = 15000;

    // FTP only.
    FtpTlsMode Tls = FtpTlsMode::kNone;
    bool Passive = true;
    std::string CaFile;  // empty = the system's store

    // SFTP only.
    SftpAuthMode SftpAuth = SftpAuthMode::kPassword;
    std::string PrivateKeyFile;  // OpenSSH private key; read only when the mode uses a key
    std::string KnownHostsFile;  // must not be empty
};
