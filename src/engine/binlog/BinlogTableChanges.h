#pragma once
// Where a range of the binary log changed the definitions of tables, in the log's own order.
//
// The source answers for a table as it is when it is asked; a rows event logged its rows as the
// table was then. The answer describes the rows exactly when no statement that changes the
// table lies in the log between the event and the place the log had reached when the source
// answered: a CREATE, ALTER, RENAME (to or from its name) or DROP of it, an EXCHANGE PARTITION
// with it, a CREATE or DROP of its database, or a change whose tables cannot be told. Clocks
// and the server's create_time say nothing of that: a table swapped in keeps its time on some
// engines, a session may stamp its rows ahead, a whole swap fits in one second.
//
// A place is the position of the log right after an event (its header's next position) in the
// file it lies in: comparable across files, and with the place of the log's end that SHOW
// MASTER STATUS gives. The run reads its range once for the changes (CBinlogChangeScanner)
// before it asks the source and converts, and goes on reading up to the place the source
// answered at.
// Thread safety: one thread at a time; a filled CBinlogTableChanges may be read by several
// converters of the same thread.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/binlog/BinlogCodeChanges.h"
#include "engine/binlog/BinlogEventParser.h"
#include "engine/binlog/BinlogSource.h"
#include "engine/sql/SqlScriptParser.h"

// The place (CBinlogPlace: the file's number, the digits after its last '.', in the high 32
// bits) of `position` in the log file named `file`; 0 when the name has no number or the
// position does not fit.
CBinlogPlace BinlogPlace(const std::string& file, uint64_t position);

// The key of a table (or a trigger) whose names compare without ASCII case: "database\0name",
// in lower case.
std::string NoCaseNameKey(const std::string& database, const std::string& name);

class CBinlogTableChanges {
  public:
    // A change of `database`.`table` at `place` (`shape`: what it changed, with the columns it
    // `touched`, ReadRowShapeChange), of every table of `database`, of every table. Places are
    // noted in the log's order.
    void NoteTable(const std::string& database, const std::string& table, CBinlogPlace place,
                   RowShapeChange shape = RowShapeChange::kAny,
                   const std::vector<std::string>& touched = {});
    void NoteDatabase(const std::string& database, CBinlogPlace place);
    void NoteAll(CBinlogPlace place);

    // The logged statement `query`, run in the default database `database` and read as its
    // session sent it (`reading`: its sql_mode, character set, the source's version), at
    // `place`: notes the tables it changes (as above), read by `classifier` (its object tree
    // is reset). A statement that changes no table's definition notes nothing, also an ALTER
    // or CREATE INDEX that leaves what rows depend on alone (ReadRowShapeChange).
    void NoteStatement(CSqlScriptParser& classifier, const std::string& query,
                       const std::string& database, CBinlogPlace place,
                       const CSqlReading& reading = {});

    // Changes are known from the range's start up to `place` (the log was read that far).
    void SetReadTo(CBinlogPlace place) { readTo_ = place; }
    CBinlogPlace ReadTo() const { return readTo_; }

    // How an answer of the source given when the log had reached `answered` stands to the
    // rows an event ending at `event` logged of `database`.`table`.
    enum class Answer {
        kDescribes,        // no change of the table lies between them
        kTrailingColumns,  // the changes between them only added columns after the others
        kColumns,          // they changed columns but left the keys the keys of the same columns
        kChanged,          // the table changed between them, or the log was not read that far
    };
    // Names compare without ASCII case (a change in doubt counts). With kColumns, `touched`
    // (when given) gets the names of the columns the changes modified or renamed.
    Answer Between(const std::string& database, const std::string& table, CBinlogPlace event,
                   CBinlogPlace answered, std::vector<std::string>* touched = nullptr) const;
    // Between(...) == Answer::kDescribes.
    bool Describes(const std::string& database, const std::string& table, CBinlogPlace event,
                   CBinlogPlace answered) const {
        return Between(database, table, event, answered) == Answer::kDescribes;
    }

  private:
    static bool AnyBetween(const std::vector<CBinlogPlace>& places, CBinlogPlace after,
                           CBinlogPlace upTo);

    // One change of a table: where the log has it, what it changed, the columns it touched.
    struct CTableChange {
        CBinlogPlace Place = 0;
        RowShapeChange Shape = RowShapeChange::kAny;
        std::vector<std::string> Touched;
    };

    // The changes by table (lower-case "database\0table"), each table's in the log's order; the
    // places of those by database (lower case), and of those of every table.
    std::map<std::string, std::vector<CTableChange>> tables_;
    std::map<std::string, std::vector<CBinlogPlace>> databases_;
    std::vector<CBinlogPlace> all_;
    CBinlogPlace readTo_ = 0;
};

// A table as the log names it: database, name.
using CBinlogTableName = std::pair<std::string, std::string>;

// Reads the events of a range for the changes of tables (into a CBinlogTableChanges) and the
// tables whose rows it logged, without converting anything.
class CBinlogChangeScanner {
  public:
    // Whether the output keeps the rows of a table (as CBinlogDecoder::SetKeepsTable); empty:
    // every table.
    using CKeepsTable = std::function<bool(const std::string& database, const std::string& table)>;

    // `changes` (and `code`, where the changes of stored code are to be noted too) are
    // borrowed and must outlive the scanner.
    explicit CBinlogChangeScanner(CBinlogTableChanges& changes, CBinlogCodeChanges* code = nullptr)
        : changes_(changes), code_(code) {}
    CBinlogChangeScanner(const CBinlogChangeScanner&) = delete;
    CBinlogChangeScanner& operator=(const CBinlogChangeScanner&) = delete;

    void SetKeepsTable(CKeepsTable keeps) { keeps_ = std::move(keeps); }
    void SetServerCollations(CServerCollations collations) {
        parser_.SetServerCollations(std::move(collations));
    }
    // Whether the rows of the events fed from now on are noted (the range) or not (the log
    // read on after it, for its changes alone).
    void SetNotingRows(bool noting) { notingRows_ = noting; }
    // Each statement logged as text fed from now on, with its default database, is shown to
    // `seen` (none: not shown).
    using CTextSeen = std::function<void(const std::string& query, const std::string& database)>;
    void SetTextSeen(CTextSeen seen) { textSeen_ = std::move(seen); }

    // One whole event of the stream, ending at `place`. kBinlogParsed, or kBinlogFailed for an
    // event that cannot be read (ErrorText says why). Events of kinds the conversion would
    // refuse are passed over here: the conversion tells them.
    int Feed(const unsigned char* event, uint32_t length, CBinlogPlace place);
    const std::string& ErrorText() const { return parser_.ErrorText(); }
    // Whether the events of the current file end in a CRC32 checksum (its format description).
    bool Checksummed() const;

    // The kept tables whose rows the range logged, and those of them with UPDATE or DELETE
    // rows.
    const std::set<CBinlogTableName>& RowTables() const { return rowTables_; }
    const std::set<CBinlogTableName>& ChangedRowTables() const { return changedRowTables_; }

  private:
    bool Keeps(const std::string& database, const std::string& table);

    CBinlogTableChanges& changes_;
    CBinlogCodeChanges* const code_;
    CBinlogEventParser parser_;
    CSqlScriptParser classifier_;
    CKeepsTable keeps_;
    bool notingRows_ = true;
    CTextSeen textSeen_;
    std::map<CBinlogTableName, bool> kept_;
    std::set<CBinlogTableName> rowTables_;
    std::set<CBinlogTableName> changedRowTables_;
};
