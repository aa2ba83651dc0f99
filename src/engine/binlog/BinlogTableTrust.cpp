#include "engine/binlog/BinlogTableTrust.h"

#include <string_view>

#include "engine/binlog/BinlogFormat.h"
#include "platform/AsciiCase.h"

using namespace binlog;

bool LoggedTypeFits(const std::string& dataType, int32_t type) {
    struct CFit {
        std::string_view DataType;
        int32_t Type, OrType;
    };
    // The temporal types have an older layout of their own, which tables made before the
    // newer one keep.
    static constexpr CFit kFits[] = {
        {"tinyint", kTypeTiny, kTypeTiny},
        {"smallint", kTypeShort, kTypeShort},
        {"mediumint", kTypeInt24, kTypeInt24},
        {"int", kTypeLong, kTypeLong},
        {"integer", kTypeLong, kTypeLong},
        {"bigint", kTypeLongLong, kTypeLongLong},
        {"float", kTypeFloat, kTypeFloat},
        {"double", kTypeDouble, kTypeDouble},
        {"double precision", kTypeDouble, kTypeDouble},
        {"real", kTypeDouble, kTypeDouble},
        {"decimal", kTypeNewDecimal, kTypeDecimal},
        {"numeric", kTypeNewDecimal, kTypeDecimal},
        {"date", kTypeDate, kTypeNewDate},
        {"time", kTypeTime2, kTypeTime},
        {"datetime", kTypeDateTime2, kTypeDateTime},
        {"timestamp", kTypeTimestamp2, kTypeTimestamp},
        {"year", kTypeYear, kTypeYear},
        {"char", kTypeString, kTypeString},
        {"binary", kTypeString, kTypeString},
        {"enum", kTypeString, kTypeEnum},
        {"set", kTypeString, kTypeSet},
        {"uuid", kTypeString, kTypeString},
        {"inet6", kTypeString, kTypeString},
        {"inet4", kTypeString, kTypeString},
        {"varchar", kTypeVarchar, kTypeVarString},
        {"varbinary", kTypeVarchar, kTypeVarString},
        {"tinytext", kTypeBlob, kTypeBlob},
        {"text", kTypeBlob, kTypeBlob},
        {"mediumtext", kTypeBlob, kTypeBlob},
        {"longtext", kTypeBlob, kTypeBlob},
        {"tinyblob", kTypeBlob, kTypeBlob},
        {"blob", kTypeBlob, kTypeBlob},
        {"mediumblob", kTypeBlob, kTypeBlob},
        {"longblob", kTypeBlob, kTypeBlob},
        {"json", kTypeJson, kTypeBlob},
        {"bit", kTypeBit, kTypeBit},
        {"geometry", kTypeGeometry, kTypeGeometry},
        {"point", kTypeGeometry, kTypeGeometry},
        {"linestring", kTypeGeometry, kTypeGeometry},
        {"polygon", kTypeGeometry, kTypeGeometry},
        {"multipoint", kTypeGeometry, kTypeGeometry},
        {"multilinestring", kTypeGeometry, kTypeGeometry},
        {"multipolygon", kTypeGeometry, kTypeGeometry},
        {"geometrycollection", kTypeGeometry, kTypeGeometry},
        {"geomcollection", kTypeGeometry, kTypeGeometry},
    };
    for (const CFit& fit : kFits) {
        if (AsciiEqualsNoCase(dataType, fit.DataType))
            return type == fit.Type || type == fit.OrType;
    }
    return false;  // a type we do not know: nothing to say it is the logged one
}

bool CBinlogTableTrust::NoteChange(const std::string& database, const std::string& table,
                                   int64_t time) {
    const CTableName name(database, table);
    changedAt_[name] = time;
    bool& relied = keysRelied_[name];
    const bool broken = relied;
    relied = false;
    return !broken;
}

bool CBinlogTableTrust::NoteChangeOfAll(const std::string& database, int64_t time) {
    bool kept = true;
    for (auto& [name, relied] : keysRelied_) {
        if (!database.empty() && name.first != database)
            continue;
        changedAt_[name] = time;
        kept = kept && !relied;
        relied = false;
    }
    return kept;
}

bool CBinlogTableTrust::Describes(const std::string& database, const std::string& table,
                                  int64_t time, const CBinlogTableDefinition& definition,
                                  const std::vector<int32_t>& types,
                                  const std::vector<std::string>& names) const {
    if (!definition.Known || definition.DefinedAt < 0 || definition.DefinedAt > time)
        return false;
    const CTableName name(database, table);
    if (definition.DefinedAt == time) {
        const auto seen = changedAt_.find(name);
        if (seen == changedAt_.end() || seen->second != time || rangeEnd_ <= time)
            return false;
    }
    // The listed columns, then the hidden ones: the periods of a table versioned without
    // columns of its own (TIMESTAMP(6)), then the hashes of long unique keys (BIGINT).
    const std::vector<CBinlogSourceColumn>& listed = definition.Columns;
    const size_t hidden = definition.HiddenPeriods + definition.HiddenHashes;
    if (types.size() != listed.size() + hidden)
        return false;
    for (size_t k = 0; k < listed.size(); ++k) {
        if (!LoggedTypeFits(listed[k].DataType, types[k]))
            return false;
        if (!names.empty() && !AsciiEqualsNoCase(names[k], listed[k].Name))
            return false;
    }
    for (size_t k = listed.size(); k < types.size(); ++k) {
        const bool period = k < listed.size() + definition.HiddenPeriods;
        if (types[k] != (period ? kTypeTimestamp2 : kTypeLongLong))
            return false;
    }
    return true;
}
