#include "engine/session/LoginSight.h"

#include <set>
#include <utility>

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
    const size_t at = user.rfind('@');
    if (at == std::string::npos)
        return QuoteIdentifier(user);
    return QuoteIdentifier(user.substr(0, at)) + "@" + QuoteIdentifier(user.substr(at + 1));
}

// The grant that shows a login every routine of `database` and its body: MariaDB from 11.3 has
// a privilege of its own for it; MySQL 8.0 from 8.0.20 too, server-wide; before them reading
// mysql.proc does it (MySQL 8.0 before 8.0.20 has no mysql.proc: reading everything does).
std::string RoutineGrantFor(MYSQL* connection, const std::string& database,
                            const std::string& login) {
    const std::string info = mysql_get_server_info(connection);
    const unsigned long version = mysql_get_server_version(connection);
    std::string grant;
    if (info.find("MariaDB") != std::string::npos)
        grant = version >= 110300
                    ? "GRANT SHOW CREATE ROUTINE ON " + QuoteIdentifier(database) + ".*"
                    : "GRANT SELECT ON `mysql`.`proc`";
    else if (version >= 80020)
        grant = "GRANT SHOW_ROUTINE ON *.*";
    else if (version >= 80000)
        grant = "GRANT SELECT ON *.*";
    else
        grant = "GRANT SELECT ON `mysql`.`proc`";
    return grant + " TO " + login;
}

}  // namespace

CLoginSight ReadLoginSight(MYSQL* connection, const std::string& database) {
    CLoginSight sight;
    // Each privilege of the login with where it holds: 'g' the server, 'd' the database (a
    // database grant may name a pattern), 'p' mysql.proc (or all of mysql).
    const std::string db = HexLiteral(database);
    const std::string sql =
        std::string(
            "SELECT CURRENT_USER(), p.`k`, p.`privilege_type` FROM (SELECT '' AS `k`, "
            "'' AS `privilege_type`, NULL AS `grantee` UNION ALL "
            "SELECT 'g', `privilege_type`, `grantee` FROM "
            "`information_schema`.`user_privileges` UNION ALL "
            "SELECT 'd', `privilege_type`, `grantee` FROM "
            "`information_schema`.`schema_privileges` WHERE ") +
        db +
        " LIKE `table_schema` UNION ALL SELECT 'p', `privilege_type`, `grantee` FROM "
        "`information_schema`.`schema_privileges` WHERE 'mysql' LIKE `table_schema` UNION ALL "
        "SELECT 'p', `privilege_type`, `grantee` FROM `information_schema`.`table_privileges` "
        "WHERE `table_schema` = 'mysql' AND `table_name` = 'proc') p WHERE p.`grantee` IS NULL "
        "OR p.`grantee` = " +
        kGrantee;
    std::set<std::pair<std::string, std::string>> held;
    std::string user;
    if (mysql_real_query(connection, sql.data(), sql.size()) == 0) {
        CServerResult result(connection);
        if (result.IsOpen()) {
            sight.Known = true;
            while (result.Next()) {
                user = result.Text(0);
                held.emplace(result.Text(1), result.Text(2));
            }
        }
    }
    const auto has = [&](const char* where, const char* privilege) {
        return held.count({where, privilege}) != 0;
    };
    const auto here = [&](const char* privilege) {
        return has("g", privilege) || has("d", privilege);
    };
    sight.Triggers = here("TRIGGER");
    sight.Bodies = has("g", "SELECT") || has("p", "SELECT") || has("g", "SHOW_ROUTINE") ||
                   here("SHOW CREATE ROUTINE");
    sight.Routines =
        sight.Bodies || here("EXECUTE") || here("ALTER ROUTINE") || here("CREATE ROUTINE");
    sight.Login = user.empty() ? "CURRENT_USER" : QuotedLogin(user);
    sight.TriggerGrant = "GRANT TRIGGER ON " + QuoteIdentifier(database) + ".* TO " + sight.Login;
    sight.RoutineGrant = RoutineGrantFor(connection, database, sight.Login);
    return sight;
}
