/*
 * Walks a result set row by row, straight from the connection: the constructor opens it, Next
 * fetches a row with its byte lengths, and the lookups read that current row. The connection can
 * take no other statement until the rows have been read to the end or Release has dropped them.
 */
#include "engine/session/ServerResult.h"

#include "platform/AsciiCase.h"

CServerResult::CServerResult(MYSQL* connection) {
    if (connection == nullptr)
        return;
    result_ = mysql_use_result(connection);
    if (result_ != nullptr)
        columns_ = static_cast<int>(mysql_num_fields(result_));
}

CServerResult::~CServerResult() {
    Release();
}

bool CServerResult::Next() {
    if (result_ == nullptr)
        return false;
    row_ = mysql_fetch_row(result_);
    // The lengths belong to the row fetched last, so they are taken again after each fetch.
    lengths_ = row_ != nullptr ? mysql_fetch_lengths(result_) : nullptr;
    return row_ != nullptr;
}

std::optional<std::string_view> CServerResult::Value(int i) const {
    if (row_ == nullptr || i < 0 || i >= columns_ || row_[i] == nullptr)
        return std::nullopt;
    // Built with the byte count, so a value that contains zero bytes is not cut short.
    return std::string_view(row_[i], lengths_[i]);
}

std::string CServerResult::Text(int i, std::string_view ifMissing) const {
    const auto v = Value(i);
    return std::string(v ? *v : ifMissing);
}

int CServerResult::ColumnIndex(std::string_view name) const {
    if (result_ == nullptr)
        return -1;
    const MYSQL_FIELD* fields = mysql_fetch_fields(result_);
    for (int i = 0; i < columns_; ++i) {
        if (AsciiEqualsNoCase(std::string_view(fields[i].name, fields[i].name_length), name)) {
            return i;
        }
    }
    return -1;
}

int CServerResult::ColumnIndex(std::string_view name, std::string_view otherName) const {
    const int i = ColumnIndex(name);
    return i >= 0 ? i : ColumnIndex(otherName);
}

void CServerResult::Release() {
    if (result_ != nullptr)
        mysql_free_result(result_);
    result_ = nullptr;
    row_ = nullptr;
    lengths_ = nullptr;
    columns_ = 0;
}

std::optional<std::string> CServerResult::Column(std::string_view name,
                                                 std::string_view otherName) const {
    // When neither name is found the index is -1, which Value answers with nullopt.
    const auto v = Value(ColumnIndex(name, otherName));
    if (!v)
        return std::nullopt;
    return std::string(*v);
}
