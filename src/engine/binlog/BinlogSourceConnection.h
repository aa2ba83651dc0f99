#pragma once
// The source of a binary log asked over a connection to it: each question is a query of its
// information_schema, and the foreign keys of the server are read once (from InnoDB's
// dictionary where it lists them) until Forget.
// Thread safety: one thread at a time, and no other use of the connection during a question
// (it must not be carrying an event stream then).
#include <mysql.h>

#include <set>
#include <string>
#include <utility>

#include "engine/binlog/BinlogSource.h"

class CBinlogSourceConnection : public CBinlogSource {
  public:
    // `connection` is borrowed and must outlive this object.
    explicit CBinlogSourceConnection(MYSQL* connection) : connection_(connection) {}

    CBinlogTableKeys TableKeys(const std::string& database, const std::string& table) override;
    bool HasTriggers(const std::string& database, const std::string& table) override;
    CBinlogTableDefinition Definition(const std::string& database,
                                      const std::string& table) override;
    // SHOW MASTER STATUS.
    CBinlogPlace LogPlace() override;
    void Forget() override;

  private:
    // Whether a foreign key refers to the table (true when the server cannot tell).
    bool IsReferenced(const std::string& database, const std::string& table);
    // Reads the tables InnoDB's foreign keys refer to into innodbReferenced_; false when the
    // server does not list them to this login.
    bool ReadInnodbForeignKeys();

    MYSQL* const connection_;
    // The tables foreign keys refer to, read at the first question after Forget: as InnoDB's
    // dictionary names them ("database/table" of the server's file names; known false when it
    // cannot be read), and, for tables whose names those file names do not hold as they are,
    // as information_schema names them (database and name; known false when the read failed).
    std::set<std::string> innodbReferenced_;
    bool innodbRead_ = false;
    bool innodbKnown_ = false;
    bool lowerCaseNames_ = false;  // the server keeps file names in lower case
    std::set<std::pair<std::string, std::string>> referenced_;
    bool referencedRead_ = false;
    bool referencedKnown_ = false;
};
