/*
 * Pins the default values and copy behaviour of the connection and selection records, so that a
 * changed default or a shallow copy fails here. The copy tests fill one record, assign it over
 * another, then change the source and check that the destination keeps its own values. Most
 * records are locals, but the saved-connections test works on the process-wide g_SavedConnections,
 * which it clears before and after use. List sizes are asserted before elements are read, because
 * a failed ASSERT leaves the test before an index can go out of range.
 */
#include <gtest/gtest.h>

#include "model/ConnectionRecords.h"
#include "model/SavedConnections.h"
#include "model/SelectionRecords.h"

TEST(ConnectionRecords, Defaults) {
    // Expected values are spelled out as literals instead of being read from model constants, so
    // changing a default in the record has to be repeated here on purpose. The nested proxy blocks
    // are checked separately because each carries its own port.
    const CConnectionBlock c;
    EXPECT_EQ(c.ID, -1);
    EXPECT_EQ(c.Host, "localhost");
    EXPECT_EQ(c.Port, 3306);
    EXPECT_EQ(c.Username, "root");
    EXPECT_EQ(c.Password, "");
    EXPECT_EQ(c.DatabaseName, "");
    EXPECT_EQ(c.Charset, "");
    EXPECT_EQ(c.SSHOptions.Port, 22);
    EXPECT_EQ(c.SSHOptions.ProxyServer.Port, 80);
    EXPECT_EQ(c.HTTPOptions.Port, 80);
    EXPECT_EQ(c.HTTPOptions.ProxyServer.Port, 80);
    EXPECT_EQ(CConnectionRecord().Order, 0);
}

TEST(ConnectionRecords, ResolveCharsetChoice) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The match ignores letter case, and only the two menu phrases are translated. Automatic
    // detection becomes an empty string and no detection becomes two carriage returns, so the two
    // choices stay distinguishable once stored. An already empty value or a real charset name such
    // as "utf8" passes through unchanged.
    const Case cases[] = {
        {"Automatically detect", ""},
        {"AUTOMATICALLY DETECT", ""},
        {"Do not detect", "\r\r"},
        {"do NOT detect", "\r\r"},
        {"", ""},
        {"utf8", "utf8"},
        {"latin1", "latin1"},
    };
    for (const Case& c : cases) {
        CConnectionBlock block;
        block.Charset = c.in;
        block.ResolveCharsetChoice();
        // The streamed input names the failing row, since the loop reports the same source line
        // for each case.
        EXPECT_EQ(block.Charset, c.out) << c.in;
    }
}

TEST(ConnectionRecords, CopiesAreDeepAndIndependent) {
    CConnectionBlock a;
    a.ODBCOptions = {"dsn", "user", "secret"};
    a.SSHOptions.PassPhrase = "phrase";
    // Aggregate initialisation fills the fields in declaration order, so reordering the proxy
    // block's members breaks this line or shifts the values. The fourth value, "proxy", is the
    // Host read back below.
    a.SSHOptions.ProxyServer = {1, 2, "dom", "proxy", 8080, "pu", "pp"};
    CConnectionBlock b = a;
    EXPECT_EQ(b.ODBCOptions.DSNName, "dsn");
    EXPECT_EQ(b.ODBCOptions.Username, "user");
    EXPECT_EQ(b.ODBCOptions.Password, "secret");
    EXPECT_EQ(b.SSHOptions.PassPhrase, "phrase");
    EXPECT_EQ(b.SSHOptions.ProxyServer, a.SSHOptions.ProxyServer);
    // Changing the source after the copy is what proves independence: if both blocks shared one
    // proxy object, b would now read "changed".
    a.SSHOptions.ProxyServer.Host = "changed";
    EXPECT_EQ(b.SSHOptions.ProxyServer.Host, "proxy");
    // Assigning through a reference to the same object is a self-assignment. An operator= that
    // cleared its target before copying would lose the password here.
    CConnectionBlock& self = b;
    b = self;
    EXPECT_EQ(b.ODBCOptions.Password, "secret");
}

TEST(ConnectionRecords, SavedConnectionsKeepOrders) {
    // The list is global, so entries left by an earlier test in the same process would break the
    // size check and shift the positions.
    g_SavedConnections.Clear();
    // The orders have gaps so that renumbering would show: a list that assigned positions itself
    // would return 0, 1, 2 instead of 0, 2, 5.
    for (int order : {0, 2, 5}) {
        CConnectionRecord r;
        r.Order = order;
        r.Name = "c" + std::to_string(order);
        g_SavedConnections.Append(r);
    }
    // The checks run on the one list returned here, so size, orders and names all describe the
    // same moment.
    const auto list = g_SavedConnections.Snapshot();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Order, 0);
    EXPECT_EQ(list[1].Order, 2);
    EXPECT_EQ(list[2].Order, 5);
    EXPECT_EQ(list[2].Name, "c5");
    g_SavedConnections.Clear();
}

TEST(SelectionRecords, DumpOptionDefaults) {
    const CDumpAdvancedSettings d;
    // Every numeric field other than these is 0 or 1.
    EXPECT_EQ(d.NetBufferLength, 16384);
    EXPECT_EQ(d.MaxPacketSize, 1048576);
    EXPECT_EQ(d.MultipleRowNumber, 10);
    // Brace initialisation rejects narrowing, so this array also stops compiling if one of these
    // fields becomes a wider integer type. A new option that defaults to 1 has to be added by
    // hand, as nothing here detects an unlisted field.
    const int32_t ones[] = {d.QuoteWithSimplePoint,   d.SetConnectionCharacterSet,
                            d.SetTimeZoneAsUTC,       d.ContinueEvenIfError,
                            d.AddCreateDataBase,      d.AddLockTables,
                            d.AddDropTables,          d.AddSetNamesCharacter,
                            d.AddSetSQLNotes,         d.AddSetUNIQUEChecks,
                            d.AddSetForeignKeyChecks, d.UseMultipleRowInsert,
                            d.KeywordsColumnNames,    d.SurroundInsertWithAlterTbale,
                            d.StatementsWithComments, d.UseFieldsTerminated,
                            d.UseFieldsEnclosed,      d.UseFieldsOptionallyEnclosed,
                            d.UseFieldsEscaped,       d.UseLinesTerminated};
    for (int32_t v : ones)
        EXPECT_EQ(v, 1);
    const int32_t zeros[] = {d.FlushTables,
                             d.LockTables,
                             d.FlushLog,
                             d.SortByPrimaryKey,
                             d.UseSelectFromWhere,
                             d.SetNetBuffer,
                             d.SetMaxPacket,
                             d.SingleTransaction,
                             d.FlushPrivileges,
                             d.AddDeleteAll,
                             d.AddSetAutoCommit,
                             d.UseCompleteInsert,
                             d.UseInsertDelayed,
                             d.UseInsertIgnore,
                             d.UseReplaceToInsert,
                             d.DumpBinaryColumns,
                             d.UseCompatible,
                             d.CompatibleOptions,
                             d.MakeSSFromMS,
                             d.MakeNewSSFromOriginalSS,
                             d.IncludeMasterHostAndPort,
                             d.AddSTOPSLAVEAndSTARTSLAVE,
                             d.DelMasterLogs};
    for (int32_t v : zeros)
        EXPECT_EQ(v, 0);
    EXPECT_EQ(d.Where, "");
    EXPECT_EQ(d.FieldsTerminated, ",");
    EXPECT_EQ(d.FieldsEnclosed, "\"");
    EXPECT_EQ(d.FieldsOptionallyEnclosed, "'");
    EXPECT_EQ(d.FieldsEscaped, "\\");
    // This is the four characters backslash, r, backslash, n, not a real carriage return and line
    // feed. The escaped form is the default text itself, just as FieldsEscaped holds a single
    // backslash.
    EXPECT_EQ(d.LinesTerminated, "\\r\\n");

    const CBackupObjectsBlock b;
    EXPECT_EQ(b.BackupType, 0);
    EXPECT_EQ(b.OnlyFirstFullBackupByIncremental, 1);
    EXPECT_EQ(b.FullBackupTimesByIncremental, 7);
    EXPECT_EQ(b.OnlyFirstFullBackupByDifferential, 1);
    EXPECT_EQ(b.FullBackupTimesByDifferential, 7);
    EXPECT_EQ(CDatabaseItem().SelectState, kSelectAll);
    EXPECT_EQ(CDatabaseItem().BackupStruct, 1);
    EXPECT_EQ(CDatabaseObjectItem().SelectState, kSelectAll);
}

TEST(SelectionRecords, AssignmentReplacesLists) {
    // The target starts longer than the source, which separates replacing from merging: an
    // element-wise copy over five entries would leave "t3" and "t4" behind, whereas a replacement
    // leaves exactly three.
    CDatabaseItem three, five;
    for (int i = 0; i < 3; ++i)
        three.arrTableList.push_back({kObjectTable, "s" + std::to_string(i), 3, 0});
    for (int i = 0; i < 5; ++i)
        five.arrTableList.push_back({kObjectTable, "t" + std::to_string(i), 1, 1});
    five = three;
    ASSERT_EQ(five.arrTableList.size(), 3u);
    EXPECT_EQ(five.arrTableList[2].Name, "s2");
    three.arrTableList[0].Name = "changed";
    EXPECT_EQ(five.arrTableList[0].Name, "s0");

    // The same shrinking assignment one level up, from four databases to one, covers the list that
    // holds the items.
    CBackupObjectsBlock a, b;
    b.arrDatabase.resize(4);
    a.arrDatabase.resize(1);
    a.arrDatabase[0].Name = "only";
    b = a;
    ASSERT_EQ(b.arrDatabase.size(), 1u);
    EXPECT_EQ(b.arrDatabase[0].Name, "only");
    EXPECT_STREQ(BackupTypeText(kBackupDifferential), "Differential");
}
