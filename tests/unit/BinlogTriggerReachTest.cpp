#include "engine/binlog/BinlogTriggerReach.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/StoredCodeAnswers.h"

namespace {

using binlogtest::CStoredCodeAnswers;

// Each thing reached as one line: how, what, and the way there; the routines called on the way
// only with `calls`.
std::vector<std::string> Lines(const std::vector<CReached>& reached, bool calls = false) {
    std::vector<std::string> lines;
    for (const CReached& r : reached) {
        if (r.How == CReached::kCalls && !calls)
            continue;
        static const char* const kHow[] = {"writes", "reads",    "unanswered", "dynamic",
                                           "calls",  "cascades", "changed"};
        std::string line =
            std::string(kHow[r.How]) + " " + r.Object.first + "." + r.Object.second + ":";
        for (const CReachStep& step : r.Path) {
            static const char* const kStep[] = {"", "trigger ", "procedure ", "function ", "view "};
            line +=
                " " + std::string(kStep[step.StepKind]) + step.Name.first + "." + step.Name.second;
        }
        if (!r.Why.empty())
            line += " (" + r.Why + ")";
        lines.push_back(line);
    }
    return lines;
}

using Expected = std::vector<std::string>;

TEST(TriggerReach, FollowsTriggersProceduresFunctionsAndSecondTriggers) {
    CStoredCodeAnswers code;
    for (const char* table : {"c", "c2", "c3", "lg"})
        code.AddTable("sel", table);
    code.AddTable("o", "b2");
    code.AddRoutine("sel", "wc", RoutineKind::kProcedure,
                    "BEGIN INSERT INTO c VALUES (id, v); END");
    code.AddRoutine("sel", "fc", RoutineKind::kFunction,
                    "BEGIN INSERT INTO c2 VALUES (x); RETURN x; END");
    code.AddTrigger("o", "p1", "p1_ai", kChangeInsert, "CALL sel.wc(NEW.id, NEW.v * 3)");
    code.AddTrigger("o", "f1", "f1_ai", kChangeInsert, "SET @x = sel.fc(NEW.id)");
    code.AddTrigger("o", "b1", "b1_ai", kChangeInsert, "INSERT INTO b2 VALUES (NEW.id)");
    code.AddTrigger("o", "b2", "b2_ai", kChangeInsert, "INSERT INTO sel.c3 VALUES (NEW.id)");
    // Fires on DELETE only: an INSERT does not reach it.
    code.AddTrigger("o", "b1", "b1_ad", kChangeDelete, "INSERT INTO sel.lg VALUES (OLD.id)");
    CTriggerReach reach(code);
    EXPECT_EQ(Lines(reach.Of("INSERT INTO p1 VALUES (1, 2)", "o")),
              (Expected{"writes sel.c: o.p1 trigger o.p1_ai procedure sel.wc sel.c"}));
    EXPECT_EQ(Lines(reach.Of("INSERT INTO o.f1 VALUES (1)", "sel")),
              (Expected{"writes sel.c2: o.f1 trigger o.f1_ai function sel.fc sel.c2"}));
    EXPECT_EQ(Lines(reach.Of("INSERT INTO b1 VALUES (1)", "o")),
              (Expected{"writes o.b2: o.b1 trigger o.b1_ai o.b2",
                        "writes sel.c3: o.b1 trigger o.b1_ai o.b2 trigger o.b2_ai sel.c3"}));
    EXPECT_EQ(Lines(reach.Of("DELETE FROM b1", "o")),
              (Expected{"writes sel.lg: o.b1 trigger o.b1_ad sel.lg"}));
    // A stored function the statement calls itself (the server logs SELECT `db`.`f`(...)).
    EXPECT_EQ(Lines(reach.Of("SELECT `sel`.`fc`(5)", "o"), true),
              (Expected{"calls sel.fc: function sel.fc", "writes sel.c2: function sel.fc sel.c2"}));
}

TEST(TriggerReach, ReadsAreKeptApartAndNamesThatAreNoTablesPassOver) {
    CStoredCodeAnswers code;
    for (const char* table : {"customer", "orders", "orders_log", "stock"})
        code.AddTable("d", table);
    code.AddTrigger("d", "orders", "orders_ai", kChangeInsert,
                    "BEGIN INSERT INTO orders_log (order_id, customer) VALUES (NEW.id, NEW.cust); "
                    "SELECT name INTO @n FROM customer WHERE id = NEW.cust; "
                    "UPDATE stock SET n = n - 1 WHERE id = (SELECT MIN(id) FROM stock); END");
    CTriggerReach reach(code);
    EXPECT_EQ(Lines(reach.Of("INSERT INTO orders VALUES (10, 1)", "d")),
              (Expected{"writes d.orders_log: d.orders trigger d.orders_ai d.orders_log",
                        "writes d.stock: d.orders trigger d.orders_ai d.stock",
                        "reads d.customer: d.orders trigger d.orders_ai d.customer"}));
    // The statement's own tables are not listed, whatever it reads.
    EXPECT_EQ(Lines(reach.Of("INSERT INTO customer SELECT * FROM orders", "d")), Expected{});
}

TEST(TriggerReach, CyclesEndAndWhatCannotBeReadIsTold) {
    CStoredCodeAnswers code;
    for (const char* table : {"t1", "t2", "out"})
        code.AddTable("d", table);
    code.AddTrigger("d", "t1", "t1_ai", kChangeInsert, "CALL pa(NEW.id)");
    code.AddRoutine("d", "pa", RoutineKind::kProcedure,
                    "BEGIN IF x > 0 THEN CALL pb(x - 1); END IF; INSERT INTO t2 VALUES (x); END");
    code.AddRoutine("d", "pb", RoutineKind::kProcedure,
                    "BEGIN IF x > 0 THEN CALL pa(x - 1); END IF; INSERT INTO out VALUES (x); "
                    "PREPARE s FROM @q; EXECUTE s; END");
    // t2's trigger writes t1 again.
    code.AddTrigger("d", "t2", "t2_ai", kChangeInsert, "INSERT INTO t1 VALUES (NEW.id + 1)");
    // t2's second trigger deletes from a table of a database the source did not answer about.
    code.AddTrigger("d", "t2", "t2_ai2", kChangeInsert, "DELETE FROM gone.x");
    code.FailDatabase("gone");
    CTriggerReach reach(code);
    EXPECT_EQ(Lines(reach.Of("INSERT INTO t1 VALUES (1)", "d")),
              (Expected{"writes d.t2: d.t1 trigger d.t1_ai procedure d.pa d.t2",
                        "dynamic d.pb: d.t1 trigger d.t1_ai procedure d.pa procedure d.pb",
                        "unanswered gone.x: d.t1 trigger d.t1_ai procedure d.pa d.t2 trigger "
                        "d.t2_ai2 gone.x",
                        "writes d.out: d.t1 trigger d.t1_ai procedure d.pa procedure d.pb d.out"}));
    EXPECT_TRUE(reach.Unseen().empty());
}

// Where the login cannot see a database's triggers, or its routines or their bodies, what the
// source shows there is no answer: the database is kept for the run's record, once, with what
// was not seen; what it can see is still followed.
TEST(TriggerReach, WhatTheLoginCannotSeeIsKeptAsUnseen) {
    CStoredCodeAnswers code;
    code.AddTable("app", "customers");
    code.AddTable("crm", "x");
    code.Hide("crm", true, false);
    code.AddTable("app", "orders");
    code.AddTrigger("app", "orders", "orders_ai", kChangeInsert,
                    "BEGIN SET NEW.v = util.money(NEW.v); CALL app.hidden(); "
                    "INSERT INTO customers VALUES (1); END");
    code.AddRoutine("app", "hidden", RoutineKind::kProcedure, "", false);
    code.AddRoutine("util", "money", RoutineKind::kFunction, "RETURN 1");
    code.Hide("util", false, true);
    CTriggerReach reach(code);
    const auto unseen = [&] {
        std::vector<std::string> lines;
        for (const CUnseenCode& u : reach.Unseen())
            lines.push_back(u.Database + (u.Triggers ? " triggers" : "") +
                            (u.Routines ? " routines" : ""));
        return lines;
    };
    EXPECT_EQ(Lines(reach.Of("INSERT INTO crm.x VALUES (1)", "app")), Expected{});
    EXPECT_EQ(unseen(), (Expected{"crm triggers"}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Lines(reach.Of("INSERT INTO orders VALUES (1)", "app")),
                  (Expected{"writes app.customers: app.orders trigger app.orders_ai "
                            "app.customers"}));
    }
    EXPECT_EQ(unseen(), (Expected{"crm triggers", "app routines", "util routines"}));
    // A read needs no trigger: a database whose triggers are hidden is not named for it.
    CStoredCodeAnswers reads;
    reads.AddTable("app", "t");
    reads.AddTrigger("app", "t", "t_ai", kChangeInsert, "SELECT COUNT(*) INTO @n FROM crm.x");
    reads.AddTable("crm", "x");
    reads.Hide("crm", true, false);
    CTriggerReach readReach(reads);
    EXPECT_EQ(Lines(readReach.Of("INSERT INTO app.t VALUES (1)", "app")),
              (Expected{"reads crm.x: app.t trigger app.t_ai crm.x"}));
    EXPECT_TRUE(readReach.Unseen().empty());
}

TEST(TriggerReach, TheSourceIsAskedOncePerDatabaseForTheRun) {
    CStoredCodeAnswers code;
    code.AddTable("d", "t");
    code.AddTable("d", "lg");
    code.AddTrigger("d", "t", "t_ai", kChangeInsert, "SET @x = f(NEW.id)");
    code.AddRoutine("d", "f", RoutineKind::kFunction,
                    "BEGIN INSERT INTO lg VALUES (x); RETURN CONCAT(x, ''); END");
    CTriggerReach reach(code);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(Lines(reach.Of("INSERT INTO t VALUES (" + std::to_string(i) + ")", "d")),
                  (Expected{"writes d.lg: d.t trigger d.t_ai function d.f d.lg"}));
    }
    EXPECT_EQ(code.Questions, (std::map<std::string, int>{{"d", 1}}));
}

}  // namespace

namespace {

// The log's changes, one statement at a time, at the places 10, 20, 30... in the database `d`.
CBinlogCodeChanges Logged(const std::vector<std::string>& statements) {
    CBinlogCodeChanges changes;
    CBinlogPlace place = 0;
    for (const std::string& statement : statements)
        changes.NoteStatement(statement, "d", place += 10);
    return changes;
}

}  // namespace

// A statement runs the triggers and routines that stood at its place in the log: a trigger
// made after it is passed over, one made and dropped by the range before and after it is the
// log's, and one the range dropped or replaced after it, or a table dropped after it, whose
// definition the log does not hold, is told as not known.
TEST(TriggerReach, CodeIsAsItStoodAtTheStatement) {
    CStoredCodeAnswers code;
    code.AddTable("sel", "c");
    code.AddTable("d", "later");
    code.AddTrigger("d", "later", "later_ai", kChangeInsert, "INSERT INTO sel.c VALUES (1)");
    code.AddTable("d", "kept");
    code.AddTrigger("d", "kept", "kept_ai", kChangeInsert, "CALL p(1)");
    code.AddRoutine("d", "p", RoutineKind::kProcedure, "INSERT INTO sel.c VALUES (2)");
    const CBinlogCodeChanges changes = Logged({
        "CREATE TABLE s (id INT)",                                                  // 10
        "CREATE TRIGGER s_ai AFTER INSERT ON s FOR EACH ROW INSERT INTO sel.c SET id = 3",  // 20
        "DROP TABLE s",                                                             // 30
        "DROP TABLE staging",                                                       // 40
        "CREATE TRIGGER later_ai AFTER INSERT ON later FOR EACH ROW INSERT INTO sel.c VALUES (1)",
        "DROP PROCEDURE p",                                                         // 60
        "CREATE PROCEDURE p(x INT) INSERT INTO sel.c VALUES (x)",                   // 70
    });
    CBinlogPlace place = 0;
    CTriggerReach reach(code);
    reach.FollowLog(&changes, &place);
    const auto at = [&](CBinlogPlace p, const char* statement) {
        place = p;
        return Lines(reach.Of(statement, "d"));
    };
    EXPECT_EQ(at(25, "INSERT INTO s VALUES (1)"),
              (Expected{"writes sel.c: d.s trigger d.s_ai sel.c"}));
    EXPECT_EQ(at(35, "INSERT INTO s VALUES (1)"), Expected{});
    EXPECT_EQ(at(35, "INSERT INTO staging VALUES (1)"),
              (Expected{"changed d.staging: d.staging (the table was dropped)"}));
    EXPECT_EQ(at(45, "INSERT INTO staging VALUES (1)"), Expected{});
    EXPECT_EQ(at(45, "INSERT INTO later VALUES (1)"), Expected{});
    EXPECT_EQ(at(55, "INSERT INTO later VALUES (1)"),
              (Expected{"writes sel.c: d.later trigger d.later_ai sel.c"}));
    EXPECT_EQ(at(55, "INSERT INTO kept VALUES (1)"),
              (Expected{"changed d.p: d.kept trigger d.kept_ai procedure d.p (the routine was "
                        "dropped)"}));
    EXPECT_EQ(at(65, "INSERT INTO kept VALUES (1)"), Expected{});
    EXPECT_EQ(at(75, "INSERT INTO kept VALUES (1)"),
              (Expected{"writes sel.c: d.kept trigger d.kept_ai procedure d.p sel.c"}));
}
