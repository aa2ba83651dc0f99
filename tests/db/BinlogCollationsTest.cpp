// Collation ids the built-in table lacks come from the connected server.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/binlog/BinlogDecoder.h"
#include "support/BinlogEvents.h"
#include "support/TestServer.h"

TEST(BinlogServerCollations, LoadsIdsTheBuiltInTableLacks) {
    CMySQLSession session;
    ASSERT_OPEN_SESSION(session);
    CServerCollations collations;
    ASSERT_EQ(collations.Load(session.Handle()), 0);
    ASSERT_FALSE(collations.Empty());
    // MariaDB 10.10+ names its uca1400 collations per character set only in
    // COLLATION_CHARACTER_SET_APPLICABILITY.
    const CCollationInfo* uca = collations.Find(2304);
    ASSERT_NE(uca, nullptr);
    EXPECT_EQ(uca->characterSet, "utf8mb4");
    EXPECT_EQ(uca->collation, "utf8mb4_uca1400_ai_ci");
    const CCollationInfo* nopad = collations.Find(1032);  // above the built-in ids
    ASSERT_NE(nopad, nullptr);
    EXPECT_EQ(nopad->collation, "latin1_swedish_nopad_ci");
    // The connection is ready for the next statement.
    EXPECT_EQ(session.Execute("SELECT 1"), kSessionOk);

    // A query event whose connection collation is one of them converts once they are loaded.
    const auto events = binlogtest::LoadCaptured();
    auto convert = [&events, &session](CBinlogDecoder& d) {
        std::vector<std::string> sql;
        std::vector<uint32_t> lengths;
        int rc = 0;
        for (const auto& e : events) {
            if (e.file != "crc32")
                continue;
            rc = d.EventToSql(sql, lengths, session.Handle(),
                              reinterpret_cast<const unsigned char*>(e.bytes.data()),
                              static_cast<uint32_t>(e.bytes.size()));
            if (e.label == "charset_uca1400.2")
                break;
        }
        return std::make_pair(rc, sql);
    };
    CBinlogDecoder without;
    EXPECT_EQ(convert(without).first, kBinlogFailed);
    EXPECT_NE(without.ErrorText().find("2304"), std::string::npos);
    CBinlogDecoder with;
    CServerCollations loaded;
    ASSERT_EQ(loaded.Load(session.Handle()), 0);
    with.SetServerCollations(std::move(loaded));
    const auto [rc, sql] = convert(with);
    ASSERT_EQ(rc, kBinlogConverted) << with.ErrorText();
    EXPECT_NE(std::find(sql.begin(), sql.end(),
                        "SET @@session.collation_connection=utf8mb4_uca1400_ai_ci"),
              sql.end());
}

// Loaded on first need, the lists are read when an id the built-in table lacks is first
// looked up, and once: a log that names built-in ids only costs the server no query.
TEST(BinlogServerCollations, ReadWhenAnIdIsFirstMissing) {
    CMySQLSession session;
    ASSERT_OPEN_SESSION(session);
    auto questions = [&session] {
        std::string value;
        EXPECT_EQ(session.QuerySingleValue("SELECT VARIABLE_VALUE FROM "
                                           "information_schema.SESSION_STATUS WHERE "
                                           "VARIABLE_NAME = 'QUESTIONS'",
                                           value),
                  0);
        return std::stoi(value);
    };
    CServerCollations collations;
    collations.LoadOnFirstMiss(session.Handle());
    const int before = questions();
    const CCollationInfo* builtIn = collations.Find(8);
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(builtIn->collation, "latin1_swedish_ci");
    const int afterBuiltIn = questions();
    EXPECT_EQ(afterBuiltIn - before, 1) << "only the counting query itself";

    const CCollationInfo* uca = collations.Find(2304);
    ASSERT_NE(uca, nullptr);
    EXPECT_EQ(uca->collation, "utf8mb4_uca1400_ai_ci");
    const int afterLoad = questions();
    EXPECT_GT(afterLoad - afterBuiltIn, 1);

    EXPECT_EQ(collations.Find(1000000), nullptr);
    EXPECT_NE(collations.Find(1032), nullptr);
    EXPECT_EQ(questions() - afterLoad, 1) << "read once";
    EXPECT_EQ(session.Execute("SELECT 1"), kSessionOk);
}
