#include "engine/session/MySQLConnector.h"

#include <string>

int CMySQLConnector::Connect() {
    mysql_init(Handle);
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(Handle, MYSQL_OPT_PROTOCOL, &protocol);
    const my_bool reconnect = 0;
    mysql_options(Handle, MYSQL_OPT_RECONNECT, &reconnect);
    mysql_options(Handle, MYSQL_OPT_CONNECT_TIMEOUT, &ConnectTimeoutSeconds);
    mysql_options(Handle, MYSQL_OPT_READ_TIMEOUT, &ReadTimeoutSeconds);
    mysql_options(Handle, MYSQL_OPT_WRITE_TIMEOUT, &WriteTimeoutSeconds);
    // A restored script must not be able to make the client read local files: only the files
    // that fragments carry are served, from memory.
    const my_bool localInfile = 0;
    mysql_options(Handle, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    if (LoadData != nullptr)
        LoadData->ServeOn(Handle);
    ApplyCharsetOption();

    const std::string& host = Settings.Host;
    const unsigned long flags = CLIENT_MULTI_RESULTS | (FoundRows != 0 ? CLIENT_FOUND_ROWS : 0);
    if (mysql_real_connect(Handle, host.c_str(), Settings.Username.c_str(),
                           Settings.Password.c_str(), Settings.DatabaseName.c_str(),
                           static_cast<unsigned int>(Settings.Port), nullptr, flags) == nullptr) {
        TunnelPort = -1;
        return -1;
    }
    return 0;
}

int CMySQLConnector::ApplyCharsetOption() {
    UseServerDefaultCharset = 0;
    if (Settings.Charset.empty()) {
        UseServerDefaultCharset = 1;
        return 0;
    }
    // "Do not detect" asks for UTF-8; every server we target has utf8mb4, and the three-byte
    // form would turn characters outside the BMP into question marks.
    const std::string name = Settings.Charset == kCharsetDoNotDetect ? "utf8mb4" : Settings.Charset;
    mysql_options(Handle, MYSQL_SET_CHARSET_NAME, name.c_str());
    return 0;
}
