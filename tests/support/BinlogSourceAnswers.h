#pragma once
// Answers a test's source of a binary log gives (BinlogSource.h).
#include <string>
#include <vector>

#include "engine/binlog/BinlogSource.h"

namespace binlogtest {

// A definition of a table: a plain column of each of `types` (information_schema's data_type),
// named c1, c2, ...
inline CBinlogTableDefinition Defined(const std::vector<std::string>& types) {
    CBinlogTableDefinition d;
    d.Known = true;
    for (size_t k = 0; k < types.size(); ++k)
        d.Columns.push_back({"c" + std::to_string(k + 1), types[k], false, false, ""});
    return d;
}

}  // namespace binlogtest
