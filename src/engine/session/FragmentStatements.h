#pragma once
// The fixed statements around each row event of a fragment: the binary-log converter writes
// them, the restore and the replayed-row check recognise them. The assembly is followed by its
// expression and a closing parenthesis.
// Thread safety: constants.
#include <string_view>

inline constexpr std::string_view kFragmentAssembly = "SET @sql = CONCAT(";
inline constexpr std::string_view kFragmentPrepare = "PREPARE WEXLARRUN FROM @sql";
inline constexpr std::string_view kFragmentExecute = "EXECUTE WEXLARRUN";
// Fragments of earlier builds replayed the statements on tables with triggers by their text and
// checked what they left: the start of an assembled check that a row image is (or is no longer)
// in its table, followed by the table, the row's WHERE and "INTO @TRIGGERS_OK", and of a check
// over many rows (see below). Such checks count for their table in a selective restore.
inline constexpr std::string_view kFragmentRowPresent =
    "SELECT @TRIGGERS_OK AND COUNT(*) > 0 FROM ";
inline constexpr std::string_view kFragmentRowAbsent = "SELECT @TRIGGERS_OK AND COUNT(*) = 0 FROM ";

// Statements over many rows: the rows stand in a derived table, one row of it per logged row,
// which the statement joins to its table row by row:
//   UPDATE (<rows>) AS WEXLARROWS STRAIGHT_JOIN `db`.`t` AS WEXLARTABLE ON ... SET ...
//   DELETE WEXLARTABLE FROM (<rows>) AS WEXLARROWS STRAIGHT_JOIN `db`.`t` AS WEXLARTABLE ON ...
//   SELECT @TRIGGERS_OK AND COUNT(DISTINCT WEXLARROWS.r) = <rows> FROM (<rows>) AS ...   (earlier
//   SELECT @TRIGGERS_OK AND COUNT(*) = 0 FROM (<rows>) AS ...                             builds)
// The first row of <rows> is a SELECT that names the columns; the others follow through the
// variables below, which say how the replaying server writes rows of literals (a VALUES list
// on MariaDB 10.3 and MySQL 8.0.19 and later, UNION ALL SELECT before).
inline constexpr std::string_view kFragmentRowsUpdate = "UPDATE (SELECT ";
inline constexpr std::string_view kFragmentRowsDelete = "DELETE WEXLARTABLE FROM (SELECT ";
inline constexpr std::string_view kFragmentRowsPresent =
    "SELECT @TRIGGERS_OK AND COUNT(DISTINCT WEXLARROWS.r) = ";
inline constexpr std::string_view kFragmentRowsAbsent =
    "SELECT @TRIGGERS_OK AND COUNT(*) = 0 FROM (SELECT ";
// Between the rows and the table.
inline constexpr std::string_view kFragmentRowsJoin = ") AS WEXLARROWS STRAIGHT_JOIN ";
// Before the second row, before each later row, after the last.
inline constexpr std::string_view kFragmentRowsSecond = "@ROWS_SECOND";
inline constexpr std::string_view kFragmentRowsNext = "@ROWS_NEXT";
inline constexpr std::string_view kFragmentRowsEnd = "@ROWS_END";

// After the EXECUTE of a row UPDATE or DELETE: a query that fails (error 1172, more than one row)
// where the statement did not change exactly its logged rows, reading ROW_COUNT() of the EXECUTE,
// so that the mariadb client stops there as it does on a row event that finds no row (1032):
//   SELECT CONCAT('The replayed <UPDATE|DELETE> of the table <table> did not find ...')
//   FROM (SELECT 1 UNION ALL SELECT 2) AS WEXLARCHECK WHERE ROW_COUNT() <> <rows>
//   INTO @WEXLARMISSED
// (the table as a row statement's assembly writes it: `db`.`t`, or a converted hexadecimal
// expression between two texts)
// Our own runs leave it out: they count the rows each statement found themselves
// (CReplayRowCheck), and report them in their own words.
inline constexpr std::string_view kFragmentRowCountCheck = "SELECT CONCAT('The replayed ";
inline constexpr std::string_view kFragmentRowCountCheckEnd = " INTO @WEXLARMISSED";

// Whether `statement` is such a check.
inline bool IsFragmentRowCountCheck(std::string_view statement) {
    return statement.substr(0, kFragmentRowCountCheck.size()) == kFragmentRowCountCheck &&
           statement.size() >= kFragmentRowCountCheckEnd.size() &&
           statement.substr(statement.size() - kFragmentRowCountCheckEnd.size()) ==
               kFragmentRowCountCheckEnd;
}

// LOAD DATA logged as a statement: the loaded file's bytes travel in the fragment as
// assignments to a user variable named after the file, kFragmentLoadFile followed by the
// source's file id:
//   SET @<name> = X'<hex>'                       the first block of the file
//   SET @<name> = CONCAT(@<name>, X'<hex>')      each block after it
//   LOAD DATA LOCAL INFILE '<name>' ...          the statement, which loads them
//   SET @<name> = NULL                           after it: the bytes are no longer needed
// A session that replays fragments keeps the bytes on the client instead of running the
// assignments, and serves them as the LOCAL INFILE of that name (CLoadDataFiles).
inline constexpr std::string_view kFragmentLoadFile = "BRISKLYN_LOAD_DATA_";
