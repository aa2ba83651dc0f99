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

uint32_t CBinlogSourceMemo::ListedColumns(const std::string& database, const std::string& table,
                                          uint32_t logged) {
    auto [known, added] = listed_.try_emplace({database, table}, logged);
    if (!added || source_ == nullptr)
        return known->second;
    const uint64_t listed = source_->ListedColumns(database, table);
    if (listed > 0 && listed < logged)
        known->second = static_cast<uint32_t>(listed);
    return known->second;
}

bool CBinlogSourceMemo::ColumnsArePlain(const std::string& database, const std::string& table,
                                        uint32_t logged) {
    if (source_ == nullptr)
        return false;
    auto [known, added] = plain_.try_emplace({database, table}, false);
    if (!added)
        return known->second;
    uint64_t columns = 0;
    known->second = source_->ColumnsArePlain(database, table, columns) && columns == logged;
    return known->second;
}

const CBinlogVersioning* CBinlogSourceMemo::KnownVersioning(const std::string& database,
                                                            const std::string& table) const {
    const auto known = versioning_.find({database, table});
    return known != versioning_.end() ? &known->second : nullptr;
}

int CBinlogSourceMemo::AskVersioning(const std::string& database, const std::string& table,
                                     CBinlogVersioning& versioning, std::string& error) {
    if (source_ == nullptr)
        return -1;
    return source_->Versioning(database, table, versioning, error);
}

void CBinlogSourceMemo::KeepVersioning(const std::string& database, const std::string& table,
                                       const CBinlogVersioning& versioning) {
    versioning_[{database, table}] = versioning;
}

void CBinlogSourceMemo::Forget() {
    if (source_ != nullptr)
        source_->Forget();
    keys_.clear();
    triggers_.clear();
    listed_.clear();
    plain_.clear();
    versioning_.clear();
}
