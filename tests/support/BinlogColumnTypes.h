#pragma once
// A table with a column of every type the binary log carries, and rows of extreme values for
// it: the smallest, the largest (with every byte value), and odd ones (zero dates, one-byte
// values, NULLs). Shared by the replay tests of the decoder and of the backup driver.
#include <string>
#include <vector>

#include "support/DumpRoundTrip.h"

namespace binlogtest {

inline constexpr const char* kTypesTable = R"(CREATE TABLE types (
    id INT NOT NULL PRIMARY KEY,
    ti TINYINT, tu TINYINT UNSIGNED, si SMALLINT, su SMALLINT UNSIGNED,
    mi MEDIUMINT, mu MEDIUMINT UNSIGNED, ii INT, iu INT UNSIGNED,
    bi BIGINT, bu BIGINT UNSIGNED, zf INT(10) UNSIGNED ZEROFILL,
    d65 DECIMAL(65,30), d10 DECIMAL(10,2), d5 DECIMAL(5,0) UNSIGNED,
    f FLOAT, dbl DOUBLE,
    b1 BIT(1), b10 BIT(10), b64 BIT(64),
    dt DATE, tm TIME, tm3 TIME(3), tm6 TIME(6), dtt DATETIME, dt2 DATETIME(2), dt6 DATETIME(6),
    ts TIMESTAMP NULL DEFAULT NULL, ts6 TIMESTAMP(6) NULL DEFAULT NULL, yr YEAR,
    cl CHAR(10) CHARACTER SET latin1, vl VARCHAR(20) CHARACTER SET latin1,
    cu CHAR(255) CHARACTER SET utf8mb4, vu VARCHAR(300) CHARACTER SET utf8mb4,
    bn BINARY(16), vb VARBINARY(300), tb TINYBLOB, bl BLOB, mb MEDIUMBLOB, lb LONGBLOB,
    tx TEXT CHARACTER SET latin1,
    e ENUM('a','b','c'), st SET('a','b','c','d','e','f','g','h','i'),
    j JSON, g GEOMETRY, p POINT,
    nothing INT
) ENGINE=InnoDB)";

// The columns after id that TypeRows fills (`nothing` stays NULL).
inline constexpr const char* kTypesColumns =
    "ti, tu, si, su, mi, mu, ii, iu, bi, bu, zf, d65, d10, d5, f, dbl, b1, b10, b64, dt, tm, tm3, "
    "tm6, dtt, dt2, dt6, ts, ts6, yr, cl, vl, cu, vu, bn, vb, tb, bl, mb, lb, tx, e, st, j, g, p";

// Three rows, id 1 to 3, for (id, kTypesColumns). The TIMESTAMP values assume the session's
// time zone is UTC (the smallest TIMESTAMP is UTC's).
inline std::vector<std::string> TypeRows() {
    const std::string bytes = roundtrip::AllBytesHex();
    return {
        "(1, -128, 0, -32768, 0, -8388608, 0, -2147483648, 0, -9223372036854775808, 0, 0, "
        "-99999999999999999999999999999999999.999999999999999999999999999999, -99999999.99, 0, "
        "-3.40282e38, -1.7976931348623157e308, b'0', b'0000000000', b'0', '1000-01-01', "
        "'-838:59:59', '-838:59:59.000', '-00:00:00.000001', '1000-01-01 00:00:00', "
        "'1000-01-01 00:00:00.01', '1000-01-01 00:00:00.000001', '1970-01-01 00:00:01', "
        "'1970-01-01 00:00:01.000001', 1901, '', '', '', '', '', '', '', '', '', '', '', 'a', '', "
        "'[]', ST_GeomFromText('POINT(0 0)'), POINT(-1.5, 2.25))",
        "(2, 127, 255, 32767, 65535, 8388607, 16777215, 2147483647, 4294967295, "
        "9223372036854775807, 18446744073709551615, 4294967295, "
        "99999999999999999999999999999999999.999999999999999999999999999999, 99999999.99, 99999, "
        "3.40282e38, 1.7976931348623157e308, b'1', b'1111111111', "
        "b'1111111111111111111111111111111111111111111111111111111111111111', '9999-12-31', "
        "'838:59:59', '838:59:59.999', '-12:34:56.789012', '9999-12-31 23:59:59', "
        "'9999-12-31 23:59:59.99', '9999-12-31 23:59:59.999999', '2038-01-19 03:14:07', "
        "'2038-01-19 03:14:07.999999', 2155, 'abc ', 'x\\'y\\\\z\"', "
        "_utf8mb4 0xF09F9880C3A9, REPEAT(_utf8mb4 0xC3A9, 300), " +
            bytes.substr(0, 34) + ", " + bytes + ", " + bytes.substr(0, 2 + 255 * 2) + ", " +
            bytes + ", " + bytes + ", " + bytes + ", _latin1 " + bytes +
            ", 'c', 'a,c,i', '{\"k\": [1, 2.5, \"x\\\\\\\"y\"], \"n\": null}', "
            "ST_GeomFromText('POLYGON((0 0,1 0,1 1,0 0))'), POINT(1e300, -1e-300))",
        "(3, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, 7, 0.000000000000000000000000000001, 0.01, 1, "
        "3.14159274, 0.1, b'1', b'0000000001', b'1000000000000000000000000000000000000000000000000"
        "000000000000001', '0000-00-00', '00:00:00', '-00:00:01.5', '00:00:00.000001', "
        "'0000-00-00 00:00:00', '2012-03-15 13:45:01.5', '2012-03-15 13:45:01.123456', "
        "'0000-00-00 00:00:00', '2012-03-15 13:45:01.5', 0, 'a', 'b', 'c', 'd', 0x00, 0x00, 0x00, "
        "0x00, 0x00, 0x00, 'x', NULL, '', 'null', NULL, NULL)",
    };
}

// The INSERT statements of TypeRows.
inline std::vector<std::string> TypeInserts() {
    std::vector<std::string> out;
    for (const std::string& row : TypeRows())
        out.push_back(std::string("INSERT INTO types (id, ") + kTypesColumns + ") VALUES " + row);
    return out;
}

}  // namespace binlogtest
