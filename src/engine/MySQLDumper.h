#pragma once
// The dump engine object inside every session: the connection, the server version, the
// connection's character set and collation, a copy of the dump options, the sink, and one flag
// per session variable a backup changed so the changes can be undone at the end.
// Thread safety: one thread at a time (the session's thread).
#include <mysql.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/EngineCallbacks.h"
#include "model/SelectionRecords.h"

// Engine results.
constexpr int kEngineDone = 0;
constexpr int kEngineStopped = 2;
constexpr int kEngineNothingToDo = -1;

class CMySQLDumper {
public:
    CMySQLDumper() = default;
    CMySQLDumper(const CMySQLDumper&) = delete;
    CMySQLDumper& operator=(const CMySQLDumper&) = delete;

    // Sends the statement bytes with their true length; the result of mysql_real_query
    // (0 = success). The statement path of every engine step.
    int ExecuteSql(std::string_view sql);

    // Sends UTF-8 text (user-typed SQL) with the connection's client character set switched to
    // UTF-8 around it; the wrapper statements' results are ignored. The wrapped statement's
    // result; its rows are read and dropped, and its error is kept in SavedErrorNumber and
    // SavedErrorText (the restoring statements clear the connection's own).
    int ExecuteSqlUtf8(std::string_view sql);

    // Runs a statement that returns one value and puts the first column of the first row into
    // `value` (NULL becomes ""). The statement's result; `value` is "" on failure.
    int QuerySingleValue(std::string_view sql, std::string& value);

    // Reads and drops every pending result set so the next statement can be sent.
    void DrainResults();

    // The server version number (major*10000 + minor*100 + patch); `text` gets the version text.
    int ReadServerVersion(std::string& text);
    // "SELECT @@CHARACTER_SET_CONNECTION" into `charset`; the statement's result.
    int GetConnectionCharset(std::string& charset);
    // The version text read when the session opened; returns 0.
    int GetServerVersion(std::string& text) const;
    // mysql_select_db; 1 when the database was selected, 0 when not.
    int SelectDatabase(std::string_view name);

    // The sink's answer to OnMessage, or 1 without a sink.
    int Report(int code, const std::string& text);

    // Fields, in the order and with the values the engine's steps expect.
    int32_t AppendDelimiter = 1;
    MYSQL* Connection = nullptr;  // borrowed: the session's handle
    int32_t ServerVersion = 0;
    std::string ServerVersionText;
    int32_t UniqueChecksSaved = 0;
    int32_t ForeignKeyChecksSaved = 0;
    int32_t SqlModeSaved = 0;
    int32_t SqlNotesSaved = 0;
    int32_t CharsetSaved = 0;
    int32_t TimeZoneSaved = 0;
    int32_t SlaveSqlThreadStopped = 0;
    int32_t ContinueEvenIfError = 0;
    int32_t UseServerDefaultCharset = 0;
    CMySQLCallBackBase* Sink = nullptr;  // borrowed, may be null
    int32_t QuoteNames = 1;
    std::string LineEnd;
    std::string ConnectionCharset;
    std::string ConnectionCollation;
    CDumpAdvancedSettings Options;

    // The error of the last failed ExecuteSqlUtf8 (0 and "" when it succeeded).
    unsigned int SavedErrorNumber = 0;
    std::string SavedErrorText;
};
