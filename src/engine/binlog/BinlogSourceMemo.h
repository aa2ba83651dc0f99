#pragma once
// What the source of a binary log said of each table, so that the conversion asks it once per
// table until Forget (a replayed statement may have changed the tables). Without a source every
// question gets the answer that changes nothing: no keys known, no triggers, no history, the
// columns as the log has them.
// Thread safety: one thread at a time.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "engine/binlog/BinlogSource.h"

class CBinlogSourceMemo {
  public:
    // `source` is borrowed and must outlive the questions; null: there is none to ask.
    void SetSource(CBinlogSource* source) { source_ = source; }
    bool HasSource() const { return source_ != nullptr; }

    // The table's keys (CBinlogSource::TableKeys); the reference lives until Forget.
    const CBinlogTableKeys& Keys(const std::string& database, const std::string& table);
    // Whether the table has triggers (true where the source cannot tell).
    bool HasTriggers(const std::string& database, const std::string& table);
    // How many of the `logged` columns of the table's rows the source lists (MariaDB logs its
    // hidden columns after them): fewer than `logged` where it lists fewer (and some), else
    // `logged`. The first answer for a table stands.
    uint32_t ListedColumns(const std::string& database, const std::string& table, uint32_t logged);
    // Whether the table has exactly the `logged` columns and all of them plain (none generated,
    // none invisible). The first answer for a table stands.
    bool ColumnsArePlain(const std::string& database, const std::string& table, uint32_t logged);
    // The table's versioning once KeepVersioning kept it; null before.
    const CBinlogVersioning* KnownVersioning(const std::string& database,
                                             const std::string& table) const;
    // Asks the source (CBinlogSource::Versioning; not kept: the caller keeps what it takes).
    // -1 without a source.
    int AskVersioning(const std::string& database, const std::string& table,
                      CBinlogVersioning& versioning, std::string& error);
    void KeepVersioning(const std::string& database, const std::string& table,
                        const CBinlogVersioning& versioning);
    // Forgets every answer: the next questions go to the source again.
    void Forget();

  private:
    using CTableName = std::pair<std::string, std::string>;

    CBinlogSource* source_ = nullptr;  // fixed after the first question
    std::map<CTableName, CBinlogTableKeys> keys_;
    std::map<CTableName, bool> triggers_;
    std::map<CTableName, uint32_t> listed_;
    std::map<CTableName, bool> plain_;
    std::map<CTableName, CBinlogVersioning> versioning_;
};
