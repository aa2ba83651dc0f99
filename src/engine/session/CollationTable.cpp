/*
 * Maps MySQL collation ids to character-set and collation names from two sources: a constant table
 * sorted by id, and a per-server list kept sorted in extra_. A lookup tries the constant table by
 * binary search first, then the server list, which it may fill at that moment from a connection
 * registered earlier. Filling runs two information_schema queries through one row-reading helper,
 * gathers the rows in a local list and merges them one by one. Both searches rely on ascending
 * ids, so new table rows must go in at their sorted place.
 */
#include "engine/session/CollationTable.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace {

// Character-set name: the collation name up to its first underscore (filename, binary: all).
const std::array<CCollationInfo, 199> kCollations = {{
    {1, "big5", "big5_chinese_ci"},
    {2, "latin2", "latin2_czech_cs"},
    {3, "dec8", "dec8_swedish_ci"},
    {4, "cp850", "cp850_general_ci"},
    {5, "latin1", "latin1_german1_ci"},
    {6, "hp8", "hp8_english_ci"},
    {7, "koi8r", "koi8r_general_ci"},
    {8, "latin1", "latin1_swedish_ci"},
    {9, "latin2", "latin2_general_ci"},
    {10, "swe7", "swe7_swedish_ci"},
    {11, "ascii", "ascii_general_ci"},
    {12, "ujis", "ujis_japanese_ci"},
    {13, "sjis", "sjis_japanese_ci"},
    {14, "cp1251", "cp1251_bulgarian_ci"},
    {15, "latin1", "latin1_danish_ci"},
    {16, "hebrew", "hebrew_general_ci"},
    {17, "filename", "filename"},
    {18, "tis620", "tis620_thai_ci"},
    {19, "euckr", "euckr_korean_ci"},
    {20, "latin7", "latin7_estonian_cs"},
    {21, "latin2", "latin2_hungarian_ci"},
    {22, "koi8u", "koi8u_general_ci"},
    {23, "cp1251", "cp1251_ukrainian_ci"},
    {24, "gb2312", "gb2312_chinese_ci"},
    {25, "greek", "greek_general_ci"},
    {26, "cp1250", "cp1250_general_ci"},
    {27, "latin2", "latin2_croatian_ci"},
    {28, "gbk", "gbk_chinese_ci"},
    {29, "cp1257", "cp1257_lithuanian_ci"},
    {30, "latin5", "latin5_turkish_ci"},
    {31, "latin1", "latin1_german2_ci"},
    {32, "armscii8", "armscii8_general_ci"},
    {33, "utf8", "utf8_general_ci"},
    {34, "cp1250", "cp1250_czech_cs"},
    {35, "ucs2", "ucs2_general_ci"},
    {36, "cp866", "cp866_general_ci"},
    {37, "keybcs2", "keybcs2_general_ci"},
    {38, "macce", "macce_general_ci"},
    {39, "macroman", "macroman_general_ci"},
    {40, "cp852", "cp852_general_ci"},
    {41, "latin7", "latin7_general_ci"},
    {42, "latin7", "latin7_general_cs"},
    {43, "macce", "macce_bin"},
    {44, "cp1250", "cp1250_croatian_ci"},
    {45, "utf8mb4", "utf8mb4_general_ci"},
    {46, "utf8mb4", "utf8mb4_bin"},
    {47, "latin1", "latin1_bin"},
    {48, "latin1", "latin1_general_ci"},
    {49, "latin1", "latin1_general_cs"},
    {50, "cp1251", "cp1251_bin"},
    {51, "cp1251", "cp1251_general_ci"},
    {52, "cp1251", "cp1251_general_cs"},
    {53, "macroman", "macroman_bin"},
    {54, "utf16", "utf16_general_ci"},
    {55, "utf16", "utf16_bin"},
    {57, "cp1256", "cp1256_general_ci"},
    {58, "cp1257", "cp1257_bin"},
    {59, "cp1257", "cp1257_general_ci"},
    {60, "utf32", "utf32_general_ci"},
    {61, "utf32", "utf32_bin"},
    {63, "binary", "binary"},
    {64, "armscii8", "armscii8_bin"},
    {65, "ascii", "ascii_bin"},
    {66, "cp1250", "cp1250_bin"},
    {67, "cp1256", "cp1256_bin"},
    {68, "cp866", "cp866_bin"},
    {69, "dec8", "dec8_bin"},
    {70, "greek", "greek_bin"},
    {71, "hebrew", "hebrew_bin"},
    {72, "hp8", "hp8_bin"},
    {73, "keybcs2", "keybcs2_bin"},
    {74, "koi8r", "koi8r_bin"},
    {75, "koi8u", "koi8u_bin"},
    {77, "latin2", "latin2_bin"},
    {78, "latin5", "latin5_bin"},
    {79, "latin7", "latin7_bin"},
    {80, "cp850", "cp850_bin"},
    {81, "cp852", "cp852_bin"},
    {82, "swe7", "swe7_bin"},
    {83, "utf8", "utf8_bin"},
    {84, "big5", "big5_bin"},
    {85, "euckr", "euckr_bin"},
    {86, "gb2312", "gb2312_bin"},
    {87, "gbk", "gbk_bin"},
    {88, "sjis", "sjis_bin"},
    {89, "tis620", "tis620_bin"},
    {90, "ucs2", "ucs2_bin"},
    {91, "ujis", "ujis_bin"},
    {92, "geostd8", "geostd8_general_ci"},
    {93, "geostd8", "geostd8_bin"},
    {94, "latin1", "latin1_spanish_ci"},
    {95, "cp932", "cp932_japanese_ci"},
    {96, "cp932", "cp932_bin"},
    {97, "eucjpms", "eucjpms_japanese_ci"},
    {98, "eucjpms", "eucjpms_bin"},
    {99, "cp1250", "cp1250_polish_ci"},
    {101, "utf16", "utf16_unicode_ci"},
    {102, "utf16", "utf16_icelandic_ci"},
    {103, "utf16", "utf16_latvian_ci"},
    {104, "utf16", "utf16_romanian_ci"},
    {105, "utf16", "utf16_slovenian_ci"},
    {106, "utf16", "utf16_polish_ci"},
    {107, "utf16", "utf16_estonian_ci"},
    {108, "utf16", "utf16_spanish_ci"},
    {109, "utf16", "utf16_swedish_ci"},
    {110, "utf16", "utf16_turkish_ci"},
    {111, "utf16", "utf16_czech_ci"},
    {112, "utf16", "utf16_danish_ci"},
    {113, "utf16", "utf16_lithuanian_ci"},
    {114, "utf16", "utf16_slovak_ci"},
    {115, "utf16", "utf16_spanish2_ci"},
    {116, "utf16", "utf16_roman_ci"},
    {117, "utf16", "utf16_persian_ci"},
    {118, "utf16", "utf16_esperanto_ci"},
    {119, "utf16", "utf16_hungarian_ci"},
    {120, "utf16", "utf16_sinhala_ci"},
    {128, "ucs2", "ucs2_unicode_ci"},
    {129, "ucs2", "ucs2_icelandic_ci"},
    {130, "ucs2", "ucs2_latvian_ci"},
    {131, "ucs2", "ucs2_romanian_ci"},
    {132, "ucs2", "ucs2_slovenian_ci"},
    {133, "ucs2", "ucs2_polish_ci"},
    {134, "ucs2", "ucs2_estonian_ci"},
    {135, "ucs2", "ucs2_spanish_ci"},
    {136, "ucs2", "ucs2_swedish_ci"},
    {137, "ucs2", "ucs2_turkish_ci"},
    {138, "ucs2", "ucs2_czech_ci"},
    {139, "ucs2", "ucs2_danish_ci"},
    {140, "ucs2", "ucs2_lithuanian_ci"},
    {141, "ucs2", "ucs2_slovak_ci"},
    {142, "ucs2", "ucs2_spanish2_ci"},
    {143, "ucs2", "ucs2_roman_ci"},
    {144, "ucs2", "ucs2_persian_ci"},
    {145, "ucs2", "ucs2_esperanto_ci"},
    {146, "ucs2", "ucs2_hungarian_ci"},
    {147, "ucs2", "ucs2_sinhala_ci"},
    {159, "ucs2", "ucs2_general_mysql500_ci"},
    {160, "utf32", "utf32_unicode_ci"},
    {161, "utf32", "utf32_icelandic_ci"},
    {162, "utf32", "utf32_latvian_ci"},
    {163, "utf32", "utf32_romanian_ci"},
    {164, "utf32", "utf32_slovenian_ci"},
    {165, "utf32", "utf32_polish_ci"},
    {166, "utf32", "utf32_estonian_ci"},
    {167, "utf32", "utf32_spanish_ci"},
    {168, "utf32", "utf32_swedish_ci"},
    {169, "utf32", "utf32_turkish_ci"},
    {170, "utf32", "utf32_czech_ci"},
    {171, "utf32", "utf32_danish_ci"},
    {172, "utf32", "utf32_lithuanian_ci"},
    {173, "utf32", "utf32_slovak_ci"},
    {174, "utf32", "utf32_spanish2_ci"},
    {175, "utf32", "utf32_roman_ci"},
    {176, "utf32", "utf32_persian_ci"},
    {177, "utf32", "utf32_esperanto_ci"},
    {178, "utf32", "utf32_hungarian_ci"},
    {179, "utf32", "utf32_sinhala_ci"},
    {192, "utf8", "utf8_unicode_ci"},
    {193, "utf8", "utf8_icelandic_ci"},
    {194, "utf8", "utf8_latvian_ci"},
    {195, "utf8", "utf8_romanian_ci"},
    {196, "utf8", "utf8_slovenian_ci"},
    {197, "utf8", "utf8_polish_ci"},
    {198, "utf8", "utf8_estonian_ci"},
    {199, "utf8", "utf8_spanish_ci"},
    {200, "utf8", "utf8_swedish_ci"},
    {201, "utf8", "utf8_turkish_ci"},
    {202, "utf8", "utf8_czech_ci"},
    {203, "utf8", "utf8_danish_ci"},
    {204, "utf8", "utf8_lithuanian_ci"},
    {205, "utf8", "utf8_slovak_ci"},
    {206, "utf8", "utf8_spanish2_ci"},
    {207, "utf8", "utf8_roman_ci"},
    {208, "utf8", "utf8_persian_ci"},
    {209, "utf8", "utf8_esperanto_ci"},
    {210, "utf8", "utf8_hungarian_ci"},
    {211, "utf8", "utf8_sinhala_ci"},
    {223, "utf8", "utf8_general_mysql500_ci"},
    {224, "utf8mb4", "utf8mb4_unicode_ci"},
    {225, "utf8mb4", "utf8mb4_icelandic_ci"},
    {226, "utf8mb4", "utf8mb4_latvian_ci"},
    {227, "utf8mb4", "utf8mb4_romanian_ci"},
    {228, "utf8mb4", "utf8mb4_slovenian_ci"},
    {229, "utf8mb4", "utf8mb4_polish_ci"},
    {230, "utf8mb4", "utf8mb4_estonian_ci"},
    {231, "utf8mb4", "utf8mb4_spanish_ci"},
    {232, "utf8mb4", "utf8mb4_swedish_ci"},
    {233, "utf8mb4", "utf8mb4_turkish_ci"},
    {234, "utf8mb4", "utf8mb4_czech_ci"},
    {235, "utf8mb4", "utf8mb4_danish_ci"},
    {236, "utf8mb4", "utf8mb4_lithuanian_ci"},
    {237, "utf8mb4", "utf8mb4_slovak_ci"},
    {238, "utf8mb4", "utf8mb4_spanish2_ci"},
    {239, "utf8mb4", "utf8mb4_roman_ci"},
    {240, "utf8mb4", "utf8mb4_persian_ci"},
    {241, "utf8mb4", "utf8mb4_esperanto_ci"},
    {242, "utf8mb4", "utf8mb4_hungarian_ci"},
    {243, "utf8mb4", "utf8mb4_sinhala_ci"},
    {254, "utf8", "utf8_general_cs"},
}};

// Runs one query and hands every row (all columns as text, NULL as "") to `take`.
template <typename Take>
int ForEachRow(MYSQL* connection, const char* sql, Take take) {
    // The length is passed explicitly, measured up to the terminating zero of `sql`. When the
    // query fails there is no result to free, so the early return leaves nothing behind.
    if (mysql_real_query(connection, sql,
                         static_cast<unsigned long>(std::char_traits<char>::length(sql))) != 0)
        return -1;
    // Rows are streamed from the server rather than buffered, so the connection can take no other
    // statement until this result is read to its end and freed.
    MYSQL_RES* result = mysql_use_result(connection);
    // A null result has two meanings. With a field count of 0 the statement simply returns no
    // rows, which counts as success without calling `take`; with columns expected, fetching the
    // result failed.
    if (result == nullptr)
        return mysql_field_count(connection) == 0 ? 0 : -1;
    const unsigned int fields = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        // The lengths belong to the row just fetched, so they are asked for again after each
        // fetch.
        const unsigned long* lengths = mysql_fetch_lengths(result);
        // A fresh vector for each row starts with empty strings, so a NULL column stays "" and
        // cannot show the text of the row before.
        std::vector<std::string> values(fields);
        for (unsigned int i = 0; i < fields; ++i) {
            if (row[i] != nullptr)
                values[i].assign(row[i], lengths[i]);
        }
        take(values);
    }
    // mysql_fetch_row returns null both after the last row and on a read error; only the error
    // number tells them apart. It is read before the calls below, which can change it.
    const bool failed = mysql_errno(connection) != 0;
    mysql_free_result(result);
    // Further results must be consumed too, or the next query on this connection, such as the
    // second one in Load, would be refused as out of sync. Both "no more results" (-1) and an
    // error (above 0) end the loop.
    while (mysql_next_result(connection) == 0) {
        if (MYSQL_RES* more = mysql_use_result(connection))
            mysql_free_result(more);
    }
    // On -1, `take` may already have received some rows before the read broke off, so a caller
    // that wants all or nothing must gather them aside first.
    return failed ? -1 : 0;
}

}  // namespace

std::span<const CCollationInfo> CollationTable() {
    // The span refers to the static array itself: nothing is copied and the caller owns nothing.
    return kCollations;
}

// Binary search over the constant table. Ids have gaps (56, 62, 76 and others), so a position
// can't be computed from an id: id 55 is at position 54, but id 57 is at 55. For id 50 the first
// probe is position 99 (id 104), which lowers `high` to 98; the next is position 49, which holds
// id 50.
int FindCollation(int id) {
    int low = 0;
    int high = static_cast<int>(kCollations.size()) - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (kCollations[mid].id == id)
            return mid;
        if (id < kCollations[mid].id) {
            high = mid - 1;
        } else {
            low = mid + 1;
        }
    }
    // The range has become empty, as happens for ids in a gap, for 0 or negative ids and for those
    // above 254.
    return -1;
}

int CServerCollations::Load(MYSQL* connection) {
    std::vector<CCollationInfo> found;
    // Rows collect in `found` and not in extra_, so a first query that breaks off midway leaves
    // the list as it was.
    auto take = [&found](const std::vector<std::string>& row) {
        // NULL arrives as "", so this also drops collations listed without an id or a character
        // set.
        if (row.size() < 3 || row[0].empty() || row[1].empty() || row[2].empty())
            return;
        // Text that doesn't start with a number yields 0, which the range check below rejects. Ids
        // from 1 to 65535 pass, so the cast to int32_t loses nothing.
        const long id = std::strtol(row[0].c_str(), nullptr, 10);
        if (id > 0 && id <= 0xFFFF)
            found.push_back({static_cast<int32_t>(id), row[1], row[2]});
    };
    if (ForEachRow(
            connection,
            "SELECT ID, CHARACTER_SET_NAME, COLLATION_NAME FROM information_schema.COLLATIONS",
            take) != 0) {
        return -1;
    }
    // MariaDB 10.10+ gives the uca1400 collations an id per character set only here; other
    // servers lack the columns and the query just fails.
    ForEachRow(connection,
               "SELECT ID, CHARACTER_SET_NAME, FULL_COLLATION_NAME FROM "
               "information_schema.COLLATION_CHARACTER_SET_APPLICABILITY",
               take);
    // Rows go in by query order and Add replaces on an equal id, so where both queries give the
    // same id, the name from the second one stays. Entries already in the list under other ids
    // remain.
    for (const CCollationInfo& info : found)
        Add(info);
    return 0;
}

void CServerCollations::Add(const CCollationInfo& info) {
    // Finds the first entry whose id is not below the new one, which is where the order stays
    // intact. With ids 255 and 260 held, adding 258 inserts before 260, adding 260 overwrites that
    // entry, and adding 300 appends at the end.
    auto at = std::lower_bound(extra_.begin(), extra_.end(), info.id,
                               [](const CCollationInfo& e, int id) { return e.id < id; });
    if (at != extra_.end() && at->id == info.id) {
        *at = info;
    } else {
        extra_.insert(at, info);
    }
}

const CCollationInfo* CServerCollations::Find(int id) {
    // Position 0 is a valid hit (id 1), hence the comparison with >= 0. A server entry with a
    // built-in id is never returned from here, since the constant table answers first.
    if (const int pos = FindCollation(id); pos >= 0)
        return &kCollations[pos];
    // pending_ is cleared before Load runs, so a failed load is not tried again at each later
    // miss. Load's result is not needed: after a failure the search below just uses what extra_
    // already holds.
    if (MYSQL* connection = std::exchange(pending_, nullptr); connection != nullptr)
        Load(connection);
    // This search must follow the load, because inserting into extra_ invalidates iterators and
    // moves entries.
    auto at = std::lower_bound(extra_.begin(), extra_.end(), id,
                               [](const CCollationInfo& e, int key) { return e.id < key; });
    // lower_bound may stop at a larger id: looking for 258 among 255 and 260 gives 260, so
    // equality is checked, and the end is tested before it is dereferenced.
    return at != extra_.end() && at->id == id ? &*at : nullptr;
}
