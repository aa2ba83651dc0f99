/*
 * Answers questions about a table from three maps and asks the source only on a miss, which
 * inserts a default entry and then fills it in. Seeded entries count as answered, so the source is
 * not asked about those tables.
 */
#include "engine/binlog/BinlogSourceMemo.h"

void CBinlogSourceMemo::Seed(const std::map<CTableName, CBinlogTableDefinition>& definitions,
                             const std::map<CTableName, CBinlogTableKeys>& keys) {
    for (const auto& [name, definition] : definitions)
        definitions_.insert_or_assign(name, definition);
    for (const auto& [name, known] : keys)
        keys_.insert_or_assign(name, known);
}

const CBinlogTableKeys& CBinlogSourceMemo::Keys(const std::string& database,
                                                const std::string& table) {
    auto [known, added] = keys_.try_emplace({database, table});
    // Without a source the default entry stays in the map, so a source set later is not asked
    // about this table until Forget.
    if (added && source_ != nullptr) {
        known->second = source_->TableKeys(database, table);
        known->second.HeldAt = source_->LogPlace();
    }
    return known->second;
}

bool CBinlogSourceMemo::HasTriggers(const std::string& database, const std::string& table) {
    if (source_ == nullptr)
        return false;
    // The entry starts as true, so the cautious answer is what remains if the source throws.
    auto [known, added] = triggers_.try_emplace({database, table}, true);
    if (added)
        known->second = source_->HasTriggers(database, table);
    return known->second;
}

const CBinlogTableDefinition& CBinlogSourceMemo::Definition(const std::string& database,
                                                            const std::string& table) {
    auto [known, added] = definitions_.try_emplace({database, table});
    if (added && source_ != nullptr) {
        known->second = source_->Definition(database, table);
        // A definition that failed is remembered too, but without a log place.
        if (known->second.Error.empty())
            known->second.HeldAt = source_->LogPlace();
    }
    return known->second;
}

void CBinlogSourceMemo::Forget() {
    // A source may cache as well, as CBinlogSourceConnection does with foreign keys; clearing only
    // the maps would bring its old answers back.
    if (source_ != nullptr)
        source_->Forget();
    keys_.clear();
    triggers_.clear();
    definitions_.clear();
}
