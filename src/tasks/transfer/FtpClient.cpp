/*
 * Translates a connection record into login parameters and runs the login through an
 * FtpCurlSession or an SftpSession. The constructor settles the folder's form and the known-hosts
 * path once, and MakeParams builds fresh parameters from them for each attempt. Each connect first
 * ends whatever was open, then replaces the session of its own protocol and notes the protocol in
 * lastWasSftp_, by which GetLastErrorText picks its source.
 */
#include "tasks/transfer/FtpClient.h"

#include "tasks/transfer/FtpCurlSession.h"
#include "tasks/transfer/SftpKnownHosts.h"
#include "tasks/transfer/SftpSession.h"

// "//a//b/" becomes "a//b/", then "a//b", then "a/b", and returns as "a/b/". The leading slash is
// lost, so "/pub" means pub below the login folder; only a text that is empty or all slashes means
// the root.
std::string NormalizeRemoteFolder(const std::string& folder) {
    std::string text = folder;
    for (char& ch : text) {
        if (ch == '\\')
            ch = '/';
    }
    size_t first = text.find_first_not_of('/');
    if (first == std::string::npos)
        return "/";
    text.erase(0, first);
    // The text now starts with a character other than '/', so the search always finds one, and
    // erasing from the very end is allowed.
    text.erase(text.find_last_not_of('/') + 1);
    std::string out;
    for (char ch : text) {
        if (ch == '/' && !out.empty() && out.back() == '/')
            continue;
        out += ch;
    }
    return out + "/";
}

CFtpClient::CFtpClient(const CFtpConnectBlock& settings, const FtpTrustSettings& trust)
    : Settings_(settings), trust_(trust) {
    Settings_.RemoteFloder = NormalizeRemoteFolder(Settings_.RemoteFloder);
    if (trust_.KnownHostsFile.empty())
        trust_.KnownHostsFile = DefaultSftpKnownHostsFile();
}

CFtpClient::~CFtpClient() {
    Disconnect();
}

// Fills the FTP and the SFTP fields alike; each session reads those of its own protocol.
FtpSessionParams CFtpClient::MakeParams() const {
    FtpSessionParams p;
    p.Host = Settings_.Host;
    p.Port = Settings_.Port;
    p.Username = Settings_.Username;
    p.Password = Settings_.Password;
    p.RemoteFolder = Settings_.RemoteFloder;
    p.TimeoutMs = 15000;

    switch (Settings_.Protocol) {
        case kFtpProtocolImplicitTls:
            p.Tls = FtpTlsMode::kImplicit;
            break;
        case kFtpProtocolExplicitTls:
            p.Tls = FtpTlsMode::kExplicit;
            break;
        default:
            p.Tls = FtpTlsMode::kNone;
            break;
    }
    p.Passive = Settings_.ConnectType == kFtpConnectPassive;
    p.CaFile = trust_.CaFile;

    switch (Settings_.FTPType) {
        case kFtpTypeSftpKey:
            p.SftpAuth = SftpAuthMode::kKey;
            break;
        case kFtpTypeSftpPasswordAndKey:
            p.SftpAuth = SftpAuthMode::kKeyAndPassword;
            break;
        // Password login takes this branch. Codes that name no SFTP login also land here, but
        // ConnectSftp turns them away before it calls MakeParams, and the FTP session does not
        // read this field.
        default:
            p.SftpAuth = SftpAuthMode::kPassword;
            break;
    }
    p.PrivateKeyFile = Settings_.PrivateKey;
    p.KnownHostsFile = trust_.KnownHostsFile;

    // Without a proxy the block keeps its default kind, kNone, for which ApplyCurlProxy sets
    // nothing.
    if (Settings_.UseProxy != 0) {
        const CProxyBlock& proxy = Settings_.ProxyServer;
        switch (proxy.ProxyType) {
            case kProxyTypeHttp:
                p.Proxy.ProxyKind = FtpProxyParams::Kind::kHttp;
                break;
            case kProxyTypeSocks4:
                p.Proxy.ProxyKind = FtpProxyParams::Kind::kSocks4;
                break;
            case kProxyTypeSocks5:
                p.Proxy.ProxyKind = FtpProxyParams::Kind::kSocks5;
                break;
            default:
                p.Proxy.ProxyKind = FtpProxyParams::Kind::kNone;
                break;
        }
        // Any code but kProxyAuthLogin selects NTLM. For FTP the flag matters only with an HTTP
        // proxy.
        p.Proxy.Ntlm = proxy.AuthenticationMethod != kProxyAuthLogin;
        p.Proxy.Domain = proxy.Domain;
        p.Proxy.Host = proxy.Host;
        p.Proxy.Port = proxy.Port;
        p.Proxy.Username = proxy.Username;
        p.Proxy.Password = proxy.Password;
    }
    return p;
}

int CFtpClient::ConnectFtp() {
    Disconnect();
    lastWasSftp_ = false;
    ftp_ = std::make_unique<FtpCurlSession>();
    return ftp_->Connect(MakeParams());
}

// The new session is made before the type is checked, so a refused type cannot leave an earlier
// session's error behind. FTPType 0, plain FTP, ends with "The server type 0 names no SFTP login
// method."
int CFtpClient::ConnectSftp() {
    Disconnect();
    lastWasSftp_ = true;
    sftp_ = std::make_unique<SftpSession>();
    ownError_.clear();
    if (Settings_.FTPType != kFtpTypeSftpKey && Settings_.FTPType != kFtpTypeSftpPassword &&
        Settings_.FTPType != kFtpTypeSftpPasswordAndKey) {
        // No way to authenticate is chosen: nothing is sent.
        ownError_ =
            "The server type " + std::to_string(Settings_.FTPType) + " names no SFTP login method.";
        return -1;
    }
    return sftp_->Connect(MakeParams());
}

std::string CFtpClient::GetLastErrorText() const {
    // ownError_ is looked at only after an SFTP attempt, because ConnectFtp does not clear it.
    if (lastWasSftp_) {
        if (!ownError_.empty())
            return ownError_;
        if (sftp_ && !sftp_->ErrorText().empty())
            return sftp_->ErrorText();
        return "SFTP connect failed!";
    }
    if (ftp_ && !ftp_->ErrorText().empty())
        return ftp_->ErrorText();
    return "FTP connect failed!";
}

// The session objects stay, so the FTP session's error text can still be read after this.
void CFtpClient::Disconnect() {
    if (ftp_)
        ftp_->Disconnect();
    if (sftp_)
        sftp_->Disconnect();
}
