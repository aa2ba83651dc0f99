#pragma once
// What the source of a binary log said of each table, so that the conversion asks it once per
// table. The source answers for its tables as they are when it is asked; each answer is stamped
// with where the log stood right after it (CBinlogSource::LogPlace), which says what rows it
// describes (BinlogTableTrust.h). A run reads the answers for the tables of its range before it
// converts (Seed); a table asked later is asked then. Without a source every question gets the
// answer that changes nothing: no keys known, no triggers, no definition.
// Thread safety: one thread at a time.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "engine/binlog/BinlogSource.h"

class CBinlogSourceMemo {
  public:
    using CTableName = std::pair<std::string, std::string>;

    // `source` is borrowed and must outlive the questions; null: there is none to ask.
    void SetSource(CBinlogSource* source) { source_ = source; }
    bool HasSource() const { return source_ != nullptr; }

    // Answers read before, for the tables they name (their HeldAt stamped by the reader).
    void Seed(const std::map<CTableName, CBinlogTableDefinition>& definitions,
              const std::map<CTableName, CBinlogTableKeys>& keys);

    // The table's keys (CBinlogSource::TableKeys); the reference lives until Forget.
    const CBinlogTableKeys& Keys(const std::string& database, const std::string& table);
    // Whether the table has triggers (true where the source cannot tell).
    bool HasTriggers(const std::string& database, const std::string& table);
    // The table as the source defines it (CBinlogSource::Definition); not known without a
    // source. The reference lives until Forget.
    const CBinlogTableDefinition& Definition(const std::string& database, const std::string& table);
    // Forgets every answer: the next questions go to the source again.
    void Forget();

  private:
    CBinlogSource* source_ = nullptr;  // fixed after the first question
    std::map<CTableName, CBinlogTableKeys> keys_;
    std::map<CTableName, bool> triggers_;
    std::map<CTableName, CBinlogTableDefinition> definitions_;
};
