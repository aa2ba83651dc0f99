/*
 * Works out which triggers and routines of a database a login can see, and the GRANT that would
 * show the rest. ReadLoginPrivileges asks the server once and sorts the rows into server-wide,
 * database and mysql.proc privileges; LoginSightIn then answers for one database from those lists
 * without touching the connection. One read can therefore serve many databases, while
 * ReadLoginSight does both steps for a single one.
 */
#include "engine/session/LoginSight.h"

#include <algorithm>

#include "engine/session/ServerResult.h"
#include "engine/session/SqlQuoting.h"

namespace {

// The login as information_schema's privilege tables name their grantee ('user'@'host'), from
// CURRENT_USER() (user@host, the host after the last "@").
constexpr const char* kGrantee =
    "CONCAT('''', LEFT(CURRENT_USER(), CHAR_LENGTH(CURRENT_USER()) - "
    "CHAR_LENGTH(SUBSTRING_INDEX(CURRENT_USER(), '@', -1)) - 1), '''@''', "
    "SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')";

// `user`@`host` from CURRENT_USER()'s text.
std::string QuotedLogin(const std::string& user) {
    // The last "@" divides the text because a user name may hold one itself: a@b@localhost becomes
    // `a@b`@`localhost`.
    const size_t at = user.rfind('@');
    if (at == std::string::npos)
        return QuoteIdentifier(user);
    return QuoteIdentifier(user.substr(0, at)) + "@" + QuoteIdentifier(user.substr(at + 1));
}

// Whether `name` matches a database grant's pattern: % any run of characters, _ any one, a
// backslash makes the next one plain.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
    // Greedy match with one point of return: starP is the latest % and starN the place in the name
    // up to which it has swallowed. For "a%c" and "abcc", the % first takes "b", the c matches too
    // early, and the % then takes "bc" so that the last c fits.
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            starP = p++;
            starN = n;
            continue;
        }
        if (p < pattern.size()) {
            // "my\_db" matches my_db but not myxdb; a backslash that ends the pattern stands for
            // itself.
            const bool escaped = pattern[p] == '\\' && p + 1 < pattern.size();
            const char c = escaped ? pattern[p + 1] : pattern[p];
            if ((!escaped && c == '_') || c == name[n]) {
                p += escaped ? 2 : 1;
                ++n;
                continue;
            }
        }
        if (starP == std::string_view::npos)
            return false;
        // On a mismatch the latest % takes one more character and matching resumes behind it;
        // going back to an earlier % is never needed.
        p = starP + 1;
        n = ++starN;
    }
    // The name is used up, so whatever remains of the pattern may only be %, which also matches
    // nothing.
    while (p < pattern.size() && pattern[p] == '%')
        ++p;
    return p == pattern.size();
}

// The grant that shows a login every routine of `database` and its body: MariaDB from 11.3 has
// a privilege of its own for it; MySQL 8.0 from 8.0.20 too, server-wide; before them reading
// mysql.proc does it (MySQL 8.0 before 8.0.20 has no mysql.proc: reading everything does).
std::string RoutineGrantFor(const CLoginPrivileges& p, const std::string& database) {
    // Versions are major * 10000 + minor * 100 + patch, so 110300 is 11.3.0 and 80020 is 8.0.20.
    std::string grant;
    if (p.MariaDb)
        grant = p.Version >= 110300
                    ? "GRANT SHOW CREATE ROUTINE ON " + QuoteIdentifier(database) + ".*"
                    : "GRANT SELECT ON `mysql`.`proc`";
    else if (p.Version >= 80020)
        grant = "GRANT SHOW_ROUTINE ON *.*";
    else if (p.Version >= 80000)
        grant = "GRANT SELECT ON *.*";
    else
        grant = "GRANT SELECT ON `mysql`.`proc`";
    return grant + " TO " + p.Login;
}

}  // namespace

CLoginPrivileges ReadLoginPrivileges(MYSQL* connection) {
    CLoginPrivileges out;
    out.MariaDb =
        std::string(mysql_get_server_info(connection)).find("MariaDB") != std::string::npos;
    out.Version = mysql_get_server_version(connection);
    // Each privilege of the login with where it holds: 'g' the server, 'd' a database pattern,
    // 'p' mysql.proc.
    const std::string sql =
        std::string(
            "SELECT CURRENT_USER(), p.`k`, p.`privilege_type`, p.`db` FROM (SELECT '' AS `k`, "
            "'' AS `privilege_type`, '' AS `db`, NULL AS `grantee` UNION ALL "
            "SELECT 'g', `privilege_type`, '', `grantee` FROM "
            "`information_schema`.`user_privileges` UNION ALL "
            "SELECT 'd', `privilege_type`, `table_schema`, `grantee` FROM "
            "`information_schema`.`schema_privileges` UNION ALL "
            "SELECT 'p', `privilege_type`, '', `grantee` FROM "
            "`information_schema`.`table_privileges` WHERE `table_schema` = 'mysql' AND "
            "`table_name` = 'proc') p WHERE p.`grantee` IS NULL OR p.`grantee` = ") +
        kGrantee;
    // The query's first branch has a NULL grantee and passes the WHERE for any login, so
    // CURRENT_USER() comes back even when no privilege row matches. Its empty kind fits none of
    // the branches below and adds no privilege.
    std::string user;
    if (mysql_real_query(connection, sql.data(), sql.size()) == 0) {
        CServerResult result(connection);
        if (result.IsOpen()) {
            out.Known = true;
            while (result.Next()) {
                user = result.Text(0);
                const std::string kind = result.Text(1);
                if (kind == "g")
                    out.Global.push_back(result.Text(2));
                else if (kind == "d")
                    out.Databases.emplace_back(result.Text(3), result.Text(2));
                else if (kind == "p")
                    out.Proc.push_back(result.Text(2));
            }
        }
    }
    // Without an answer the keyword CURRENT_USER stands in, which GRANT accepts as an account, so
    // the grant texts still name a grantee.
    out.Login = user.empty() ? "CURRENT_USER" : QuotedLogin(user);
    return out;
}

CLoginSight LoginSightIn(const CLoginPrivileges& p, const std::string& database) {
    CLoginSight sight;
    sight.Known = p.Known;
    const auto global = [&](std::string_view privilege) {
        return std::find(p.Global.begin(), p.Global.end(), privilege) != p.Global.end();
    };
    // The grant's database name is the pattern and `name` the plain text; swapping them would make
    // the wildcards literal.
    const auto on = [&](std::string_view name, std::string_view privilege) {
        return std::any_of(p.Databases.begin(), p.Databases.end(), [&](const auto& grant) {
            return grant.second == privilege && MatchesPattern(grant.first, name);
        });
    };
    const auto here = [&](std::string_view privilege) {
        return global(privilege) || on(database, privilege);
    };
    // A TRIGGER privilege on single tables is not among those read, so such a login counts as not
    // seeing all triggers.
    sight.Triggers = here("TRIGGER");
    // SELECT counts server-wide, on the mysql database or on mysql.proc, the places that open the
    // routine bodies; SELECT on `database` itself does not.
    sight.Bodies = global("SELECT") || on("mysql", "SELECT") ||
                   std::find(p.Proc.begin(), p.Proc.end(), "SELECT") != p.Proc.end() ||
                   global("SHOW_ROUTINE") || here("SHOW CREATE ROUTINE");
    // Seeing every body implies seeing every routine listed, but EXECUTE, for one, lists them
    // without their bodies.
    sight.Routines =
        sight.Bodies || here("EXECUTE") || here("ALTER ROUTINE") || here("CREATE ROUTINE");
    sight.Login = p.Login;
    sight.TriggerGrant = "GRANT TRIGGER ON " + QuoteIdentifier(database) + ".* TO " + p.Login;
    sight.RoutineGrant = RoutineGrantFor(p, database);
    return sight;
}

CLoginSight ReadLoginSight(MYSQL* connection, const std::string& database) {
    return LoginSightIn(ReadLoginPrivileges(connection), database);
}
