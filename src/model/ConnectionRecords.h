#pragma once
// Settings of one MySQL connection and the stored settings of the other ways of reaching a
// server. Plain values: copies are deep and share nothing.
// Thread safety: values; one thread at a time per object.
//
// Field names are the key names the data files store them under, misspellings included.
// Only Host, Port, Username, Password, DatabaseName and Charset reach a MySQL connection;
// everything else is edited, copied and stored.
#include <cstdint>
#include <string>

struct CProxyBlock {
    int32_t ProxyType = 0;
    int32_t AuthenticationMethod = 0;
    std::string Domain;
    std::string Host;
    int32_t Port = 80;
    std::string Username;
    std::string Password;

    bool operator==(const CProxyBlock&) const = default;
};

struct CSslBlock {
    std::string CA;
    std::string Cipher;
    int32_t UseAuthentication = 0;
    std::string ClientKey;
    std::string ClientCertificate;

    bool operator==(const CSslBlock&) const = default;
};

struct CSshBlock {
    std::string Host;
    std::string Username;
    int32_t Port = 22;
    int32_t AuthenticationMethod = 0;
    std::string PrivateKeyPath;
    std::string Password;
    std::string PassPhrase;
    int32_t UseProxy = 0;
    CProxyBlock ProxyServer;

    bool operator==(const CSshBlock&) const = default;
};

struct CHttpTunnelBlock {
    std::string URL;
    std::string SSLClientCert;
    int32_t UseProxy = 0;
    CProxyBlock ProxyServer;
    int32_t TimeOutSeconds = 0;
    int32_t AlwayUseBase64 = 0;
    int32_t HTTPHeader = 0;
    int32_t UseCredentials = 0;
    int32_t Port = 80;
    std::string Username;
    std::string Password;

    bool operator==(const CHttpTunnelBlock&) const = default;
};

struct COdbcBlock {
    std::string DSNName;
    std::string Username;
    std::string Password;

    bool operator==(const COdbcBlock&) const = default;
};

// What ResolveCharsetChoice makes of "Do not detect": the session then asks for utf8.
inline constexpr const char* kCharsetDoNotDetect = "\r\r";

struct CConnectionBlock {
    // "TCP_IP"
    int32_t ID = -1;
    std::string Name;
    std::string Host = "localhost";
    int32_t Port = 3306;
    std::string Username = "root";
    std::string Password;
    int32_t UseCompression = 0;
    std::string Charset;
    std::string DatabaseName;
    // "Memory_PIPE_Shocket"
    int32_t UseSharedMemory = 0;
    std::string SharedMemoryName;
    int32_t UseNamedPIPE = 0;
    std::string NamedPIPEName;
    int32_t UseSocketFile = 0;
    std::string SocketFilePath;
    // "SSL"
    int32_t UseSSL = 0;
    CSslBlock SSLOptions;
    int32_t SSLVerifyServerCert = 0;
    // "SSH"
    int32_t UseSSH = 0;
    CSshBlock SSHOptions;
    // "HTTP"
    int32_t UseHTTP = 0;
    CHttpTunnelBlock HTTPOptions;
    // "ODBC"
    int32_t UseODBC = 0;
    COdbcBlock ODBCOptions;
    // "Comment"
    std::string Comment;

    // Turns the settings page's character-set choice into what the session takes:
    // "Automatically detect" (any case) -> "" (server default), "Do not detect" (any case)
    // -> kCharsetDoNotDetect, any other text stays. Changes only Charset.
    void ResolveCharsetChoice();

    bool operator==(const CConnectionBlock&) const = default;
};

// A saved connection: the block and the number n of its "Conn%d" element.
struct CConnectionRecord : CConnectionBlock {
    int32_t Order = 0;

    bool operator==(const CConnectionRecord&) const = default;
};
