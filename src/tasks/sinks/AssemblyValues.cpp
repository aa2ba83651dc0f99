#include "tasks/sinks/AssemblyValues.h"

#include <algorithm>

#include "engine/session/FragmentReader.h"
#include "engine/session/MySQLSession.h"
#include "engine/session/SqlQuoting.h"
#include "model/TextHelpers.h"
#include "tasks/sinks/FragmentAssembly.h"
#include "tasks/sinks/StatementShape.h"

void CAssemblyValues::Follow(std::string_view statement, bool ranInPlace) {
    if (!ranInPlace && !KeepsAssemblyValues(statement, sqlModeStatement_)) {
        values_.clear();
        valuesRead_ = false;
    }
}

bool CAssemblyValues::Assemble(std::string_view statement, bool mayRead, std::string& assembled) {
    assembled.clear();
    std::vector<CAssemblyPiece> pieces;
    if (!AssemblesSingleResult(statement) || !SplitAssembly(statement, pieces))
        return true;
    // What each expression reads: itself, or the variable of a choice between two texts (a
    // value's DEFAULT or literal), which is chosen here.
    struct CRead {
        std::string What, WhenTrue, WhenFalse;
        bool Choice = false;
    };
    if (values_.size() > 4096) {
        values_.clear();  // expressions that came once are kept for nothing
        valuesRead_ = false;
    }
    std::vector<CRead> reads;
    std::vector<std::string> unknown;
    for (const CAssemblyPiece& piece : pieces) {
        if (piece.Text)
            continue;
        if (NamesSqlVariable(piece.Value))
            return true;  // @sql changes with every assembly
        CRead read;
        read.Choice = SplitChoice(piece.Value, read.What, read.WhenTrue, read.WhenFalse);
        if (!read.Choice)
            read.What = piece.Value;
        if (values_.count(read.What) == 0 &&
            std::find(unknown.begin(), unknown.end(), read.What) == unknown.end())
            unknown.push_back(read.What);
        reads.push_back(std::move(read));
    }
    if (!unknown.empty() || !valuesRead_) {
        // The values are read as the statements before this one leave them.
        if (!mayRead)
            return false;
        if (!Read(unknown))
            return true;
    }
    // A text in double quotes is a name where the session reads "..." so.
    if (ansiQuotes_ && statement.find('"') != std::string_view::npos)
        return true;
    std::vector<std::string> values;
    for (CRead& read : reads) {
        const std::optional<std::string>& value = values_.at(read.What);
        if (!read.Choice) {
            if (!value)
                return true;  // the assembly is NULL: PREPARE fails as it would have
            values.push_back(*value);
        } else if (!value || *value == "0") {
            values.push_back(std::move(read.WhenFalse));
        } else if (*value == "1") {
            values.push_back(std::move(read.WhenTrue));
        } else {
            return true;  // a truth the server would read otherwise
        }
    }
    assembled = AssembledStatement(pieces, values);
    return true;
}

bool CAssemblyValues::Read(const std::vector<std::string>& expressions) {
    // One text: the quoting rule, then each value in hexadecimal ('-' for NULL). CONCAT makes a
    // number the text the assembly's CONCAT makes of it.
    std::string sql = "SELECT CONCAT_WS(',', @@SESSION.sql_mode LIKE '%ANSI_QUOTES%'";
    for (const std::string& expression : expressions)
        sql += ", IFNULL(HEX(CONCAT(" + expression + ")), '-')";
    sql += ")";
    std::string answer;
    if (session_.QuerySingleValue(sql, answer) != kSessionOk)
        return false;
    std::vector<std::string> fields;
    SplitString(answer, ",", fields);
    if (fields.size() != expressions.size() + 1)
        return false;
    ansiQuotes_ = fields[0] != "0";
    valuesRead_ = true;
    for (size_t k = 0; k < expressions.size(); ++k) {
        std::optional<std::string> value;
        if (fields[k + 1] != "-") {
            value.emplace();
            if (!AppendHexDigits(fields[k + 1], *value))
                return false;
        }
        values_[expressions[k]] = std::move(value);
    }
    return true;
}
