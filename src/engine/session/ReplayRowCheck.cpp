#include "engine/session/ReplayRowCheck.h"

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
        if (end == std::string_view::npos || end % 2 != 0)
            return false;
        for (size_t i = 0; i < end; i += 2) {
            const int high = HexDigitValue(text[i]), low = HexDigitValue(text[i + 1]);
            if (high < 0 || low < 0)
                return false;
            table += static_cast<char>(high * 16 + low);
        }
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

// The start of an assembly into @sql and the quote of its first text piece.
bool TakeAssemblyStart(std::string_view& text, char& quote) {
    if (!TakePrefix(text, kFragmentAssembly) || text.empty())
        return false;
    quote = text.front();
    if (quote != '"' && quote != '\'')
        return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

bool CReplayRowCheck::ParseRowTable(std::string_view statement, std::string& database,
                                    std::string& table) {
    std::string_view text = statement;
    char quote = 0;
    if (!TakeAssemblyStart(text, quote))
        return false;
    // A check of a row image belongs to its table as the row statement does.
    bool changes = TakePrefix(text, "UPDATE ") || TakePrefix(text, "DELETE FROM ") ||
                   TakePrefix(text, kFragmentRowPresent) || TakePrefix(text, kFragmentRowAbsent);
    if (!changes && (TakePrefix(text, "INSERT ") || TakePrefix(text, "REPLACE "))) {
        TakePrefix(text, "DELAYED ");
        TakePrefix(text, "IGNORE ");
        changes = TakePrefix(text, "INTO ");
    }
    std::string qualified;
    if (!changes || !TakeTable(text, quote, qualified))
        return false;
    std::string_view names = qualified;
    return TakeQuotedIdentifier(names, database) && TakePrefix(names, ".") &&
           TakeQuotedIdentifier(names, table) && names.empty();
}

bool CReplayRowCheck::ParseRowStatement(std::string_view statement, std::string& kind,
                                        std::string& table) {
    std::string_view text = statement;
    char quote = 0;
    if (!TakeAssemblyStart(text, quote))
        return false;
    const std::string q(1, quote);
    // The pieces after the table that only the converter's row statements have: a column
    // name variable where a logged statement's text would hold its quote doubled.
    if (TakePrefix(text, "UPDATE ")) {
        kind = "UPDATE";
        return TakeTable(text, quote, table) && TakePrefix(text, " SET `" + q + ", @C");
    }
    if (TakePrefix(text, "DELETE FROM ")) {
        kind = "DELETE";
        if (!TakeTable(text, quote, table) || !TakePrefix(text, " WHERE "))
            return false;
        if (TakePrefix(text, "`" + q + ", @C"))
            return true;
        // The table's own @BYTEWISE: a slot suffix ("_2") may follow the name.
        if (!TakePrefix(text, q + ", @BYTEWISE"))
            return false;
        if (TakePrefix(text, "_"))
            while (!text.empty() && text.front() >= '0' && text.front() <= '9')
                text.remove_prefix(1);
        return TakePrefix(text, ", " + q + "`" + q + ", @C");
    }
    return false;
}

int CReplayRowCheck::AfterStatement(std::string_view statement, const CStatementOutcome& outcome,
                                    std::string& message) {
    if (statement.substr(0, kFragmentAssembly.size()) == kFragmentAssembly) {
        // A failed assignment leaves @sql as it was; guessing would be worse than no check.
        if (!outcome.Succeeded || !ParseRowStatement(statement, kind_, table_))
            kind_.clear();
        return kReplayRowsMatched;
    }
    if (statement != kFragmentExecute || kind_.empty())
        return kReplayRowsMatched;
    const std::string kind = std::move(kind_);
    kind_.clear();
    // A result set means @sql held something else by then (a guard put a query in its place).
    if (!outcome.Succeeded || !outcome.CountsFoundRows || outcome.FieldCount != 0 ||
        outcome.AffectedRows != 0) {
        return kReplayRowsMatched;
    }
    message = "The replayed " + kind + " of the table " + table_ +
              " matched no row: the destination does not hold the row as the source had it.";
    return kReplayNoRowMatched;
}
