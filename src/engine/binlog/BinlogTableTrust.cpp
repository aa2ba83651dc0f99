/*
 * Decides whether what the source says of a table now may be used for rows logged earlier. The log
 * is asked first: CBinlogTableChanges::Between compares the current event's place with the place
 * the answer was held at, so the changes and the event's place must be set before the checks run.
 * Only then does Describes match the columns with the event's table map one by one, using
 * LoggedTypeFits. Where only columns changed, LoggedKeys can still carry the keys over by column
 * name. Whatever cannot be shown to agree gives false.
 */
#include "engine/binlog/BinlogTableTrust.h"

#include <string_view>

#include "engine/binlog/BinlogFormat.h"
#include "platform/AsciiCase.h"

using namespace binlog;

// Compares the name without ASCII case and takes either of two type bytes; a type with a single
// layout simply repeats its byte. "datetime", for example, fits kTypeDateTime2 and the older
// kTypeDateTime, but not kTypeTimestamp2.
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

// Judges by the log alone, since keys carry no column types to compare. Answer::kColumns is
// refused because keys name their columns by position, which such a change may have shifted;
// LoggedKeys handles that case.
bool CBinlogTableTrust::KeysDescribe(const std::string& database, const std::string& table,
                                     const CBinlogTableKeys& keys) const {
    // Columns added after the others add no unique key (RowShapeChange::kTrailingColumns).
    if (!keys.Known || changes_ == nullptr)
        return false;
    const CBinlogTableChanges::Answer answer =
        changes_->Between(database, table, place_, keys.HeldAt);
    return answer == CBinlogTableChanges::Answer::kDescribes ||
           answer == CBinlogTableChanges::Answer::kTrailingColumns;
}

// Translates each key column from its position in the source's definition to its position in the
// event. With source columns (x, id, a) and logged names (id, a), key position 1 is "id", which
// becomes logged position 0 and must then equal the logged primary key {0}.
bool CBinlogTableTrust::LoggedKeys(const std::string& database, const std::string& table,
                                   const CBinlogTableDefinition& definition,
                                   const CBinlogTableKeys& keys,
                                   const std::vector<std::string>& names,
                                   const std::vector<uint32_t>& primaryKey,
                                   CBinlogTableKeys& logged) const {
    using Answer = CBinlogTableChanges::Answer;
    if (changes_ == nullptr || !definition.Known || !keys.Known || names.empty() ||
        primaryKey.empty() || keys.KeyName != "PRIMARY" || definition.Versioned ||
        definition.HiddenPeriods != 0 || definition.HiddenHashes != 0)
        return false;
    std::vector<std::string> touched;
    // The definition and the keys may have been held at different places, and positions in one are
    // looked up in the other, so a kChanged for either refuses both.
    for (const CBinlogPlace answered : {definition.HeldAt, keys.HeldAt}) {
        if (changes_->Between(database, table, place_, answered, &touched) == Answer::kChanged)
            return false;
    }
    // A key's column by its name among the logged columns. A column of another unique key than
    // the primary one that a change since retyped may have had a hidden hash then (a long
    // unique key), which the rows would hold: not taken.
    auto loggedColumn = [&](uint32_t column, uint32_t& at, bool primary) {
        if (column >= definition.Columns.size())
            return false;
        const std::string& name = definition.Columns[column].Name;
        for (const std::string& t : touched) {
            if (!primary && AsciiEqualsNoCase(t, name))
                return false;
        }
        size_t found = 0;
        // The search runs on after a match so that a repeated name is noticed: no match and two
        // matches are both refused, as neither gives one certain position.
        for (size_t k = 0; k < names.size(); ++k) {
            if (AsciiEqualsNoCase(names[k], name)) {
                at = static_cast<uint32_t>(k);
                ++found;
            }
        }
        return found == 1;
    };
    // Filled step by step, so a false return can leave it half built; Known is set only once every
    // check has passed.
    logged = CBinlogTableKeys();
    for (const std::vector<uint32_t>& unique : keys.Unique) {
        std::vector<uint32_t>& columns = logged.Unique.emplace_back();
        // The primary key is recognised among the unique keys by having the same columns in the
        // same order. Its columns may be retyped ones, because the result is still checked against
        // the logged primary key below.
        const bool primary = unique == keys.Key;
        for (const uint32_t column : unique) {
            if (!loggedColumn(column, columns.emplace_back(), primary))
                return false;
        }
    }
    for (const uint32_t column : keys.Key) {
        if (!loggedColumn(column, logged.Key.emplace_back(), true))
            return false;
    }
    // The order counts too: a key (a, b) does not match a logged key (b, a).
    if (logged.Key != primaryKey)
        return false;
    logged.Known = true;
    logged.KeyName = keys.KeyName;
    logged.HeldAt = keys.HeldAt;
    return true;
}

bool CBinlogTableTrust::Describes(const std::string& database, const std::string& table,
                                  const CBinlogTableDefinition& definition,
                                  const std::vector<int32_t>& types,
                                  const std::vector<std::string>& names) const {
    if (!definition.Known || changes_ == nullptr)
        return false;
    const CBinlogTableChanges::Answer answer =
        changes_->Between(database, table, place_, definition.HeldAt);
    // After a kColumns change a column may have moved or been retyped, so comparing by position
    // could pair a value with the wrong column.
    if (answer == CBinlogTableChanges::Answer::kChanged ||
        answer == CBinlogTableChanges::Answer::kColumns)
        return false;
    // The listed columns, then the hidden ones: the periods of a table versioned without
    // columns of its own (TIMESTAMP(6)), then the hashes of long unique keys (BIGINT).
    const std::vector<CBinlogSourceColumn>& listed = definition.Columns;
    const size_t hidden = definition.HiddenPeriods + definition.HiddenHashes;
    size_t described = listed.size();
    if (answer == CBinlogTableChanges::Answer::kTrailingColumns) {
        // Columns added since after the others: the rows hold the ones before them, where no
        // hidden column stands between.
        if (hidden != 0 || definition.Versioned || types.size() >= listed.size())
            return false;
        // With five listed columns and three logged ones, only the first three are compared. Equal
        // counts were refused above, since a column added later must be missing from the event.
        described = types.size();
    } else if (types.size() != listed.size() + hidden) {
        return false;
    }
    // Both branches above keep this count within the listed columns and the logged types. Names,
    // when given, must cover the compared columns as well.
    for (size_t k = 0; k < described; ++k) {
        if (!LoggedTypeFits(listed[k].DataType, types[k]))
            return false;
        if (!names.empty() && !AsciiEqualsNoCase(names[k], listed[k].Name))
            return false;
    }
    // With three listed columns, two periods and one hash, positions 3 and 4 must be
    // kTypeTimestamp2 and position 5 kTypeLongLong. After trailing columns the loop does not run,
    // as every logged type has been compared already.
    for (size_t k = described; k < types.size(); ++k) {
        const bool period = k < described + definition.HiddenPeriods;
        if (types[k] != (period ? kTypeTimestamp2 : kTypeLongLong))
            return false;
    }
    return true;
}
