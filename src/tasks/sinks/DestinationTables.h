#pragma once
// What the statement runner reads about the destination's tables, once each, and forgets when
// a statement may have changed it: whether the rows of INSERTs into a table may be joined (a
// table of a transactional engine without triggers, and the field of its auto-increment
// column), and whether a fragment's assembly into a table's row statement may go with its
// PREPARE (a table without triggers, which could read @sql).
// Thread safety: one thread at a time (the run's), with the run's session.
#include <map>
#include <string>
#include <string_view>

class CMySQLSession;

class CDestinationTables {
  public:
    explicit CDestinationTables(CMySQLSession& session) : session_(session) {}

    // Whether the last table looked up for joined INSERTs is `database`.`table` (an empty
    // database: the session's current one) and still holds.
    bool InsertTableKnown(const std::string& database, const std::string& table) const;
    // Reads what decides whether the rows of INSERTs into `database`.`table` may be joined;
    // a table that cannot be read is not joinable.
    void LookUpInsertTable(const std::string& database, const std::string& table);
    // What the last lookup found: joinable, and the auto-increment column's field in a row
    // (-1 for none).
    bool InsertTableJoinable() const { return tableJoinable_; }
    int ExplicitField() const { return explicitField_; }

    // What a table's triggers and engine allow a fragment's row statement.
    enum TableKind { kHasTriggers, kTriggerFree, kTriggerFreeTransactional };
    // The kind of `database`.`table` where it was looked up since the last statement that may
    // have changed triggers; null otherwise.
    const TableKind* KnownTriggers(const std::string& database, const std::string& table) const;
    // Reads the kind of `database`.`table` (kHasTriggers when it cannot be read).
    TableKind LookUpTriggers(const std::string& database, const std::string& table);

    // Forgets what `statement`, queued to run, may change; `preparedSingle`: an EXECUTE
    // WEXLARRUN runs a row statement.
    void Follow(std::string_view statement, bool preparedSingle);

  private:
    // Whether `statement` leaves what LookUpInsertTable found as it was, where KeepsTables does
    // not say so (a fragment's row statement, a PREPARE, a USE).
    bool KeepsInsertTable(std::string_view statement, bool preparedSingle) const;
    // Whether `engine` undoes a failed statement whole (the server's list, read once).
    bool TransactionalEngine(const std::string& engine);

    CMySQLSession& session_;
    // What LookUpInsertTable found for the table of the last joinable INSERT; forgotten after
    // any statement that may change tables or the session's quoting rules.
    bool lookedUp_ = false;
    std::string lookedUpTable_;
    bool tableJoinable_ = false;
    int explicitField_ = -1;
    std::string transactionalEngines_;  // ",InnoDB,...," once read
    // Tables (database '\0' table) looked up by LookUpTriggers; forgotten after any statement
    // that may change triggers.
    std::map<std::string, TableKind> triggerFree_;
};
