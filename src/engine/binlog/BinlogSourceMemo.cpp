#include "engine/binlog/BinlogSourceMemo.h"

const CBinlogTableKeys& CBinlogSourceMemo::Keys(const std::string& database,
                                                const std::string& table) {
    auto [known, added] = keys_.try_emplace({database, table});
    if (added && source_ != nullptr)
        known->second = source_->TableKeys(database, table);
    return known->second;
}

bool CBinlogSourceMemo::HasTriggers(const std::string& database, const std::string& table) {
    if (source_ == nullptr)
        return false;
    auto [known, added] = triggers_.try_emplace({database, table}, true);
    if (added)
        known->second = source_->HasTriggers(database, table);
    return known->second;
}

const CBinlogTableDefinition& CBinlogSourceMemo::Definition(const std::string& database,
                                                            const std::string& table) {
    auto [known, added] = definitions_.try_emplace({database, table});
    if (added && source_ != nullptr)
        known->second = source_->Definition(database, table);
    return known->second;
}

void CBinlogSourceMemo::Forget() {
    if (source_ != nullptr)
        source_->Forget();
    keys_.clear();
    triggers_.clear();
    definitions_.clear();
}
