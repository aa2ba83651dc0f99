// The statements of a backup's connection and what it knows of its server.
#include "engine/session/BackupConnection.h"

#include "engine/session/SqlQuoting.h"

int CBackupConnection::ExecuteSql(std::string_view sql) {
    // The true length: a terminating zero byte must never reach the server (it would be
    // written into the binary log as part of the statement).
    // Failures are 1 whatever the client library answered: it also answers -1, which callers
    // would take for the engine's "nothing to do".
    return mysql_real_query(Connection, sql.data(), static_cast<unsigned long>(sql.size())) == 0
               ? 0
               : 1;
}

int CBackupConnection::ExecuteSqlUtf8(std::string_view sql) {
    // utf8mb4 where the server has it, so that characters outside the BMP survive.
    const char* utf8 = ServerVersion >= 50503 ? "utf8mb4" : "utf8";
    auto quiet = [this](const std::string& statement) {
        if (ExecuteSql(statement) == 0)
            DrainResults();
    };
    quiet("SET @OLD_UTF8_CLIENT=@@CHARACTER_SET_CLIENT");
    quiet("SET @OLD_UTF8_CONNECTION=@@CHARACTER_SET_CONNECTION");
    quiet(std::string("SET CHARACTER_SET_CLIENT='") + utf8 + "'");
    quiet(std::string("SET CHARACTER_SET_CONNECTION='") + utf8 + "'");
    SavedErrorNumber = 0;
    SavedErrorText.clear();
    int rc = ExecuteSql(sql);
    // The restoring statements can only follow once the wrapped statement's rows are read, and
    // they clear the connection's error: read the rows now and keep the error for the caller.
    if (rc == 0)
        rc = DrainResults();
    if (rc != 0) {
        SavedErrorNumber = mysql_errno(Connection);
        SavedErrorText = mysql_error(Connection);
    }
    quiet("SET CHARACTER_SET_CLIENT=@OLD_UTF8_CLIENT");
    quiet("SET CHARACTER_SET_CONNECTION=@OLD_UTF8_CONNECTION");
    return rc;
}

int CBackupConnection::QuerySingleValue(std::string_view sql, std::string& value) {
    value.clear();
    const int rc = ExecuteSql(sql);
    if (rc != 0)
        return rc;
    MYSQL_RES* result = mysql_use_result(Connection);
    if (result == nullptr)
        return 0;
    if (MYSQL_ROW row = mysql_fetch_row(result); row != nullptr && mysql_num_fields(result) > 0) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        if (row[0] != nullptr)
            value.assign(row[0], lengths[0]);
    }
    mysql_free_result(result);
    DrainResults();
    return 0;
}

int CBackupConnection::DrainResults() {
    for (;;) {
        if (MYSQL_RES* result = mysql_use_result(Connection))
            mysql_free_result(result);
        const int next = mysql_next_result(Connection);
        if (next != 0)
            return next > 0 ? 1 : 0;
    }
}

int CBackupConnection::ReadServerVersion(std::string& text) {
    const char* info = mysql_get_server_info(Connection);
    text = info != nullptr ? info : "";
    return static_cast<int>(mysql_get_server_version(Connection));
}

int CBackupConnection::GetConnectionCharset(std::string& charset) {
    return QuerySingleValue("SELECT @@CHARACTER_SET_CONNECTION", charset);
}

int CBackupConnection::GetServerVersion(std::string& text) const {
    text = ServerVersionText;
    return 0;
}

bool CBackupConnection::IsMariaDb() const {
    return ServerVersionText.find("MariaDB") != std::string::npos;
}

int CBackupConnection::SelectDatabase(std::string_view name) {
    const std::string db(name);
    return mysql_select_db(Connection, db.c_str()) == 0 ? 1 : 0;
}

std::string CBackupConnection::QuoteName(std::string_view name) const {
    return QuoteIdentifierIf(name, QuoteNames != 0);
}

std::string CBackupConnection::Literal(std::string_view value) const {
    return QuoteString(Connection, value);
}
