#pragma once
// The statement forms a fragment is made of, beyond the statements it copies from the log: the
// binary-log converter writes them (engine/binlog), and FragmentReader.h is the one place that
// recognises them again (the statement runner, the replayed-row check, the assembly of row
// statements, the script classifier, the selection filter and the LOAD DATA files of a
// replaying session).
// A form changes here and in both of them, never in one alone: fragments written by earlier
// builds must still read.
// Thread safety: constants.
#include <string_view>

// Each row event becomes a statement assembled into the user variable @sql from texts and
// lookups of the replaying server (names of columns, DEFAULT where it computes a column), then
// prepared and run:
//   SET @sql = CONCAT("<text>", @C1, "<text>", IF(@G1,'DEFAULT',"<value>"), ...)
//   PREPARE WEXLARRUN FROM @sql
//   EXECUTE WEXLARRUN
// The texts stand between double quotes, or between apostrophes where the replaying session
// may read "..." as a name (ANSI_QUOTES); the assembly is followed by its arguments and a
// closing parenthesis.
inline constexpr std::string_view kFragmentAssembly = "SET @sql = CONCAT(";
inline constexpr std::string_view kFragmentPrepare = "PREPARE WEXLARRUN FROM @sql";
inline constexpr std::string_view kFragmentExecute = "EXECUTE WEXLARRUN";
// What every name of the fragment's own begins with (the prepared statement, the aliases and
// variables below): a value whose text holds it is written as hexadecimal, so that no value
// reads as one of the forms.
inline constexpr std::string_view kFragmentNamePrefix = "WEXLAR";
// The prepared statement's name, and a PREPARE of it from another expression than @sql.
inline constexpr std::string_view kFragmentStatementName = "WEXLARRUN";
inline constexpr std::string_view kFragmentPrepareFrom = "PREPARE WEXLARRUN FROM ";
// The lookups an assembly reads, each followed by the column's 1-based number and the table's
// slot suffix: the name of a column (@C; where the table lacks the column, a name that says so:
// "the table ``db``.``t`` has no column 3 of the logged rows"), whether the server computes it
// (@G), whether it is a hash column the table keeps hidden after its listed ones (@H: its
// pieces are IF(@Hn,'',CONCAT(...)), left out there), and, for a DELETE, "" or "BINARY " for a
// table whose strings compare by their bytes (@BYTEWISE).
inline constexpr std::string_view kFragmentColumnName = "@C";
inline constexpr std::string_view kFragmentComputedColumn = "@G";
inline constexpr std::string_view kFragmentHiddenColumn = "@H";
inline constexpr std::string_view kFragmentBytewise = "@BYTEWISE";
// Lookups that value literals read, followed by the same number and suffix: whether an integer
// column is unsigned (@UN) and whether a fixed-length string column is padded with zero bytes
// (@BN: BINARY).
inline constexpr std::string_view kFragmentUnsignedColumn = "@UN";
inline constexpr std::string_view kFragmentBinaryColumn = "@BN";
// An INSERT of a table whose row image holds every column in order, with no generated or
// invisible one, reads "INSERT INTO `db`.`t` " @PLAINn "VALUE(...)": the lookup
//   SET @PLAINn = (SELECT IF(COUNT(*) = <columns> AND <odd columns> = 0, '',
//                  CONCAT('(', <names of the first columns, then one saying what it lacks>, ') '))
//                  FROM ...)
// leaves @PLAINn '' where the destination's table still is so, its first columns' names where
// it has more (which take their defaults), and a list naming a column it lacks where it has
// fewer, on which the INSERT fails saying so. (Fragments of earlier builds set NULL in place of
// the lists, which makes their assembly NULL and its PREPARE fail.)
inline constexpr std::string_view kFragmentPlainInsert = "@PLAIN";
// The guard (the neutral statement): what @sql holds before and after each row statement, a
// query that changes nothing, so that @sql never holds a statement that has run: a restore
// that leaves out an assembled statement (a table it does not restore) runs the guard instead.
// Written with the assembly's quote; kFragmentGuard is its form in double quotes.
inline constexpr std::string_view kFragmentGuardText = "SHOW VARIABLES;";
inline constexpr std::string_view kFragmentGuard = "SET @sql = CONCAT(\"SHOW VARIABLES;\")";
// Fragments of earlier builds replayed the statements on tables with triggers by their text and
// checked what they left: the start of an assembled check that a row image is (or is no longer)
// in its table, followed by the table, the row's WHERE and "INTO @TRIGGERS_OK", and of a check
// over many rows (see below). Such checks count for their table in a selective restore.
inline constexpr std::string_view kFragmentRowPresent =
    "SELECT @TRIGGERS_OK AND COUNT(*) > 0 FROM ";
inline constexpr std::string_view kFragmentRowAbsent = "SELECT @TRIGGERS_OK AND COUNT(*) = 0 FROM ";

// The bulk statements' guard: where the destination's table has no key (@BYTEWISE is not
// empty), the statement ends in a condition on a column whose name says so, and fails on it
// (fragments of earlier builds end in NULL there, which makes the assembly NULL).
// Statements over many rows: the rows stand in a derived table, one row of it per logged row,
// which the statement joins to its table row by row:
//   UPDATE (<rows>) AS WEXLARROWS STRAIGHT_JOIN `db`.`t` AS WEXLARTABLE @KEYn ON ... SET ...
//   DELETE WEXLARTABLE FROM (<rows>) AS WEXLARROWS STRAIGHT_JOIN `db`.`t` AS WEXLARTABLE @KEYn ON
//   ... SELECT @TRIGGERS_OK AND COUNT(DISTINCT WEXLARROWS.r) = <rows> FROM (<rows>) AS ... (earlier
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
// The aliases of the rows and of the table.
inline constexpr std::string_view kFragmentRowsAlias = "WEXLARROWS";
inline constexpr std::string_view kFragmentTableAlias = "WEXLARTABLE";
// After the table's alias: the hint that has the server find each row by the key the rows were
// grouped by, whatever its statistics say of the table (a table just restored may look empty to
// them, and a join over it then reads the whole table for each of its rows): " FORCE INDEX
// (`name`)" where the replaying server's table has that index, else empty; followed by the
// table's slot suffix. (Fragments of earlier builds have no hint.)
inline constexpr std::string_view kFragmentKeyHint = "@KEY";
// Before the second row, before each later row, after the last; set once (until the lookups are
// made again) from @ROWS_KIND, the replaying server's kind of rows of literals.
inline constexpr std::string_view kFragmentRowsSecond = "@ROWS_SECOND";
inline constexpr std::string_view kFragmentRowsNext = "@ROWS_NEXT";
inline constexpr std::string_view kFragmentRowsEnd = "@ROWS_END";
inline constexpr std::string_view kFragmentRowsKind = "@ROWS_KIND";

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
inline constexpr std::string_view kFragmentRowCountCheckWhere =
    " FROM (SELECT 1 UNION ALL SELECT 2) AS WEXLARCHECK WHERE ROW_COUNT() <> ";
inline constexpr std::string_view kFragmentRowCountCheckEnd = " INTO @WEXLARMISSED";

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

// Row statements store rows whatever the table's CHECK constraints say (they turn the checks
// off); a logged statement runs under the flags MariaDB logged with it (check_constraint_checks,
// sql_if_exists, explicit_defaults_for_timestamp, system_versioning_insert_history), and one
// logged without them (MySQL) with the checks on again. MariaDB's switches, each in
// a comment that only a MariaDB of a version that has it reads, beside a variable of our own so
// that MySQL has a SET too:
//   SET /*M!100201 @@session.check_constraint_checks=1, */ /*M!100502 ... */ @WEXLARCHECKS = 1
inline constexpr std::string_view kFragmentChecksVariable = "@WEXLARCHECKS";
inline constexpr std::string_view kFragmentCheckConstraintsOff =
    "SET /*M!100201 @@session.check_constraint_checks=0, */ @WEXLARCHECKS = 0";

// The session each logged statement ran in, set before every statement that depends on it (one
// on a temporary table): a copy follows it to know which session holds a temporary table.
inline constexpr std::string_view kFragmentPseudoThreadId = "SET @@session.pseudo_thread_id=";

// Rows of statements on tables with triggers go to the replaying server's own row applier as
// BINLOG statements (BinlogStatement.h): BINLOG '<Base64 of whole events>'.
inline constexpr std::string_view kBinlogStatementStart = "BINLOG '";
