// The objects of a database other than base tables as SQL text: views (a stand-in first, the
// real definition later), triggers, stored functions and procedures, and scheduled events.
//
// A definition is written with the bytes the server gives, line ends included: they are the
// user's text, and a line feed inside a string literal of a body is a value the code computes.
// Only the line end after the statement's terminator is the dump's own (LineEnd).
#include <mysql.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/dump/MySQLDumper.h"
#include "engine/session/ServerResult.h"
#include "engine/session/SqlQuoting.h"
#include "model/TextHelpers.h"

namespace {

// `account` ("user@host") as `user`@`host`; without "@" the whole value between backquotes.
// The host never holds "@", so the last one separates the two.
std::string QuotedAccount(std::string_view account) {
    const size_t at = account.rfind('@');
    if (at == std::string_view::npos)
        return QuoteIdentifier(account);
    return QuoteIdentifier(account.substr(0, at)) + "@" + QuoteIdentifier(account.substr(at + 1));
}

// What one definition query gave.
enum class Definition {
    kRead,      // the text is there
    kVanished,  // the statement succeeded without a row: the object is gone
    kUnread,    // the statement failed, or the row holds no text (lack of privilege)
};

// The session settings an object was created under, which its definition is read back under:
// the SQL mode (what || and "..." mean in its body, how strict it is), the client character
// set (what its bytes mean) and, for an event, the time zone (of the times in its schedule).
// A setting the server does not show stays unset and is not written.
struct CreationContext {
    std::optional<std::string> sqlMode;
    std::optional<std::string> charset;
    std::optional<std::string> collation;
    std::optional<std::string> timeZone;
};

CreationContext ReadCreationContext(const CServerResult& r) {
    auto column = [&r](std::string_view name) -> std::optional<std::string> {
        const auto v = r.Value(r.ColumnIndex(name));
        if (!v || v->empty())
            return std::nullopt;
        return std::string(*v);
    };
    CreationContext c;
    if (const auto mode = r.Value(r.ColumnIndex("sql_mode")))
        c.sqlMode = std::string(*mode);  // an empty mode is a mode too
    c.charset = column("character_set_client");
    c.collation = column("collation_connection");
    c.timeZone = column("time_zone");
    return c;
}

// The drop statement and the definition between the statements that put the restoring session
// into the object's creation context and back. 0, or 2 when the sink stopped.
int EmitInContext(CMySQLDumper& d, const CreationContext& c, const std::string& drop,
                  std::string_view definition, int32_t version) {
    std::vector<std::string> before;
    std::vector<std::string> after;
    if (c.charset) {
        before.insert(before.end(), {"SET @OLD_TEMP_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT",
                                     "SET @OLD_TEMP_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS",
                                     "SET CHARACTER_SET_CLIENT=" + d.Literal(*c.charset),
                                     "SET CHARACTER_SET_RESULTS=" + d.Literal(*c.charset)});
        after.insert(after.begin(), {"SET CHARACTER_SET_CLIENT=@OLD_TEMP_CHARACTER_SET_CLIENT",
                                     "SET CHARACTER_SET_RESULTS=@OLD_TEMP_CHARACTER_SET_RESULTS"});
    }
    if (c.collation) {
        before.insert(before.end(), {"SET @OLD_TEMP_COLLATION_CONNECTION=@@COLLATION_CONNECTION",
                                     "SET COLLATION_CONNECTION=" + d.Literal(*c.collation)});
        after.insert(after.begin(), "SET COLLATION_CONNECTION=@OLD_TEMP_COLLATION_CONNECTION");
    }
    if (c.sqlMode) {
        before.insert(before.end(), {"SET @OLD_TEMP_SQL_MODE=@@SQL_MODE",
                                     "SET SQL_MODE=" + d.Literal(*c.sqlMode)});
        after.insert(after.begin(), "SET SQL_MODE=@OLD_TEMP_SQL_MODE");
    }
    if (c.timeZone) {
        before.insert(before.end(), {"SET @OLD_TEMP_TIME_ZONE=@@TIME_ZONE",
                                     "SET TIME_ZONE=" + d.Literal(*c.timeZone)});
        after.insert(after.begin(), "SET TIME_ZONE=@OLD_TEMP_TIME_ZONE");
    }
    for (const std::string& statement : before) {
        if (d.EmitStatement(statement, 50003) == 0)
            return kEngineStopped;
    }
    if (d.EmitStatement(drop) == 0 || d.EmitDefinition(definition, version) != kEngineDone)
        return kEngineStopped;
    for (const std::string& statement : after) {
        if (d.EmitStatement(statement, 50003) == 0)
            return kEngineStopped;
    }
    return kEngineDone;
}

}  // namespace

int CMySQLDumper::DumpViewStructure(const CBackupObjectsBlock& options, std::string_view view) {
    const bool keepGoing = ContinueEvenIfError != 0;
    // As for tables: no log flush inside the snapshot transaction, which it would commit.
    if (options.AdvancedSettings.FlushLog != 0 && SnapshotStarted == 0 && FlushLogs() != 0 &&
        !keepGoing) {
        return 1;
    }
    if (ExecuteSql("SET SQL_QUOTE_SHOW_CREATE=1") != 0) {
        ReportFailure(kEventFailSqlQuoteShowCreate);
        if (!keepGoing)
            return 1;
    }
    SetResultCharsetBinary();
    std::vector<std::string> columns;
    if (ExecuteSql("SHOW FIELDS FROM " + QuoteIdentifier(view)) == 0) {
        CServerResult result(Connection);
        while (result.Next())
            columns.push_back(result.Text(0));
        if (mysql_errno(Connection) != 0)
            columns.clear();
    }
    if (columns.empty()) {
        ReportFailure(kEventFailShowFieldsFrom);
        RestoreResultCharsetQuietly();
        return keepGoing ? kEngineDone : 1;
    }
    if (SetResultCharset(ConnectionCharset) != 0 && !keepGoing)
        return 1;

    // A table with the view's column names: views and routines that use the view can be
    // created against it before the real definition, which may itself use later objects.
    // (A stand-in view would not do: a view WITH CHECK OPTION over it is refused.)
    const std::string name = OutputName(view);
    std::string standIn = "CREATE TABLE " + name + " (";
    for (size_t i = 0; i < columns.size(); ++i) {
        standIn += LineEnd + "  " + QuoteIdentifier(columns[i]) + " tinyint NOT NULL";
        if (i + 1 != columns.size())
            standIn += ',';
    }
    standIn += LineEnd + ")";
    if (EmitStatement("DROP TABLE IF EXISTS " + name) == 0 ||
        EmitStatement("DROP VIEW IF EXISTS " + name, 50001) == 0 ||
        EmitStatement("SET @OLD_TEMP_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT") == 0 ||
        EmitStatement("SET CHARACTER_SET_CLIENT=utf8") == 0 || EmitStatement(standIn, 50001) == 0 ||
        EmitStatement("SET CHARACTER_SET_CLIENT=@OLD_TEMP_CHARACTER_SET_CLIENT") == 0) {
        return kEngineStopped;
    }
    return kEngineDone;
}

int CMySQLDumper::DumpView(std::string_view view, const CBackupObjectsBlock& options,
                           std::string_view database) {
    const CDumpAdvancedSettings& o = options.AdvancedSettings;
    const bool keepGoing = ContinueEvenIfError != 0;
    SetResultCharsetBinary();
    Definition state = Definition::kUnread;
    std::string definition;
    if (ExecuteSql("SHOW CREATE VIEW " + QuoteIdentifier(view)) == 0) {
        CServerResult result(Connection);
        if (result.Next()) {
            if (const auto v = result.Value(1); v && !v->empty()) {
                definition.assign(*v);
                state = Definition::kRead;
            }
        } else if (mysql_errno(Connection) == 0) {
            state = Definition::kVanished;
        }
    }
    if (state == Definition::kVanished)
        return SetResultCharset(ConnectionCharset) != 0 && !keepGoing ? 1 : kEngineDone;
    if (state == Definition::kUnread) {
        // Never the drop statements without a definition to rebuild the view.
        ReportFailure(kEventFailShowCreateView);
        RestoreResultCharsetQuietly();
        return keepGoing ? kEngineDone : 1;
    }

    // The definer, security type and character sets of the view.
    std::optional<std::vector<std::string>> info;
    if (ExecuteSql("SELECT CHECK_OPTION, DEFINER, SECURITY_TYPE, CHARACTER_SET_CLIENT, "
                   "COLLATION_CONNECTION FROM information_schema.views WHERE table_name=" +
                   Literal(view) + " AND table_schema=" + Literal(database)) == 0) {
        CServerResult result(Connection);
        if (result.Next()) {
            info.emplace();
            for (int i = 0; i < 5; ++i)
                info->push_back(result.Text(i));
        }
    }
    if (SetResultCharset(ConnectionCharset) != 0 && !keepGoing)
        return 1;

    const std::string name = OutputName(view);
    if (EmitStatement("DROP TABLE IF EXISTS " + name, 50001) == 0 ||
        EmitStatement("DROP VIEW IF EXISTS " + name, 50001) == 0) {
        return kEngineStopped;
    }
    if (!info)
        return EmitStatement(definition, 50001) == 0 ? kEngineStopped : kEngineDone;

    const std::string& definer = (*info)[1];
    const std::string& security = (*info)[2];
    const std::string& clientCharset = (*info)[3];
    const std::string& collation = (*info)[4];
    if (o.StatementsWithComments != 0) {
        // The definer clause in a version comment of its own, as servers before 5.0.13 lack it.
        const bool quote = o.KeywordsColumnNames != 0 && QuoteNames != 0;
        std::string account;
        if (const size_t at = definer.rfind('@'); at != std::string::npos) {
            const std::string user = definer.substr(0, at);
            const std::string host = definer.substr(at + 1);
            account =
                quote ? QuoteIdentifier(user) + "@" + QuoteIdentifier(host) : user + "@" + host;
        } else {
            account = quote ? QuoteIdentifier(definer) : definer;
        }
        const std::string clause = "DEFINER=" + account + " SQL SECURITY " + security;
        definition =
            ReplaceAll(definition, clause,
                       "*/" + LineEnd + "/*!50013 " + clause + " */" + LineEnd + "/*!50001");
    }
    const std::string statements[] = {
        "SET @OLD_TEMP_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT",
        "SET @OLD_TEMP_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS",
        "SET @OLD_TEMP_COLLATION_CONNECTION=@@COLLATION_CONNECTION",
        "SET CHARACTER_SET_CLIENT=" + clientCharset,
        "SET CHARACTER_SET_RESULTS=" + clientCharset,
        "SET COLLATION_CONNECTION=" + collation,
        definition,
        "SET CHARACTER_SET_CLIENT=@OLD_TEMP_CHARACTER_SET_CLIENT",
        "SET CHARACTER_SET_RESULTS=@OLD_TEMP_CHARACTER_SET_RESULTS",
        "SET COLLATION_CONNECTION=@OLD_TEMP_COLLATION_CONNECTION",
    };
    for (const std::string& s : statements) {
        if (EmitStatement(s, 50001) == 0)
            return kEngineStopped;
    }
    return kEngineDone;
}

int CMySQLDumper::DumpTrigger(std::string_view newDatabase, std::string_view database,
                              std::string_view trigger) {
    if (ServerVersion < 50121)
        return DumpTriggerList(newDatabase, database, trigger);
    SetResultCharsetBinary();
    Definition state = Definition::kUnread;
    std::string statement;
    CreationContext context;
    if (ExecuteSql("SHOW CREATE TRIGGER " + QuoteIdentifier(trigger)) == 0) {
        CServerResult result(Connection);
        if (result.Next()) {
            if (const auto v = result.Value(2); v && !v->empty()) {
                statement.assign(*v);
                context = ReadCreationContext(result);
                state = Definition::kRead;
            }
        } else if (mysql_errno(Connection) == 0) {
            state = Definition::kVanished;
        }
    }
    if (state == Definition::kUnread) {
        ReportFailure(kEventFailShowCreateTrigger);
        return DumpTriggerList(newDatabase, database, trigger);
    }
    if (SetResultCharset(ConnectionCharset) != 0 && ContinueEvenIfError == 0)
        return 1;
    if (state == Definition::kVanished)
        return kEngineDone;

    if (!newDatabase.empty())
        statement = ReplaceAll(statement, QuoteIdentifier(database), QuoteIdentifier(newDatabase));
    return EmitInContext(*this, context, "DROP TRIGGER IF EXISTS " + OutputName(trigger), statement,
                         50003);
}

int CMySQLDumper::DumpTriggerList(std::string_view newDatabase, std::string_view database,
                                  std::string_view trigger) {
    const bool keepGoing = ContinueEvenIfError != 0;
    SetResultCharsetBinary();
    // "Trigger" is a reserved word: the column name is quoted whatever QuoteNames holds.
    if (ExecuteSql("SHOW TRIGGERS FROM " + QuoteIdentifier(database) +
                   " WHERE `Trigger`=" + Literal(trigger)) != 0) {
        ReportFailure(kEventFailShowTriggersFrom);
        RestoreResultCharsetQuietly();
        return keepGoing ? kEngineDone : 1;
    }
    Definition state = Definition::kVanished;
    std::string statement;
    CreationContext context;
    {
        CServerResult result(Connection);
        if (result.Next()) {
            const auto body = result.Value(3);
            if (body && !body->empty()) {
                state = Definition::kRead;
                context = ReadCreationContext(result);
                statement = "CREATE DEFINER = " + QuotedAccount(result.Text(7)) + " TRIGGER " +
                            QuoteIdentifier(result.Text(0)) + " " + result.Text(4) + " " +
                            result.Text(1) + " ON " + QuoteIdentifier(result.Text(2)) +
                            " FOR EACH ROW " + std::string(*body);
            } else {
                state = Definition::kUnread;
            }
        } else if (mysql_errno(Connection) != 0) {
            state = Definition::kUnread;
        }
    }
    if (state == Definition::kUnread) {
        ReportFailure(kEventFailShowTriggersFrom);
        RestoreResultCharsetQuietly();
        return keepGoing ? kEngineDone : 1;
    }
    if (SetResultCharset(ConnectionCharset) != 0 && !keepGoing)
        return 1;
    if (state == Definition::kVanished)
        return kEngineDone;

    if (!newDatabase.empty())
        statement = ReplaceAll(statement, QuoteIdentifier(database), QuoteIdentifier(newDatabase));
    return EmitInContext(*this, context, "DROP TRIGGER IF EXISTS " + OutputName(trigger), statement,
                         50003);
}

namespace {

// The three members of the routine family differ only in these.
struct RoutineKind {
    const char* show;
    int32_t event;
    const char* drop;
    bool definitionByName;  // the definition column is found by its name ("Create Event")
};

constexpr RoutineKind kFunction{"SHOW CREATE FUNCTION ", kEventFailShowCreateFunction,
                                "DROP FUNCTION IF EXISTS ", false};
constexpr RoutineKind kProcedure{"SHOW CREATE PROCEDURE ", kEventFailShowCreateProcedure,
                                 "DROP PROCEDURE IF EXISTS ", false};
constexpr RoutineKind kScheduledEvent{"SHOW CREATE EVENT ", kEventFailShowCreateEvent,
                                      "DROP EVENT IF EXISTS ", true};

int DumpRoutine(CMySQLDumper& d, const RoutineKind& kind, std::string_view database,
                std::string_view name) {
    const bool keepGoing = d.ContinueEvenIfError != 0;
    auto failed = [&](int32_t event) {
        d.ReportFailure(event);
        d.RestoreResultCharsetQuietly();
        return keepGoing ? kEngineDone : 1;
    };
    d.SetResultCharsetBinary();
    if (d.ExecuteSql(kind.show + QuoteIdentifier(database) + "." + QuoteIdentifier(name)) != 0)
        return failed(kind.event);

    Definition state = Definition::kVanished;
    std::string definition;
    CreationContext context;
    {
        CServerResult result(d.Connection);
        int column = 2;
        if (kind.definitionByName) {
            if (!result.IsOpen() || result.ColumnCount() == 0) {
                result.Release();
                return failed(kEventFailField);
            }
            column = result.ColumnIndex("Create Event");
            if (column < 0) {
                d.ReportFailure(kind.event);
                if (!keepGoing) {
                    result.Release();
                    d.RestoreResultCharsetQuietly();
                    return 1;
                }
                column = 2;
            }
        }
        if (result.Next()) {
            if (const auto v = result.Value(column); v && !v->empty()) {
                definition.assign(*v);
                context = ReadCreationContext(result);
                state = Definition::kRead;
            } else {
                state = Definition::kUnread;
            }
        } else if (mysql_errno(d.Connection) != 0) {
            state = Definition::kUnread;
        }
    }
    // Never a drop statement without the definition that rebuilds the object.
    if (state == Definition::kUnread)
        return failed(kind.event);
    if (d.SetResultCharset(d.ConnectionCharset) != 0 && !keepGoing)
        return 1;
    if (state == Definition::kVanished)
        return kEngineDone;

    return EmitInContext(d, context, kind.drop + d.OutputName(name), definition, 0);
}

}  // namespace

int CMySQLDumper::DumpFunction(std::string_view database, std::string_view name) {
    return DumpRoutine(*this, kFunction, database, name);
}

int CMySQLDumper::DumpProcedure(std::string_view database, std::string_view name) {
    return DumpRoutine(*this, kProcedure, database, name);
}

int CMySQLDumper::DumpEvent(std::string_view database, std::string_view name) {
    return DumpRoutine(*this, kScheduledEvent, database, name);
}
