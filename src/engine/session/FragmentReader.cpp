#include "engine/session/FragmentReader.h"

#include "engine/session/FragmentStatements.h"
#include "engine/session/SqlQuoting.h"

namespace {

// The table the converter wrote with its Name piece: `db`.`t` as text (the quote doubled), or
// a converted hexadecimal expression between two text pieces.
bool TakeTable(std::string_view& text, char quote, std::string& table) {
    table.clear();
    const std::string convert = std::string(1, quote) + ", CONVERT(0x";
    if (TakePrefix(text, convert)) {
        const size_t end = text.find(' ');
        if (end == std::string_view::npos || !AppendHexDigits(text.substr(0, end), table))
            return false;
        text.remove_prefix(end);
        return TakePrefix(text, " USING utf8mb4), ") &&
               TakePrefix(text, std::string_view(&quote, 1));
    }
    // Two backquoted names and the dot between them; inside the text the quote is doubled.
    for (int part = 0; part < 2; ++part) {
        if (part == 1) {
            if (!TakePrefix(text, "."))
                return false;
            table += '.';
        }
        if (!TakePrefix(text, "`"))
            return false;
        table += '`';
        for (;;) {
            if (text.empty())
                return false;
            const char c = text.front();
            text.remove_prefix(1);
            if (c == quote) {
                if (!TakePrefix(text, std::string_view(&quote, 1)))
                    return false;
            } else if (c == '`') {
                if (!TakePrefix(text, "`")) {
                    table += '`';
                    break;
                }
                table += '`';
            }
            table += c;
        }
    }
    return true;
}

// The table of a statement over many rows that starts `text` (after its first quote), and the
// number of its rows unless `rows` is null (counting reads all its values again); false for any
// other text.
bool TakeRowsTable(std::string_view text, char quote, std::string& table, uint64_t* rows) {
    const bool change = TakePrefix(text, kFragmentRowsUpdate) ||
                        TakePrefix(text, kFragmentRowsDelete) ||
                        TakePrefix(text, kFragmentRowsAbsent);
    if (!change && !TakePrefix(text, kFragmentRowsPresent))
        return false;
    // The rows are literals and variables: no text of theirs holds the join's fixed piece.
    const size_t join = text.find(kFragmentRowsJoin);
    if (join == std::string_view::npos)
        return false;
    if (rows) {
        const std::string_view values = text.substr(0, join);
        *rows = 1;
        const std::string second = std::string(", ") + std::string(kFragmentRowsSecond) + ", ";
        const std::string next = std::string(", ") + std::string(kFragmentRowsNext) + ", ";
        if (values.find(second) != std::string_view::npos)
            ++*rows;
        for (size_t at = values.find(next); at != std::string_view::npos;
             at = values.find(next, at + next.size()))
            ++*rows;
    }
    text.remove_prefix(join + kFragmentRowsJoin.size());
    return TakeTable(text, quote, table);
}

// `qualified` (`db`.`t`) as its two names.
bool SplitQualified(std::string_view qualified, std::string& database, std::string& table) {
    return TakeQuotedIdentifier(qualified, database) && TakePrefix(qualified, ".") &&
           TakeQuotedIdentifier(qualified, table) && qualified.empty();
}

// The name of a LOAD DATA file of a fragment (kFragmentLoadFile and the file id) at the start
// of `text`; empty when there is none.
std::string_view LoadFileNameAt(std::string_view text) {
    if (text.substr(0, kFragmentLoadFile.size()) != kFragmentLoadFile)
        return {};
    size_t end = kFragmentLoadFile.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end == kFragmentLoadFile.size() ? std::string_view() : text.substr(0, end);
}

}  // namespace

bool IsFragmentAssembly(std::string_view statement) {
    return statement.substr(0, kFragmentAssembly.size()) == kFragmentAssembly;
}

std::string_view FragmentAssemblyArguments(std::string_view statement) {
    return statement.substr(kFragmentAssembly.size());
}

bool TakeFragmentAssemblyStart(std::string_view& text, char& quote) {
    if (!TakePrefix(text, kFragmentAssembly) || text.empty())
        return false;
    quote = text.front();
    if (quote != '"' && quote != '\'')
        return false;
    text.remove_prefix(1);
    return true;
}

bool AssemblesSingleResult(std::string_view statement) {
    std::string_view text = statement;
    char quote = 0;
    if (!TakeFragmentAssemblyStart(text, quote))
        return false;
    for (std::string_view kind :
         {std::string_view("INSERT "), std::string_view("REPLACE "), std::string_view("UPDATE "),
          std::string_view("DELETE "), kFragmentGuardText}) {
        if (text.substr(0, kind.size()) == kind)
            return true;
    }
    return false;
}

bool IsFragmentGuard(std::string_view statement) {
    return statement == kFragmentGuard;
}

bool IsFragmentStepOfNoTable(std::string_view statement) {
    if (statement == kFragmentPrepare || statement == kFragmentExecute ||
        IsFragmentGuard(statement))
        return true;
    std::string_view text = statement;
    char quote = 0;
    return TakeFragmentAssemblyStart(text, quote) && quote == '\'' &&
           TakePrefix(text, kFragmentGuardText) && text == "')";
}

bool IsFragmentRowCountCheck(std::string_view statement) {
    return statement.substr(0, kFragmentRowCountCheck.size()) == kFragmentRowCountCheck &&
           statement.size() >= kFragmentRowCountCheckEnd.size() &&
           statement.substr(statement.size() - kFragmentRowCountCheckEnd.size()) ==
               kFragmentRowCountCheckEnd;
}

bool IsFragmentLookupVariable(std::string_view name) {
    // Each is followed by the column's number, or the table's slot suffix ("_2") or nothing.
    auto numbered = [name](std::string_view variable) {
        variable.remove_prefix(1);
        return name.size() > variable.size() && name.substr(0, variable.size()) == variable &&
               name[variable.size()] >= '0' && name[variable.size()] <= '9';
    };
    auto slotted = [name](std::string_view variable) {
        variable.remove_prefix(1);
        return name.substr(0, variable.size()) == variable &&
               (name.size() == variable.size() || name[variable.size()] == '_');
    };
    auto exactly = [name](std::string_view variable) { return name == variable.substr(1); };
    return numbered(kFragmentColumnName) || numbered(kFragmentComputedColumn) ||
           numbered(kFragmentHiddenColumn) || numbered(kFragmentUnsignedColumn) ||
           numbered(kFragmentBinaryColumn) || slotted(kFragmentBytewise) ||
           slotted(kFragmentKeyHint) || slotted(kFragmentPlainInsert) ||
           exactly(kFragmentRowsKind) || exactly(kFragmentRowsSecond) ||
           exactly(kFragmentRowsNext) || exactly(kFragmentRowsEnd);
}

bool ReadFragmentRowTable(std::string_view statement, std::string& database, std::string& table) {
    std::string_view text = statement;
    char quote = 0;
    // The check after a row change belongs to its table as the change does.
    if (IsFragmentRowCountCheck(statement)) {
        text.remove_prefix(kFragmentRowCountCheck.size());
        std::string qualified;
        if (!(TakePrefix(text, "UPDATE of the table ") ||
              TakePrefix(text, "DELETE of the table ")) ||
            !TakeTable(text, '\'', qualified))
            return false;
        return SplitQualified(qualified, database, table);
    }
    if (!TakeFragmentAssemblyStart(text, quote))
        return false;
    // A check of what a statement left belongs to its table as the row statement does.
    std::string qualified;
    if (!TakeRowsTable(text, quote, qualified, nullptr)) {
        bool changes = TakePrefix(text, "UPDATE ") || TakePrefix(text, "DELETE FROM ") ||
                       TakePrefix(text, kFragmentRowPresent) ||
                       TakePrefix(text, kFragmentRowAbsent);
        if (!changes && (TakePrefix(text, "INSERT ") || TakePrefix(text, "REPLACE "))) {
            TakePrefix(text, "DELAYED ");
            TakePrefix(text, "IGNORE ");
            changes = TakePrefix(text, "INTO ");
        }
        if (!changes || !TakeTable(text, quote, qualified))
            return false;
    }
    return SplitQualified(qualified, database, table);
}

bool ReadFragmentRowChange(std::string_view statement, std::string& kind, std::string& table,
                           uint64_t& rows) {
    std::string_view text = statement;
    char quote = 0;
    if (!TakeFragmentAssemblyStart(text, quote))
        return false;
    rows = 1;
    if (text.substr(0, kFragmentRowsUpdate.size()) == kFragmentRowsUpdate ||
        text.substr(0, kFragmentRowsDelete.size()) == kFragmentRowsDelete) {
        kind = text.front() == 'U' ? "UPDATE" : "DELETE";
        return TakeRowsTable(text, quote, table, &rows);
    }
    const std::string q(1, quote);
    // The pieces after the table that only the converter's row statements have: a column
    // name variable where a logged statement's text would hold its quote doubled.
    const std::string columnName = "`" + q + ", " + std::string(kFragmentColumnName);
    if (TakePrefix(text, "UPDATE ")) {
        kind = "UPDATE";
        return TakeTable(text, quote, table) && TakePrefix(text, " SET " + columnName);
    }
    if (TakePrefix(text, "DELETE FROM ")) {
        kind = "DELETE";
        if (!TakeTable(text, quote, table) || !TakePrefix(text, " WHERE "))
            return false;
        if (TakePrefix(text, columnName))
            return true;
        // The table's own @BYTEWISE: a slot suffix ("_2") may follow the name.
        if (!TakePrefix(text, q + ", " + std::string(kFragmentBytewise)))
            return false;
        if (TakePrefix(text, "_"))
            while (!text.empty() && text.front() >= '0' && text.front() <= '9')
                text.remove_prefix(1);
        return TakePrefix(text, ", " + q + columnName);
    }
    return false;
}

bool TakeLoadDataAssignment(std::string_view& text, std::string_view& name) {
    if (!TakePrefix(text, "SET @"))
        return false;
    name = LoadFileNameAt(text);
    if (name.empty())
        return false;
    text.remove_prefix(name.size());
    return TakePrefix(text, " = ");
}

std::string_view LoadDataBlockFile(std::string_view statement) {
    std::string_view text = statement, name;
    if (!TakeLoadDataAssignment(text, name) || text == "NULL")
        return {};
    return name;
}

std::string_view LoadDataStatementFile(std::string_view statement) {
    constexpr std::string_view kInfile = " LOCAL INFILE '";
    const size_t at = statement.find(kInfile);
    if (at == std::string_view::npos)
        return {};
    const std::string_view name = LoadFileNameAt(statement.substr(at + kInfile.size()));
    const size_t end = at + kInfile.size() + name.size();
    return end < statement.size() && statement[end] == '\'' ? name : std::string_view();
}
