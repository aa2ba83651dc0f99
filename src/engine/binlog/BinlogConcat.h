#pragma once
// Pieces of the SQL that the binary-log converter writes (BinlogRowStatements.cpp,
// BinlogBulkRows.cpp): the CONCAT assembly of a statement into @sql, names as string
// literals, the neutral statement that @sql holds between assembled statements, and the check
// that a row statement found its rows.
// Thread safety: stateless helpers; a CConcat writes into the string it was given.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/binlog/BinlogFormat.h"
#include "engine/binlog/BinlogValues.h"
#include "engine/session/FragmentStatements.h"
#include "engine/session/SqlQuoting.h"
#include "model/TextHelpers.h"

namespace binlog {

// A name as a string literal: between apostrophes with apostrophes doubled, which reads the
// same whatever the sql_mode. A backslash reads differently with NO_BACKSLASH_ESCAPES, so a
// name holding one (or a NUL) is written as converted hexadecimal instead.
inline std::string NameLiteral(const std::string& name) {
    if (name.find_first_of(std::string("\\\0", 2)) != std::string::npos) {
        return "CONVERT(" + HexLiteral(name) + " USING utf8mb4)";
    }
    std::string out = "'";
    for (char c : name) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

// Writes "SET @sql = CONCAT(piece, piece, ...)" into a statement, piece by piece: text between
// the quote character, user variables and expressions. Text never holds a backslash
// (hexadecimal expressions stand in for texts that do), so a piece reads the same with and
// without NO_BACKSLASH_ESCAPES; the quote character inside a text is doubled.
class CConcat {
  public:
    // `slot`: the suffix of the table's lookup variables (@Cn, @Gn).
    CConcat(std::string& out, char quote, std::string_view slot = {})
        : out_(out), quote_(quote), slot_(slot) {
        out_ += kFragmentAssembly;
    }

    // Goes on with a statement whose text so far (written elsewhere, or copied from a
    // statement that stopped at the same point) ends inside a text piece.
    struct ContinueInText {};
    CConcat(std::string& out, char quote, ContinueInText, std::string_view slot = {})
        : out_(out), quote_(quote), slot_(slot), pieces_(1), open_(true) {}

    CConcat& Text(std::string_view text) {
        Open();
        if (text.find(quote_) == std::string_view::npos) {
            out_ += text;
            return *this;
        }
        for (char ch : text) {
            if (ch == quote_)
                out_ += quote_;
            out_ += ch;
        }
        return *this;
    }

    // Text of this file that holds neither quote character.
    CConcat& Fixed(std::string_view text) {
        Open();
        out_ += text;
        return *this;
    }

    // The user variable holding the name of `column` (0-based): @C and its 1-based number.
    CConcat& ColumnName(uint32_t column) {
        Close();
        Separate();
        out_ += kFragmentColumnName;
        AppendUnsigned(out_, column + 1);
        out_ += slot_;
        return *this;
    }

    // A user variable holding text, such as @BYTEWISE.
    CConcat& Variable(std::string_view name) {
        Close();
        Separate();
        out_ += name;
        return *this;
    }

    // Opens the value assigned to `column` (0-based): DEFAULT where the replaying server
    // computes the column (@Gn), else the literal written next, inside a text piece that
    // CloseValue ends.
    CConcat& OpenValue(uint32_t column) {
        Close();
        Separate();
        out_ += std::string_view("IF(");
        out_ += kFragmentComputedColumn;
        AppendUnsigned(out_, column + 1);
        out_ += slot_;
        out_ += std::string_view(",'DEFAULT',");
        out_ += quote_;
        open_ = true;
        return *this;
    }
    CConcat& CloseValue() {
        out_ += quote_;
        out_ += ')';
        open_ = false;
        return *this;
    }

    // Pieces of a column that may be one the replaying server's table keeps hidden (@Hn,
    // BinlogLookups.h): each is left out there. `HiddenColumnName` is `before` (a text without
    // apostrophes), the column's name and `after`; `OpenHiddenValue` opens `before`, with
    // `named` the column's name and " = ", and the value (or DEFAULT, by @Gn) inside a text
    // piece, which CloseHiddenValue ends; `OpenHiddenText` opens `before` and the column's name
    // inside a text piece that goes on with the comparison written next, which CloseHiddenText
    // ends.
    CConcat& HiddenColumnName(uint32_t column, std::string_view before, std::string_view after) {
        OpenHidden(column, before);
        Lookup(kFragmentColumnName, column);
        out_ += ",'";
        out_ += after;
        out_ += "'))";
        return *this;
    }
    CConcat& OpenHiddenValue(uint32_t column, std::string_view before, bool named) {
        OpenHidden(column, before);
        if (named) {
            Lookup(kFragmentColumnName, column);
            out_ += ",'` = ',";
        }
        out_ += "IF(";
        Lookup(kFragmentComputedColumn, column);
        out_ += ",'DEFAULT',";
        out_ += quote_;
        open_ = true;
        return *this;
    }
    CConcat& CloseHiddenValue() {
        out_ += quote_;
        out_ += ")))";
        open_ = false;
        return *this;
    }
    CConcat& OpenHiddenText(uint32_t column, std::string_view before) {
        OpenHidden(column, before);
        Lookup(kFragmentColumnName, column);
        out_ += ',';
        out_ += quote_;
        open_ = true;
        return *this;
    }
    CConcat& CloseHiddenText() {
        out_ += quote_;
        out_ += "))";
        open_ = false;
        return *this;
    }

    // Any bytes, such as a logged statement: as text, with the backslashes and NUL bytes as
    // CHAR() pieces, so that the text reads the same whatever the sql_mode.
    CConcat& Bytes(std::string_view bytes) {
        while (!bytes.empty()) {
            const size_t special = bytes.find_first_of(std::string_view("\\\0", 2));
            if (special != 0)
                Text(bytes.substr(0, special));
            if (special == std::string_view::npos)
                break;
            Close();
            Separate();
            out_ +=
                bytes[special] == '\\' ? std::string_view("CHAR(92)") : std::string_view("CHAR(0)");
            bytes.remove_prefix(special + 1);
        }
        return *this;
    }

    // A name or other outside text: as text, or as a converted hexadecimal expression when it
    // holds a backslash or a NUL byte.
    CConcat& Name(std::string_view text) {
        if (text.find_first_of(std::string_view("\\\0", 2)) == std::string_view::npos)
            return Text(text);
        Close();
        Separate();
        out_ += "CONVERT(" + HexLiteral(text) + " USING utf8mb4)";
        return *this;
    }

    void Finish() {
        Close();
        out_ += ')';
    }

  private:
    // "IF(@Hn,'',CONCAT('<before>'," of a piece left out where `column` is hidden.
    void OpenHidden(uint32_t column, std::string_view before) {
        Close();
        Separate();
        out_ += "IF(";
        Lookup(kFragmentHiddenColumn, column);
        out_ += ",'',CONCAT('";
        out_ += before;
        out_ += "',";
    }
    // The lookup variable `head`, the 1-based number of `column` and the slot: "@C3_2".
    void Lookup(std::string_view head, uint32_t column) {
        out_ += head;
        AppendUnsigned(out_, column + 1);
        out_ += slot_;
    }
    void Open() {
        if (!open_) {
            Separate();
            out_ += quote_;
            open_ = true;
        }
    }
    void Separate() {
        if (pieces_++ > 0)
            out_ += std::string_view(", ");
    }
    void Close() {
        if (open_)
            out_ += quote_;
        open_ = false;
    }

    std::string& out_;
    char quote_;
    std::string_view slot_;
    size_t pieces_ = 0;
    bool open_ = false;
};

inline std::string NeutralStatement(char quote) {
    std::string out;
    CConcat(out, quote).Text(kFragmentGuardText).Finish();
    return out;
}

// The check after a row UPDATE or DELETE (`kind`) of `table` that it found its `rows`
// (kFragmentRowCountCheck). The table as a row statement writes it (a name with a backslash as
// a hexadecimal expression), so that a restore of some tables leaves the check out with its
// change.
inline void AppendRowCountCheck(std::vector<std::string>& statements, std::string_view kind,
                                const std::string& table, size_t rows) {
    std::string check(kFragmentRowCountCheck);
    CConcat(check, '\'', CConcat::ContinueInText{})
        .Fixed(kind)
        .Fixed(" of the table ")
        .Name(table)
        .Fixed(" did not find its " + std::to_string(rows) + (rows == 1 ? " row" : " rows") +
               " as the source had them.")
        .Finish();
    check += kFragmentRowCountCheckWhere;
    check += std::to_string(rows);
    check += kFragmentRowCountCheckEnd;
    statements.push_back(std::move(check));
}

// A fresh statement with room for the text expected and for the terminator and line end
// that the driver appends.
inline std::string& NewStatement(std::vector<std::string>& statements, size_t expected) {
    statements.emplace_back().reserve(expected + 16);
    return statements.back();
}

// A value as a row of literals holds it: a BIT literal would be a binary string there (it is
// a number only where a BIT column reads it), so it is made a number.
inline void AppendRowsLiteral(std::string& out, int32_t type, const std::string& literal) {
    out += literal;
    if (type == kTypeBit && literal != "NULL")
        out += "+0";
}
inline std::string RowsLiteral(int32_t type, const std::string& literal) {
    std::string out;
    AppendRowsLiteral(out, type, literal);
    return out;
}

// Rows of literals as the derived table of a statement over many rows (FragmentStatements.h):
// the first row a SELECT of `first` that names its columns `names`, each later row of `rows`
// (literals joined by ",") behind the variable that says how the replaying server writes the
// next row, and the variable that closes the last one.
inline void AppendRowsOfLiterals(CConcat& sql, const std::vector<std::string>& first,
                                 const std::vector<std::string>& names,
                                 const std::vector<std::string>& rows) {
    for (size_t k = 0; k < first.size(); ++k) {
        if (k > 0)
            sql.Fixed(", ");
        sql.Text(first[k]).Fixed(" AS ").Fixed(names[k]);
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        sql.Variable(r == 0 ? kFragmentRowsSecond : kFragmentRowsNext);
        sql.Text(rows[r]);
    }
    if (!rows.empty())
        sql.Variable(kFragmentRowsEnd);
}

// Strings compared in a WHERE: by the column's collation, unless @BYTEWISE says otherwise.
inline bool IsStringColumn(int32_t type) {
    return type == kTypeVarchar || type == kTypeString || type == kTypeBlob ||
           type == kTypeVarString;
}

}  // namespace binlog
