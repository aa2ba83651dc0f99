#pragma once
// One unbuffered result set of a connection (mysql_use_result), released when the object goes
// out of scope, so that no path can leave rows pending before the next statement.
// Thread safety: one thread at a time (the connection's thread).
#include <mysql.h>

#include <optional>
#include <string>
#include <string_view>

class CServerResult {
  public:
    // Opens the result of the statement just sent on `connection`; IsOpen() is false when the
    // statement gave no result set (or reading it failed at once).
    explicit CServerResult(MYSQL* connection);
    ~CServerResult();
    CServerResult(const CServerResult&) = delete;
    CServerResult& operator=(const CServerResult&) = delete;

    bool IsOpen() const { return result_ != nullptr; }

    // Moves to the next row; false at the end (and when no result is open).
    bool Next();

    // Column `i` of the current row: nullopt for NULL, for a column the row lacks, and when
    // there is no current row. The view lives until the next call of Next or Release.
    std::optional<std::string_view> Value(int i) const;
    // Value(i) as text, `ifMissing` for NULL or a missing column.
    std::string Text(int i, std::string_view ifMissing = "") const;

    // Position of the column named `name` (ASCII letter case ignored); -1 when none is.
    int ColumnIndex(std::string_view name) const;
    // The first of two names that the result has (old and new spellings of a status column).
    int ColumnIndex(std::string_view name, std::string_view otherName) const;
    // The current row's value of the column named `name` or `otherName` (status columns are
    // found by name: their positions differ between server versions, and MySQL 8.0 renamed
    // some of them, Master -> Source, Slave -> Replica); nullopt as Value gives it.
    std::optional<std::string> Column(std::string_view name, std::string_view otherName) const;

    int ColumnCount() const { return columns_; }

    // Frees the result set now (reading and dropping the rows left).
    void Release();

  private:
    MYSQL_RES* result_ = nullptr;
    MYSQL_ROW row_ = nullptr;
    const unsigned long* lengths_ = nullptr;
    int columns_ = 0;
};
