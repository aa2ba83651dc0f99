#pragma once
// What the converter keeps of the replaying session between events: what the fragment's
// statements have set in it, and what they have looked up in it per table. The XA holder
// keeps both aside while a transaction's statements are held back (BinlogXaHolder.h).
// Thread safety: plain values.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What the fragment's statements have set in the replaying session, as the SET statements
// wrote them; empty: not set yet (the destination's own setting holds).
struct CReplaySession {
    std::string SqlMode;
    std::string TimeZone;
    std::string ForeignKeyChecks;
    std::string InsertHistory;
    std::string PseudoThreadId;
    // The character sets: character_set_client, collation_connection, collation_server.
    std::string CharacterSetClient;
    std::string CollationConnection;
    std::string CollationServer;
    std::string BinlogFormat;  // the format description given to its row applier
    std::string CheckConstraints;
    std::string IfExists;
    std::string ExplicitDefaultsForTimestamp;
};

// What the statements converted so far have looked up in the replaying session for one
// table: its column types, per column whether @Cn, @UNn, @BNn, @Gn and @Hn are set for it, and
// whether @BYTEWISE is. Each table of a fragment has variables of its own (the slot's suffix
// after the name: none for the first table, "_2", "_3", ... for the next), so that a
// transaction touching several tables looks their columns up once.
struct CLookedUp {
    std::vector<int32_t> ColumnTypes;
    std::vector<uint8_t> Name, Unsigned, Binary, Generated, Hidden;
    bool Bytewise = false;
    bool Plain = false;   // @PLAINn (BinlogLookups.cpp)
    std::string KeyHint;  // the index @KEYn was looked up for; empty: not looked up
};
// By slot suffix.
using CLookedUpSlots = std::map<std::string, CLookedUp>;
