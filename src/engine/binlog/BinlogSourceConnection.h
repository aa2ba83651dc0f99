#pragma once
// The source of a binary log asked over a connection to it: each question is one or two
// queries of its information_schema.
// Thread safety: one thread at a time, and no other use of the connection during a question
// (it must not be carrying an event stream then).
#include <mysql.h>

#include "engine/binlog/BinlogSource.h"

class CBinlogSourceConnection : public CBinlogSource {
  public:
    // `connection` is borrowed and must outlive this object.
    explicit CBinlogSourceConnection(MYSQL* connection) : connection_(connection) {}

    CBinlogTableKeys TableKeys(const std::string& database, const std::string& table) override;
    bool HasTriggers(const std::string& database, const std::string& table) override;
    int Versioning(const std::string& database, const std::string& table,
                   CBinlogVersioning& versioning, std::string& error) override;
    uint64_t ListedColumns(const std::string& database, const std::string& table) override;
    bool ColumnsArePlain(const std::string& database, const std::string& table,
                         uint64_t& columns) override;

  private:
    MYSQL* const connection_;
};
