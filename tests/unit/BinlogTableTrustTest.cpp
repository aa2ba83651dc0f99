// When the source's definition of a table describes the rows a rows event logged of it: the
// log shows no change of the table between the event and where the log stood when the source
// answered, and the definition has the logged columns, their types and names. Which logged
// statements count as changes of which tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/binlog/BinlogFormat.h"
#include "engine/binlog/BinlogTableTrust.h"
#include "support/BinlogSourceAnswers.h"

using namespace binlog;
using binlogtest::Defined;

namespace {

// Places of one log file (number 3): the rows event, then where the source answered.
const CBinlogPlace kEvent = BinlogPlace("log.000003", 1000);
// The 4000 positions between the two places leave room for a change on either side of each: kEvent
// + 10 falls between the rows and the answer, kEvent - 10 before the rows, kAnswered + 10 after
// the answer.
const CBinlogPlace kAnswered = BinlogPlace("log.000003", 5000);

// Takes the definition by value and returns the stamped copy, so a definition shared by several
// cases, such as `hidden` or `now`, is not altered by giving it a place.
CBinlogTableDefinition HeldAt(CBinlogTableDefinition d, CBinlogPlace place) {
    d.HeldAt = place;
    return d;
}

}  // namespace

// Places are compared as plain numbers, the file's number first and the position second, so
// position 4 of file 4 lies after position 999999 of file 3. The value 0 stands for a place that
// cannot be told.
TEST(BinlogTableTrust, PlacesFollowTheLogsFilesAndPositions) {
    EXPECT_LT(BinlogPlace("log.000003", 999999), BinlogPlace("log.000004", 4));
    // The file's number counts by its value, not as text: compared as strings, "1000000" would
    // sort before "999999" and the order of the log would turn round at the seventh digit.
    EXPECT_LT(BinlogPlace("log.999999", 4), BinlogPlace("log.1000000", 4));
    // A log name without a number gives no place.
    EXPECT_EQ(BinlogPlace("log", 4), 0u);
    // A position of 2^33 needs more than 32 bits and gives no place either, rather than a wrong
    // one.
    EXPECT_EQ(BinlogPlace("log.000001", uint64_t{1} << 33), 0u);
}

// Where the log changed tables, against the place of the rows and of the source's answer.
TEST(BinlogTableTrust, AChangeBetweenTheRowsAndTheAnswerTellsThemApart) {
    // Each case notes its changes through a plain function pointer, so its lambda can capture
    // nothing and works with the constants kEvent and kAnswered alone.
    struct Case {
        const char* name;
        void (*note)(CBinlogTableChanges&);
        // How far the log was read, set apart from the answer's place: a log read to kAnswered - 1
        // may miss a change just before the answer, so the definition is not believed even with no
        // change noted.
        CBinlogPlace readTo;
        CBinlogPlace answered;
        bool describes;
    };
    // A change counts when it lies after the rows and not after the answer. With rows at 1000 and
    // the answer at 5000, a change at 1010 or at exactly 5000 refuses the definition, while one at
    // 990 or 5010 leaves it standing.
    const Case cases[] = {
        {"no change", [](CBinlogTableChanges&) {}, kAnswered, kAnswered, true},
        {"the table changed after the rows",
         [](CBinlogTableChanges& c) { c.NoteTable("db", "t", kEvent + 10); }, kAnswered, kAnswered,
         false},
        {"the table changed before the rows",
         [](CBinlogTableChanges& c) { c.NoteTable("db", "t", kEvent - 10); }, kAnswered, kAnswered,
         true},
        {"the table changed after the answer",
         [](CBinlogTableChanges& c) { c.NoteTable("db", "t", kAnswered + 10); }, kAnswered + 20,
         kAnswered, true},
        {"the table changed as the answer was read",
         [](CBinlogTableChanges& c) { c.NoteTable("db", "t", kAnswered); }, kAnswered, kAnswered,
         false},
        {"its name in other letter case changed",
         [](CBinlogTableChanges& c) { c.NoteTable("DB", "T", kEvent + 10); }, kAnswered, kAnswered,
         false},
        {"another table changed",
         [](CBinlogTableChanges& c) {
             // Two near misses, one sharing only the database and one only the table name.
             // Matching on half of the name would wrongly refuse the definition of `db`.`t`.
             c.NoteTable("db", "u", kEvent + 10);
             c.NoteTable("other", "t", kEvent + 10);
         },
         kAnswered, kAnswered, true},
        {"its database was dropped after the rows",
         [](CBinlogTableChanges& c) { c.NoteDatabase("db", kEvent + 10); }, kAnswered, kAnswered,
         false},
        {"a change whose tables cannot be told",
         [](CBinlogTableChanges& c) { c.NoteAll(kEvent + 10); }, kAnswered, kAnswered, false},
        {"the log was not read up to the answer", [](CBinlogTableChanges&) {}, kAnswered - 1,
         kAnswered, false},
        {"the answer's place is not known", [](CBinlogTableChanges&) {}, kAnswered, 0, false},
        {"a file later than the rows'",
         [](CBinlogTableChanges& c) { c.NoteTable("db", "t", BinlogPlace("log.000004", 200)); },
         BinlogPlace("log.000004", 300), BinlogPlace("log.000004", 300), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changes add up in this object, so every case starts with a new one.
        CBinlogTableChanges changes;
        c.note(changes);
        changes.SetReadTo(c.readTo);
        EXPECT_EQ(changes.Describes("db", "t", kEvent, c.answered), c.describes);
        // The trust is handed the address of `changes`, which is declared before it and so
        // outlives it.
        CBinlogTableTrust trust;
        trust.SetChanges(&changes);
        trust.SetPlace(kEvent);
        // One int column against a logged kTypeLong, with no logged names, agrees in every case,
        // so the result hangs on the places alone and must equal what `changes` answered by
        // itself.
        EXPECT_EQ(trust.Describes("db", "t", HeldAt(Defined({"int"}), c.answered), {kTypeLong}, {}),
                  c.describes);
        // The key and the one unique key are both column 0. Keys carry the place of their own
        // answer, and here it is the same as the definition's, so both checks must agree.
        CBinlogTableKeys keys{true, {0}, {{0}}, c.answered};
        EXPECT_EQ(trust.KeysDescribe("db", "t", keys), c.describes);
    }
    // No changes known: no answer describes any rows.
    CBinlogTableTrust blind;
    // The place, the definition and the answer are those of the case without a change; the one
    // difference is that SetChanges is not called, and that alone turns the result to false.
    blind.SetPlace(kEvent);
    EXPECT_FALSE(blind.Describes("db", "t", HeldAt(Defined({"int"}), kAnswered), {kTypeLong}, {}));
}

// Where the log shows no change, the definition must still have the logged columns.
TEST(BinlogTableTrust, ADefinitionDescribesRowsOfItsColumns) {
    // The logged types are matched to the definition by position. Names are compared as well when
    // the case gives them; an empty list leaves the decision to the types and the number of
    // columns.
    struct Case {
        const char* name;
        CBinlogTableDefinition definition;
        std::vector<int32_t> logged;
        std::vector<std::string> names;  // the table map's, where it has them
        bool describes;
    };
    const std::vector<int32_t> intAndText = {kTypeLong, kTypeVarchar};
    // The definition lists two columns, but its rows carry five: 2 listed + 2 periods + 1 hash.
    // Without these counts, the five logged types would look like three columns too many.
    CBinlogTableDefinition hidden = Defined({"int", "varchar"});
    hidden.Versioned = true;
    hidden.HiddenPeriods = 2;
    hidden.HiddenHashes = 1;
    // The hidden columns follow the listed ones in a fixed order, two kTypeTimestamp2 periods and
    // then the kTypeLongLong hash. A later case logs the same five types with the hash ahead of
    // the periods and is refused.
    const std::vector<int32_t> withHidden = {kTypeLong, kTypeVarchar, kTypeTimestamp2,
                                             kTypeTimestamp2, kTypeLongLong};
    // Names match without regard to letter case ("C1" is c1), but their order counts: {"c2", "c1"}
    // is refused although the types agree. A type that is not known refuses the definition instead
    // of being passed over.
    const Case cases[] = {
        {"the logged columns", Defined({"int", "varchar"}), intAndText, {}, true},
        {"not known", CBinlogTableDefinition(), intAndText, {}, false},
        {"a column fewer than the log", Defined({"int"}), intAndText, {}, false},
        {"another type", Defined({"int", "int"}), intAndText, {}, false},
        {"the old layout of a temporal type", Defined({"datetime"}), {kTypeDateTime}, {}, true},
        {"a type we do not know", Defined({"vector"}), {kTypeLong}, {}, false},
        {"the logged names", Defined({"int", "varchar"}), intAndText, {"C1", "c2"}, true},
        {"other names than the logged",
         Defined({"int", "varchar"}),
         intAndText,
         {"c2", "c1"},
         false},
        {"hidden periods and a hash after the listed columns", hidden, withHidden, {}, true},
        {"hidden columns of other types",
         hidden,
         {kTypeLong, kTypeVarchar, kTypeLongLong, kTypeTimestamp2, kTypeTimestamp2},
         {},
         false},
    };
    // Nothing is noted and the log is read right up to the answer, so the places can refuse
    // nothing here and the columns alone decide.
    CBinlogTableChanges changes;
    changes.SetReadTo(kAnswered);
    CBinlogTableTrust trust;
    trust.SetChanges(&changes);
    trust.SetPlace(kEvent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trust.Describes("db", "t", HeldAt(c.definition, kAnswered), c.logged, c.names),
                  c.describes);
    }
}

// Which tables a logged statement changes, read as the server reads it in its default database.
TEST(BinlogTableTrust, LoggedStatementsChangeTheTablesTheyName) {
    struct Case {
        const char* statement;
        std::vector<CBinlogTableName> changed;  // besides these, `db`.`t` stays as it was
        bool all = false;                       // every table counts as changed
    };
    // Unique keys count as part of what the rows depend on and plain indexes do not: CREATE UNIQUE
    // INDEX changes `t`, CREATE INDEX leaves it. DROP INDEX counts as a change, as its text does
    // not say whether the index was unique.
    const Case cases[] = {
        {"ALTER TABLE t ADD c INT", {{"db", "t"}}},
        {"alter online table other.u drop column c", {{"other", "u"}}},
        {"CREATE TABLE t (id INT)", {{"db", "t"}}},
        {"CREATE OR REPLACE TABLE t LIKE u", {{"db", "t"}}},
        {"DROP TABLE IF EXISTS u, t", {{"db", "u"}, {"db", "t"}}},
        {"RENAME TABLE t TO t_old, t2 TO t", {{"db", "t"}, {"db", "t_old"}, {"db", "t2"}}},
        {"ALTER TABLE u RENAME TO t", {{"db", "u"}, {"db", "t"}}},
        {"ALTER TABLE p EXCHANGE PARTITION p0 WITH TABLE other.t", {{"db", "p"}, {"other", "t"}}},
        {"SET STATEMENT max_statement_time=10 FOR ALTER TABLE t ADD c INT", {{"db", "t"}}},
        {"/* an application's note */ ALTER TABLE t MODIFY c BIGINT", {{"db", "t"}}},
        {"CREATE UNIQUE INDEX k ON t (c)", {{"db", "t"}}},
        {"DROP INDEX k ON t", {{"db", "t"}}},
        {"ALTER TABLE t ADD UNIQUE (c), COMMENT 'x'", {{"db", "t"}}},
        {"ALTER TABLE t ENGINE=Aria", {{"db", "t"}}},
        {"ALTER TABLE t RENAME COLUMN a TO b", {{"db", "t"}}},
        {"ALTER TABLE t ALTER COLUMN c SET INVISIBLE", {{"db", "t"}}},
        {"DROP DATABASE db", {{"db", "t"}, {"db", "u"}}},
        // Read as a change of every table (conservative: it may drop any database).
        {"CREATE OR REPLACE DATABASE db", {{"db", "t"}}, true},
        // What the rows do not depend on.
        {"ALTER TABLE t COMMENT = 'orders, kept for a year'", {}},
        {"ALTER TABLE t AUTO_INCREMENT=100 ROW_FORMAT=DYNAMIC, ALGORITHM=INPLACE, LOCK=NONE", {}},
        {"ALTER TABLE t ADD INDEX (c), ADD KEY k2 (d), ALTER COLUMN c SET DEFAULT 5", {}},
        {"ALTER TABLE t FORCE", {}},
        {"ALTER TABLE t OPTIMIZE PARTITION p0", {}},
        {"CREATE INDEX k ON t (c)", {}},
        {"ALTER DATABASE db CHARACTER SET utf8mb4", {}},
        {"ALTER TABLE u ADD c INT", {{"db", "u"}}},
        {"CREATE VIEW v AS SELECT * FROM t", {}},
        {"CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET NEW.c = 1", {}},
        {"DROP PROCEDURE p", {}},
        {"INSERT INTO t VALUES (1)", {}},
        {"TRUNCATE TABLE t", {}},
        {"UPDATE t SET c = 'ALTER TABLE t DROP c'", {}},
        {"CREATE USER 'u'@'%'", {}},
        {"CREATE SOMETHING NEW ON t", {}, true},
    };
    // One parser serves all the statements in turn; what they changed is gathered in `changes`,
    // which is new for each.
    CSqlScriptParser classifier;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        CBinlogTableChanges changes;
        // The statement is placed at 1010, between the rows and the answer, so whatever it changes
        // shows up as a table no longer described.
        changes.NoteStatement(classifier, c.statement, "db", kEvent + 10);
        changes.SetReadTo(kAnswered);
        // Changed tables are not listed by the class; they are told by asking whether an answer at
        // kAnswered still describes rows at kEvent.
        auto changed = [&](const std::string& database, const std::string& table) {
            return !changes.Describes(database, table, kEvent, kAnswered);
        };
        for (const CBinlogTableName& name : c.changed)
            EXPECT_TRUE(changed(name.first, name.second)) << name.first << "." << name.second;
        // Works out what is expected of `db`.`t` from the case itself, so that it is checked for
        // every statement. "ALTER TABLE u ADD c INT" lists only `db`.`u`, so `t` must still be
        // described; "DROP TABLE IF EXISTS u, t" lists it, so it must not.
        bool tChanged = c.all;
        for (const CBinlogTableName& name : c.changed)
            tChanged = tChanged || name == CBinlogTableName("db", "t");
        EXPECT_EQ(changed("db", "t"), tChanged);
        // No statement names this table, so it can count as changed only where the statement was
        // taken as a change of every table.
        EXPECT_EQ(changed("elsewhere", "z"), c.all);
    }
}

// Statements as migration tools and other clients send them: comments before the verb, names
// without blanks before them or with blanks around the dot, under the session's own sql_mode,
// character set and the source's version.
TEST(BinlogTableTrust, LoggedStatementsAreReadAsTheirSessionSentThem) {
    // With ANSI quotes, "posts" in double quotes is a table's name and not a string.
    CSqlReading ansi;
    ansi.AnsiQuotes = true;
    // The literal reaches the parser as 'C:\', where the backslash is an ordinary character and
    // the next quote ends the string. Read with escapes, the string would run on and swallow the
    // DROP COLUMN behind it.
    CSqlReading noEscapes;
    noEscapes.NoBackslashEscapes = true;
    // The table's name arrives as the single latin1 byte e9 and is looked up in UTF-8 as c3 a9.
    CSqlReading latin1;
    latin1.Charset = "latin1";
    // A versioned comment runs on a server at least as new as its number. 50744 is below 80023, so
    // that ALTER stays a comment, and the M! form is meant for MariaDB alone.
    CSqlReading mysql57;
    mysql57.SourceVersion = 50744;
    mysql57.MariaDb = false;
    // 101106 is above 50100, so the ALTER inside the comment did run and has to count.
    CSqlReading mariadb;
    mariadb.SourceVersion = 101106;
    struct Case {
        const char* statement;
        CSqlReading reading;
        CBinlogTableName changed;  // empty: none
    };
    const Case cases[] = {
        {"-- 0042 drop legacy counter\nALTER TABLE posts DROP COLUMN legacy", {}, {"db", "posts"}},
        {"-- 0043\nALTER TABLE posts ADD UNIQUE (body)", {}, {"db", "posts"}},
        {"# 0044\nALTER TABLE posts DROP COLUMN legacy", {}, {"db", "posts"}},
        {"ALTER TABLE`posts`DROP COLUMN legacy", {}, {"db", "posts"}},
        {"RENAME TABLE`posts`TO`posts_old`", {}, {"db", "posts"}},
        {"ALTER TABLE `other` . `posts` DROP COLUMN legacy", {}, {"other", "posts"}},
        {"ALTER TABLE \"posts\" DROP COLUMN legacy", ansi, {"db", "posts"}},
        {"ALTER TABLE `caf\xe9` DROP COLUMN legacy", latin1, {"db", "caf\xc3\xa9"}},
        {"ALTER TABLE posts COMMENT 'C:\\', DROP COLUMN legacy", noEscapes, {"db", "posts"}},
        {"ALTER TABLE posts AUTO_INCREMENT = 5--2\n, DROP COLUMN legacy", {}, {"db", "posts"}},
        {"/*!50100 ALTER TABLE posts DROP COLUMN legacy */", mariadb, {"db", "posts"}},
        // Comments on the source's server: nothing ran.
        {"/*!80023 ALTER TABLE posts DROP COLUMN legacy */", mysql57, {}},
        {"/*M!100600 ALTER TABLE posts DROP COLUMN legacy */", mysql57, {}},
        {"# ALTER TABLE posts DROP COLUMN legacy\nSELECT 1", {}, {}},
    };
    CSqlScriptParser classifier;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        CBinlogTableChanges changes;
        changes.NoteStatement(classifier, c.statement, "db", kEvent + 10, c.reading);
        changes.SetReadTo(kAnswered);
        // An empty database name marks a statement that must change nothing; `posts`, the table
        // these statements mention, is then still described.
        if (!c.changed.first.empty())
            EXPECT_FALSE(changes.Describes(c.changed.first, c.changed.second, kEvent, kAnswered));
        else
            EXPECT_TRUE(changes.Describes("db", "posts", kEvent, kAnswered));
        // Guards against a pass for the wrong reason: if a statement could not be read and were
        // noted as a change of every table, the check above would hold too, but this one would
        // fail.
        EXPECT_TRUE(changes.Describes("db", "unnamed", kEvent, kAnswered));
    }
}

// Columns added after the others leave the columns before them, and the keys, as they were: the
// source's definition still describes the rows logged before, as far as they go. Columns moved,
// retyped or renamed leave the keys the keys of the same columns.
TEST(BinlogTableTrust, ColumnsAddedAfterTheOthersLeaveTheRowsTheirColumns) {
    struct Case {
        const char* statement;
        CBinlogTableChanges::Answer answer;
    };
    using Answer = CBinlogTableChanges::Answer;
    // Three strengths of change. New columns at the end give kTrailingColumns; columns placed
    // elsewhere, retyped or renamed give kColumns; anything touching keys, dropping columns or
    // adding system versioning gives kChanged, and the strongest part of a statement decides. The
    // quoted 'AFTER' is a default value, not a position, so that column still counts as added at
    // the end.
    const Case cases[] = {
        {"ALTER TABLE t ADD COLUMN z INT", Answer::kTrailingColumns},
        {"ALTER TABLE t ADD z INT DEFAULT 'AFTER', ADD (y INT, w TEXT), COMMENT 'x'",
         Answer::kTrailingColumns},
        {"ALTER TABLE t ADD COLUMN IF NOT EXISTS z INT AS (c * 2) STORED",
         Answer::kTrailingColumns},
        {"ALTER TABLE t ADD COLUMN z INT FIRST", Answer::kColumns},
        {"ALTER TABLE t ADD COLUMN z INT AFTER c, MODIFY c BIGINT NULL AFTER d", Answer::kColumns},
        {"ALTER TABLE t CHANGE COLUMN a b INT, RENAME COLUMN d TO e", Answer::kColumns},
        {"ALTER TABLE t ADD COLUMN z INT UNIQUE", Answer::kChanged},
        {"ALTER TABLE t MODIFY c INT PRIMARY KEY", Answer::kChanged},
        {"ALTER TABLE t MODIFY c INT REFERENCES u (id)", Answer::kChanged},
        {"ALTER TABLE t RENAME INDEX a TO b", Answer::kChanged},
        {"ALTER TABLE t ADD COLUMN z INT, ADD PRIMARY KEY (z)", Answer::kChanged},
        {"ALTER TABLE t ADD SYSTEM VERSIONING", Answer::kChanged},
        {"ALTER TABLE t ADD COLUMN z INT, DROP COLUMN c", Answer::kChanged},
        {"ALTER TABLE t COMMENT 'x'", Answer::kDescribes},
    };
    CSqlScriptParser classifier;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        CBinlogTableChanges changes;
        changes.NoteStatement(classifier, c.statement, "db", kEvent + 10);
        changes.SetReadTo(kAnswered);
        EXPECT_EQ(changes.Between("db", "t", kEvent, kAnswered), c.answer);
    }

    CBinlogTableChanges added;
    // The kind of change is noted directly, so the checks below test how definitions are compared,
    // apart from how statements are read.
    added.NoteTable("db", "t", kEvent + 10, RowShapeChange::kTrailingColumns);
    added.SetReadTo(kAnswered);
    CBinlogTableTrust trust;
    trust.SetChanges(&added);
    trust.SetPlace(kEvent);
    const std::vector<int32_t> logged = {kTypeLong, kTypeVarchar};
    // The logged rows have two columns and the definition three; the first two agree in type and
    // name, and the third is the one added later.
    EXPECT_TRUE(trust.Describes("db", "t", HeldAt(Defined({"int", "varchar", "int"}), kAnswered),
                                logged, {"c1", "c2"}));
    // Only columns past the logged ones are forgiven: the second is int here but was logged as
    // kTypeVarchar.
    EXPECT_FALSE(
        trust.Describes("db", "t", HeldAt(Defined({"int", "int", "int"}), kAnswered), logged, {}));
    // A column was added after the rows, so a definition with just the two logged columns cannot
    // be the table as it stands after that change.
    EXPECT_FALSE(
        trust.Describes("db", "t", HeldAt(Defined({"int", "varchar"}), kAnswered), logged, {}));
    // A hidden hash comes after the listed columns, so the added column does not stand at the end
    // of the row, and the definition is refused.
    CBinlogTableDefinition hashed = Defined({"int", "varchar", "int"});
    hashed.HiddenHashes = 1;
    EXPECT_FALSE(trust.Describes("db", "t", HeldAt(hashed, kAnswered), logged, {}));
    // Key column 0 keeps its position when columns are added behind it, so the keys hold for the
    // older rows.
    EXPECT_TRUE(trust.KeysDescribe("db", "t", {true, {0}, {{0}}, kAnswered}));
}

// Rows of a table whose columns changed since, logged with their columns' names and primary key
// (binlog_row_metadata=FULL): the source's keys found among the logged columns by name.
TEST(BinlogTableTrust, KeysAreFoundByTheLoggedNamesWhereOnlyColumnsChanged) {
    // At the answer the columns are c1, c2, c3, so the primary key {0} is c1 and the unique keys
    // {0} and {2} are c1 and c3.
    CBinlogTableDefinition now = HeldAt(Defined({"int", "varchar", "int"}), kAnswered);
    const CBinlogTableKeys keys{true, {0}, {{0}, {2}}, kAnswered, "PRIMARY"};
    const std::vector<std::string> names = {"c2", "c1", "c3"};  // as logged: c1 moved
    struct Case {
        const char* name;
        const char* change;  // between the rows and the answer
        CBinlogTableDefinition definition;
        CBinlogTableKeys keys;
        std::vector<std::string> names;
        // Positions among the logged columns, not the source's: with the names c2, c1, c3, {1} is
        // c1, which agrees with the source's primary key, while {0} is c2 and does not.
        std::vector<uint32_t> primaryKey;
        bool found;
    };
    CBinlogTableDefinition hashed = now;
    hashed.HiddenHashes = 1;
    // The same columns under another key name. The log names only the primary key's columns, so it
    // cannot confirm a key that is not the primary one.
    CBinlogTableKeys unique = keys;
    unique.KeyName = "u";
    const Case cases[] = {
        {"a column moved", "ALTER TABLE t MODIFY c1 INT AFTER c2", now, keys, names, {1}, true},
        {"a column of a unique key retyped",
         "ALTER TABLE t MODIFY c3 BIGINT",
         now,
         keys,
         names,
         {1},
         false},
        {"a key added", "ALTER TABLE t ADD UNIQUE (c2)", now, keys, names, {1}, false},
        {"no names logged", "ALTER TABLE t MODIFY c1 INT AFTER c2", now, keys, {}, {1}, false},
        {"a key's column not logged",
         "ALTER TABLE t MODIFY c1 INT AFTER c2",
         now,
         keys,
         {"c2", "x", "c3"},
         {1},
         false},
        {"another primary key logged",
         "ALTER TABLE t MODIFY c1 INT AFTER c2",
         now,
         keys,
         names,
         {0},
         false},
        {"a key that is not the primary key",
         "ALTER TABLE t MODIFY c1 INT AFTER c2",
         now,
         unique,
         names,
         {1},
         false},
        {"hidden columns", "ALTER TABLE t MODIFY c1 INT AFTER c2", hashed, keys, names, {1}, false},
    };
    CSqlScriptParser classifier;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBinlogTableChanges changes;
        changes.NoteStatement(classifier, c.change, "db", kEvent + 10);
        changes.SetReadTo(kAnswered);
        CBinlogTableTrust trust;
        trust.SetChanges(&changes);
        trust.SetPlace(kEvent);
        // Columns were moved, retyped or given a key in each case, so the definition itself is
        // refused; finding the keys by name is a separate question that may still succeed.
        EXPECT_FALSE(trust.Describes("db", "t", c.definition, {kTypeVarchar, kTypeLong, kTypeLong},
                                     c.names));
        CBinlogTableKeys logged;
        // An assertion that ends the test on a wrong result, so the keys below are not examined
        // after a failed lookup.
        ASSERT_EQ(trust.LoggedKeys("db", "t", c.definition, c.keys, c.names, c.primaryKey, logged),
                  c.found);
        if (c.found) {
            // The source's position 0 is c1, which the log holds at position 1.
            EXPECT_EQ(logged.Key, std::vector<uint32_t>{1});
            // {0} becomes {1} in the same way, while {2} is c3, which stands third in both orders
            // and keeps its number.
            EXPECT_EQ(logged.Unique, (std::vector<std::vector<uint32_t>>{{1}, {2}}));
            EXPECT_TRUE(logged.Known);
        }
    }
}
