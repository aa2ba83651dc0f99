// The statements that replay the rows of a rows event.
//
// A row statement is assembled as a string with CONCAT from texts and the lookups of the
// replaying session (BinlogLookups.cpp), then prepared and executed (FragmentStatements.h).
// Every value literal therefore stands inside a quoted string (its quote characters doubled):
// values are numbers, hexadecimal, apostrophe-quoted temporal texts, _binary'...' strings of
// printable ASCII or NULL, never anything that holds a backslash, so that the texts read the
// same whatever NO_BACKSLASH_ESCAPES says.
//
// What the row statements must not do on the replaying server:
//   - assign a generated column: the server refuses any value but DEFAULT, so every assigned
//     value stands in IF(@Gn,'DEFAULT',value);
//   - find the wrong row of a table without a key: the WHERE compares strings by the column's
//     collation ('a' = 'A '), so @BYTEWISE puts BINARY before the string columns of such a
//     table (a table with a key keeps the plain comparison, which can use its index);
//   - fire the replaying server's triggers on rows the source's triggers already handled: the
//     log holds what they wrote. The rows of a statement on tables with triggers go to the
//     replaying server's own row applier instead, which fires none (BinlogRowApplier.cpp).
// UPDATE and DELETE rows of many go as statements over many rows where they may
// (BinlogBulkRows.cpp), the rows of system-versioned tables as BinlogVersioning.cpp says.
//
// All of that takes the source's word on the table: which columns it keeps hidden, whether its
// INSERTs may go without a column list, its keys, its history. The source describes the table
// as it is now, which is the table the rows were logged in only where the log shows no change of
// it between them and the source's answer (BinlogTableTrust.h). Where it has, or may have, the rows
// are written as the log has them, every value in its logged column, found by position on the
// replaying server, whose table is the one they were logged in: INSERTs name their columns, UPDATEs
// and DELETEs go one statement a row, and a column that may be the hash of a long unique key (a
// BIGINT after the others) is left out where the replaying server's table keeps it hidden. Rows
// that may be of a table that kept a history then (an end of period only a current version has)
// cannot be told from rows of a plain one: the run starts a new chain.
#include <algorithm>
#include <string_view>

#include "engine/binlog/BinlogConcat.h"
#include "engine/binlog/BinlogDecoder.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/session/FragmentStatements.h"
#include "engine/session/SqlQuoting.h"

using namespace binlog;

void CBinlogDecoder::KeepChangedColumns(size_t rows, std::vector<uint32_t>& assigned) const {
    // A full after image repeats every column the change left alone; assigning them again
    // changes nothing, except where the server would otherwise set a column itself: a
    // TIMESTAMP or DATETIME may change ON UPDATE, so those are always assigned.
    const uint32_t c = Rows_.ColumnCount();
    auto unchanged = [&](uint32_t k) {
        const int32_t type = Rows_.Columns()[k].Type;
        if (type == kTypeTimestamp || type == kTypeTimestamp2 || type == kTypeDateTime ||
            type == kTypeDateTime2 ||
            !std::binary_search(Rows_.Present().begin(), Rows_.Present().end(), k))
            return false;
        for (size_t r = 0; r < rows; ++r) {
            if (Rows_.Values()[r * c + k] != Rows_.ValuesAfter()[r * c + k])
                return false;
        }
        return true;
    };
    std::vector<uint32_t> changed;
    for (uint32_t k : assigned) {
        if (!unchanged(k))
            changed.push_back(k);
    }
    // A change of nothing the image shows still finds its rows as the source did.
    if (!changed.empty())
        assigned = std::move(changed);
}

CBulkRowsEvent CBinlogDecoder::BulkEvent(bool update, const CBinlogTableKeys* keys) const {
    return CBulkRowsEvent{Rows_, Current_, update, Session_.ConcatQuote(), keys};
}

const CBinlogTableKeys* CBinlogDecoder::RowKeys(const CBinlogTableDefinition* trusted) {
    const std::string& database = Current_.Database;
    const std::string& table = Current_.Table;
    if (trusted != nullptr) {
        const CBinlogTableKeys& keys = Source_.Keys(database, table);
        return Trust_.KeysDescribe(database, table, keys) ? &keys : nullptr;
    }
    // Rows of a table changed since: the log's own names and primary key find the source's
    // keys among the logged columns.
    if (!Source_.HasSource() || Current_.PrimaryKey.empty() ||
        Current_.ColumnNames.size() != Rows_.ColumnCount())
        return nullptr;
    return Trust_.LoggedKeys(database, table, Source_.Definition(database, table),
                             Source_.Keys(database, table), Current_.ColumnNames,
                             Current_.PrimaryKey, LoggedKeys_)
               ? &LoggedKeys_
               : nullptr;
}

void CBinlogDecoder::DropHiddenColumns(uint32_t listed) {
    Rows_.DropColumns([this, listed](uint32_t k) {
        return k >= listed && !Versioned_.Current().IsPeriodColumn(k);
    });
}

int CBinlogDecoder::ReadLoggedTable(const CBinlogTableDefinition*& trusted,
                                    std::vector<uint32_t>& maybeHidden) {
    trusted = nullptr;
    maybeHidden.clear();
    if (!Source_.HasSource())
        return Versioned_.Take({}, Current_, Rows_, ErrorText_);  // the log stands
    const std::string name =
        QuoteIdentifier(Current_.Database) + "." + QuoteIdentifier(Current_.Table);
    const CBinlogTableDefinition& definition =
        Source_.Definition(Current_.Database, Current_.Table);
    if (!definition.Error.empty())
        return Fail("cannot read the definition of " + name + ": " + definition.Error);
    if (Trust_.Describes(Current_.Database, Current_.Table, definition, Current_.ColumnTypes,
                         Current_.ColumnNames)) {
        trusted = &definition;
        // A system-versioned table keeps its history with its rows (BinlogVersioning.h).
        const bool mariadb = Parser_.ServerVersionText().find("MariaDB") != std::string::npos;
        if (const int rc = Versioned_.Take(mariadb ? VersioningOf(definition) : CBinlogVersioning(),
                                           Current_, Rows_, ErrorText_);
            rc != kBinlogParsed)
            return rc;
        // Rows_.Columns() the server keeps hidden stand in the row images after the table's
        // own: the hash of MariaDB's long unique key, which the server computes and no
        // statement may name, and the periods of a table versioned without columns of its own,
        // which the versioned rows name themselves.
        if (const auto listed = static_cast<uint32_t>(definition.Columns.size());
            listed < Rows_.ColumnCount())
            DropHiddenColumns(listed);
        return kBinlogParsed;
    }
    Versioned_.Take({}, Current_, Rows_, ErrorText_);
    if (HoldsCurrentVersionEnd(Rows_)) {
        return CannotHold(name +
                          " may have kept a history when these rows were logged, and its "
                          "definition has changed since: they cannot be replayed as they were");
    }
    // The hash columns of long unique keys follow every other column, as BIGINTs.
    uint32_t first = Rows_.ColumnCount();
    while (first > 1 && Current_.ColumnTypes[first - 1] == kTypeLongLong)
        --first;
    for (uint32_t k = first; k < Rows_.ColumnCount(); ++k)
        maybeHidden.push_back(k);
    return kBinlogParsed;
}

bool CBinlogDecoder::PlainInsertFits(const CBinlogTableDefinition& definition) const {
    // Every column in the image, none hidden, generated or invisible, and no history.
    if (Versioned_.Current().Versioned || Rows_.Present().size() != Rows_.ColumnCount() ||
        definition.Columns.size() != Rows_.ColumnCount())
        return false;
    return std::none_of(definition.Columns.begin(), definition.Columns.end(),
                        [](const CBinlogSourceColumn& c) { return c.Generated || c.Invisible; });
}

int CBinlogDecoder::RowsToApplier(std::vector<std::string>& statements) {
    if (Rows_.ColumnCount() == 0 || !KeepsCurrentTable())
        return kBinlogConverted;
    if (!Applier_.Ready())
        return Fail("rows event of a table with triggers without its format description");
    Bulk_.Flush(statements);
    Session_.AppendBinlogFormat(statements, Applier_.FormatDescription());
    Applier_.Add(Parser_, Current_.Database, Current_.Table, RowsStatement_.Ends, statements);
    return kBinlogConverted;
}

int CBinlogDecoder::RowStatements(std::vector<std::string>& statements) {
    const uint32_t c = Rows_.ColumnCount();
    if (c == 0)
        return kBinlogConverted;
    bool update = Parser_.Type() == kUpdateRowsEventV1 || Parser_.Type() == kUpdateRowsEventV2;
    const bool write = Parser_.Type() == kWriteRowsEventV1 || Parser_.Type() == kWriteRowsEventV2;
    const size_t rows = Rows_.Values().size() / c;
    if (Rows_.Values().size() != rows * c || (update && Rows_.ValuesAfter().size() != rows * c)) {
        return Fail("row images hold an inconsistent number of values");
    }
    if (rows == 0)
        return kBinlogConverted;
    if (Rows_.Present().empty()) {
        return Fail(write ? "write event without columns"
                          : "row event without columns to find the row by");
    }
    // What the source says of the table, where it describes these rows.
    const CBinlogTableDefinition* definition = nullptr;
    std::vector<uint32_t> maybeHidden;
    if (const int rc = ReadLoggedTable(definition, maybeHidden); rc != kBinlogParsed)
        return rc;
    const bool trusted = definition != nullptr;
    auto hidden = [&maybeHidden](uint32_t column) {
        return std::binary_search(maybeHidden.begin(), maybeHidden.end(), column);
    };
    if (update && Rows_.PresentAfter().empty())
        return kBinlogConverted;
    // Rows waiting for rows of another kind or table go out before this event's statements.
    if (write)
        Bulk_.Flush(statements);
    else
        Bulk_.FlushUnlessAlike(BulkEvent(update), statements);
    CVersionedRowPlan plan;
    if (const int rc = Versioned_.Plan(Parser_.Type(), Current_, Rows_, rows, plan, ErrorText_);
        rc != kBinlogParsed)
        return rc;
    update = update && !plan.Deletes;
    Session_.AppendRowSettings(statements,
                               (Parser_.RowsFlags() & kRowsFlagNoForeignKeyChecks) == 0);
    if (Versioned_.Current().Versioned && write)
        Session_.AppendInsertHistory(statements);
    const std::string table =
        QuoteIdentifier(Current_.Database) + "." + QuoteIdentifier(Current_.Table);
    const char quote = Session_.ConcatQuote();
    const std::string neutral = NeutralStatement(quote);
    // Every assembled statement is followed by the prepare and execute statements and by the
    // neutral one, so that @sql never holds a statement that has run: a restore that leaves
    // out an assembled statement (a table it does not restore) runs the neutral one instead.
    // An UPDATE or DELETE is followed by the check that it found its row, for a client that
    // does not count them (kFragmentRowCountCheck).
    auto execute = [&](const char* checked = nullptr) {
        NewStatement(statements, kFragmentPrepare.size()) = kFragmentPrepare;
        NewStatement(statements, kFragmentExecute.size()) = kFragmentExecute;
        if (checked != nullptr)
            AppendRowCountCheck(statements, checked, table, 1);
        NewStatement(statements, neutral.size()) = neutral;
    };

    // The rows of an event differ only in their values. What lies between the values is
    // written once for the event: `head` opens the statement, and each piece in between
    // starts and ends inside a text piece of the CONCAT, so the values and the pieces are
    // simply put one after the other.
    std::string head;
    auto between = [this, quote](auto&& write) {
        std::string piece;
        CConcat sql(piece, quote, CConcat::ContinueInText{}, Current_.Slot);
        write(sql);
        return piece;
    };
    // Temporal, bit and string literals hold apostrophes, string literals double quotes too.
    auto value = [quote](std::string& out, const std::string& literal) {
        if (literal.find(quote) == std::string::npos) {
            out += literal;
            return;
        }
        for (char ch : literal) {
            if (ch == quote)
                out += quote;
            out += ch;
        }
    };
    auto finish = [quote](std::string& out, const std::string& last) {
        out += last;
        out += quote;
        out += ')';
    };
    size_t expected = 0;  // the size of the last assembled statement

    if (write) {
        // The columns are named unless the rows may go without (BinlogLookups.cpp): an
        // image holds the invisible columns too (the period columns of a system-versioned
        // table among them), which an INSERT without a list leaves out, a partial image
        // (binlog_row_image MINIMAL or NOBLOB) leaves the columns it lacks to their defaults,
        // and a generated column takes DEFAULT only.
        const CBinlogVersioning& versioning = Versioned_.Current();
        const bool plain = trusted && PlainInsertFits(*definition);
        if (plain) {
            Lookups_.AppendColumns(statements, Current_, Rows_, versioning, {});
            Lookups_.AppendPlainInsert(statements, Current_, Rows_);
        } else {
            Lookups_.AppendColumns(statements, Current_, Rows_, versioning, Rows_.Present(),
                                   Rows_.Present());
            Lookups_.AppendHiddenColumns(statements, Current_, Rows_, maybeHidden);
        }
        NewStatement(statements, neutral.size()) = neutral;
        CConcat sql(head, quote, Current_.Slot);
        sql.Fixed(Options_.UseReplaceToInsert != 0 ? "REPLACE " : "INSERT ");
        if (Options_.UseInsertDelayed != 0)
            sql.Fixed("DELAYED ");
        if (Options_.UseInsertIgnore != 0)
            sql.Fixed("IGNORE ");
        sql.Fixed("INTO ").Name(table);
        const std::vector<uint32_t>& present = Rows_.Present();
        if (plain) {
            sql.Fixed(" ")
                .Variable(std::string(kFragmentPlainInsert) + Current_.Slot)
                .Fixed("VALUE(");
        } else {
            sql.Fixed(" (");
            for (size_t k = 0; k < present.size(); ++k) {
                if (k > 0 && hidden(present[k]))
                    sql.HiddenColumnName(present[k], ",`", "`");
                else
                    sql.Fixed(k > 0 ? ",`" : "`").ColumnName(present[k]).Fixed("`");
            }
            sql.Fixed(") VALUE(").OpenValue(present[0]);
        }
        const std::string separator =
            Options_.UseFieldsTerminated == 1 ? Options_.FieldsTerminated : ",";
        // Ends the value of present column k (after its literal).
        auto closeValue = [&](CConcat& s, size_t k) {
            if (k > 0 && hidden(present[k]))
                s.CloseHiddenValue();
            else
                s.CloseValue();
        };
        // Before the value of each present column but the first, and before a row's first.
        std::vector<std::string> nextValue(present.size(), ",");
        for (size_t k = 1; k < present.size() && !plain; ++k) {
            nextValue[k] = between([&](CConcat& s) {
                closeValue(s, k - 1);
                if (hidden(present[k]))
                    s.OpenHiddenValue(present[k], ",", false);
                else
                    s.Fixed(",").OpenValue(present[k]);
            });
        }
        const std::string nextRow = between([&](CConcat& s) {
            if (!plain)
                closeValue(s, present.size() - 1);
            s.Fixed(")").Name(separator).Fixed("(");
            if (!plain)
                s.OpenValue(present[0]);
        });
        const std::string tail = between([&](CConcat& s) {
            if (!plain)
                closeValue(s, present.size() - 1);
            s.Fixed(");");
        });
        const size_t batch =
            Options_.MultipleRowNumber > 0 ? static_cast<size_t>(Options_.MultipleRowNumber) : 1;
        const std::vector<size_t>& written = plan.Rows;
        auto row = [&](std::string& out, size_t i) {
            for (size_t k = 0; k < Rows_.Present().size(); ++k) {
                if (k > 0)
                    out += nextValue[k];
                value(out, Rows_.Values()[written[i] * c + Rows_.Present()[k]]);
            }
        };
        size_t first = 0;
        for (; first < written.size(); first += batch) {
            const size_t last = std::min(written.size(), first + batch);
            std::string& out = NewStatement(statements, expected);
            out += head;
            for (size_t i = first; i < last; ++i) {
                if (i > first)
                    out += nextRow;
                row(out, i);
            }
            finish(out, tail);
            expected = out.size();
            execute();
        }
        return kBinlogConverted;
    }

    // Update and delete: one statement per row, finding the row by the columns of the before
    // image and setting those of the after image.
    // The period columns of a system-versioned table are the server's to set, and not the
    // row's own: where the row came from a full backup they hold when the destination got
    // it. A statement on the table finds only current rows, so the other columns find it.
    std::vector<uint32_t> assigned, where;
    if (update) {
        for (uint32_t k : Rows_.PresentAfter()) {
            if (!Versioned_.Current().IsPeriodColumn(k))
                assigned.push_back(k);
        }
        if (assigned.empty())
            return kBinlogConverted;
        KeepChangedColumns(rows, assigned);
    }
    for (uint32_t k : Rows_.Present()) {
        if (!Versioned_.Current().IsPeriodColumn(k))
            where.push_back(k);
    }
    if (where.empty())
        return Fail("row event without columns to find the row by");
    std::vector<uint32_t> named = where;
    named.insert(named.end(), assigned.begin(), assigned.end());
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    const bool strings = std::any_of(where.begin(), where.end(), [this](uint32_t k) {
        return IsStringColumn(Rows_.Columns()[k].Type);
    });
    // Rows of many: one statement over them where they may be (BinlogBulkRows.cpp), which
    // also asks whether the replaying server's table has a key (@BYTEWISE).
    const CBinlogTableKeys* keys = plan.Times.empty() ? RowKeys(definition) : nullptr;
    const bool bulk =
        keys != nullptr && Bulk_.Fits(BulkEvent(update, keys), assigned,
                                      Versioned_.Current().Versioned, RowsStatement_.Ends);
    if (!bulk)
        Bulk_.Flush(statements);
    // The keys found by the logged names say the table had no long unique key then, and so
    // no hidden hash column among the rows' columns.
    if (bulk && !trusted)
        maybeHidden.clear();
    Lookups_.AppendColumns(statements, Current_, Rows_, Versioned_.Current(), named, assigned,
                           strings || bulk);
    Lookups_.AppendHiddenColumns(statements, Current_, Rows_, maybeHidden);
    if (bulk) {
        Lookups_.AppendKeyHint(statements, Current_, keys->KeyName);
        Bulk_.AppendRowVariables(statements);
    }
    NewStatement(statements, neutral.size()) = neutral;
    if (bulk) {
        Bulk_.Add(BulkEvent(update, keys), assigned, statements);
        return kBinlogConverted;
    }
    // Before each SET value: the column's name, " = " and the opening of the value; before
    // each WHERE value: the name and the text piece that the comparison opens (it depends on
    // the value).
    // A column that may be hidden on the replaying server is never the first of its list,
    // whose piece has no separator to leave out with it.
    std::vector<std::string> setNames, whereNames;
    if (update) {
        CConcat(head, quote, Current_.Slot).Fixed("UPDATE ").Name(table).Fixed(" SET `");
        for (size_t k = 0; k < assigned.size(); ++k) {
            setNames.push_back(between([&](CConcat& s) {
                if (k > 1 && hidden(assigned[k - 1]))
                    s.CloseHiddenValue();
                else if (k > 0)
                    s.CloseValue();
                if (k > 0 && hidden(assigned[k]))
                    s.OpenHiddenValue(assigned[k], ", `", true);
                else
                    s.Fixed(k > 0 ? ", `" : "")
                        .ColumnName(assigned[k])
                        .Fixed("` = ")
                        .OpenValue(assigned[k]);
            }));
        }
    } else {
        CConcat(head, quote, Current_.Slot).Fixed("DELETE FROM ").Name(table).Fixed(" WHERE ");
    }
    for (size_t k = 0; k < where.size(); ++k) {
        const uint32_t column = where[k];
        whereNames.push_back(between([&](CConcat& s) {
            if (k == 0 && update) {
                if (assigned.size() > 1 && hidden(assigned.back()))
                    s.CloseHiddenValue();
                else
                    s.CloseValue();
                s.Fixed(" WHERE ");
            } else if (k > 1 && hidden(where[k - 1])) {
                s.CloseHiddenText();
            }
            if (k > 0 && hidden(column)) {
                s.OpenHiddenText(column, " AND `");
                return;
            }
            if (k > 0)
                s.Fixed(" AND ");
            if (IsStringColumn(Rows_.Columns()[column].Type))
                s.Variable(std::string(kFragmentBytewise) + Current_.Slot);
            s.Fixed("`").ColumnName(column).Fixed("");
        }));
    }
    const std::string tail = between([&](CConcat& s) {
        if (where.size() > 1 && hidden(where.back()))
            s.CloseHiddenText();
        s.Fixed(" LIMIT 1;");
    });
    for (size_t r = 0; r < rows; ++r) {
        // The server versions the row at the statement's time: the source's.
        if (!plan.Times.empty())
            statements.push_back("SET TIMESTAMP = " + plan.Times[r]);
        std::string& out = NewStatement(statements, expected);
        out += head;
        for (size_t k = 0; k < setNames.size(); ++k) {
            out += setNames[k];
            value(out, Rows_.ValuesAfter()[r * c + assigned[k]]);
        }
        for (size_t k = 0; k < whereNames.size(); ++k) {
            const std::string& literal = Rows_.Values()[r * c + where[k]];
            out += whereNames[k];
            out += literal == "NULL" ? std::string_view("` IS ") : std::string_view("` = ");
            value(out, literal);
        }
        finish(out, tail);
        expected = out.size();
        execute(update ? "UPDATE" : "DELETE");
    }
    return kBinlogConverted;
}
