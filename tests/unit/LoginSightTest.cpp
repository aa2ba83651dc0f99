/*
 * Checks which triggers, routines and routine bodies a login sees in a database, given its global,
 * per-database and mysql.proc privileges. One privileges record is changed step by step, so each
 * expectation depends on the settings made above it. The last part checks the GRANT statements
 * offered for that login, whose routine form changes with the server kind and version.
 */
#include "engine/session/LoginSight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a login of these privileges sees in a database, as one word per thing seen.
std::string Seen(const CLoginPrivileges& p, const std::string& database) {
    const CLoginSight s = LoginSightIn(p, database);
    return std::string(s.Triggers ? "triggers " : "") + (s.Routines ? "routines " : "") +
           (s.Bodies ? "bodies" : "");
}

TEST(LoginSight, DatabaseGrantsMatchAsPatternsAndGlobalRightsEverywhere) {
    CLoginPrivileges p;
    p.Known = true;
    p.Login = "`backup`@`%`";
    // Rows for the same pattern add up, so app gets triggers and routines. A bare _ stands for one
    // character, so c_m matches crm, while app has no wildcard and does not match apps.
    p.Databases = {{"app", "TRIGGER"},
                   {"app", "EXECUTE"},
                   {"shop\\_%", "TRIGGER"},
                   {"c_m", "CREATE ROUTINE"},
                   {"%log", "TRIGGER"}};
    EXPECT_EQ(Seen(p, "app"), "triggers routines ");
    EXPECT_EQ(Seen(p, "shop_eu"), "triggers ");
    // The escaped _ is a plain one.
    EXPECT_EQ(Seen(p, "shopXeu"), "");
    EXPECT_EQ(Seen(p, "crm"), "routines ");
    EXPECT_EQ(Seen(p, "audit_log"), "triggers ");
    EXPECT_EQ(Seen(p, "apps"), "");
    // Reading mysql.proc shows every routine and its body.
    p.Proc = {"SELECT"};
    EXPECT_EQ(Seen(p, "apps"), "routines bodies");
    p.Proc.clear();
    p.Global = {"SELECT", "TRIGGER"};
    EXPECT_EQ(Seen(p, "anything"), "triggers routines bodies");

    const CLoginSight sight = LoginSightIn(p, "crm");
    EXPECT_EQ(sight.TriggerGrant, "GRANT TRIGGER ON `crm`.* TO `backup`@`%`");
    EXPECT_EQ(sight.RoutineGrant, "GRANT SELECT ON `mysql`.`proc` TO `backup`@`%`");
    p.MariaDb = false;
    p.Version = 80035;
    EXPECT_EQ(LoginSightIn(p, "crm").RoutineGrant, "GRANT SHOW_ROUTINE ON *.* TO `backup`@`%`");
    p.MariaDb = true;
    p.Version = 110400;
    EXPECT_EQ(LoginSightIn(p, "crm").RoutineGrant,
              "GRANT SHOW CREATE ROUTINE ON `crm`.* TO `backup`@`%`");
}

}  // namespace
