#pragma once
// Whether what the source says of a table (BinlogSource.h) describes the rows a rows event
// logged of it. The source answers for the table as it is when it is asked; the rows are of the
// table as it was when they were written, and a column dropped, added, moved or retyped since,
// a key added, a table renamed away and made again, would put their values in the wrong columns
// or drop some. The two agree where the log shows no change of the table between the event and
// the place the log had reached when the source answered (CBinlogTableChanges), and the
// source's columns are the event's: its listed and hidden columns match the event's table map in
// number, in type and, where the map names them, in name. No clock is read: the log's order
// alone says what came before what.
// Thread safety: one thread at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/binlog/BinlogSource.h"
#include "engine/binlog/BinlogTableChanges.h"

class CBinlogTableTrust {
  public:
    // Where the log changed its tables, read up to where the source answered; borrowed, it
    // must outlive the conversion. None (the default): no answer describes any rows.
    void SetChanges(const CBinlogTableChanges* changes) { changes_ = changes; }
    // The place of the event being converted (the log's position right after it).
    void SetPlace(CBinlogPlace place) { place_ = place; }

    // Whether `definition` describes the rows of `database`.`table` that the current event
    // logged with a table map of the columns `types` (and `names`; empty where the map has
    // none).
    bool Describes(const std::string& database, const std::string& table,
                   const CBinlogTableDefinition& definition, const std::vector<int32_t>& types,
                   const std::vector<std::string>& names) const;
    // Whether `keys` are those of the table the current event logged its rows in.
    bool KeysDescribe(const std::string& database, const std::string& table,
                      const CBinlogTableKeys& keys) const;
    // Where the source's `definition` does not describe the current event's rows but the log
    // shows only changes of columns since (CBinlogTableChanges::Answer::kColumns: no key added,
    // dropped or renamed), and the rows' table map names its columns (`names`) and its primary
    // key (`primaryKey`, binlog_row_metadata=FULL): the source's `keys`, each column found by
    // its name among the logged ones, into `logged`. False, and `logged` undefined, where the
    // source's key is not the logged primary key, a key's column has no logged name or was
    // modified or renamed since, or the table keeps hidden columns or a history.
    bool LoggedKeys(const std::string& database, const std::string& table,
                    const CBinlogTableDefinition& definition, const CBinlogTableKeys& keys,
                    const std::vector<std::string>& names, const std::vector<uint32_t>& primaryKey,
                    CBinlogTableKeys& logged) const;

  private:
    const CBinlogTableChanges* changes_ = nullptr;
    CBinlogPlace place_ = 0;
};

// Whether a column of information_schema's `dataType` is logged with the table map type byte
// `type` (BinlogFormat.h).
bool LoggedTypeFits(const std::string& dataType, int32_t type);
