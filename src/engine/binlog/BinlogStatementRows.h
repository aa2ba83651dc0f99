#pragma once
// What one logged statement left in the tables it changed, from its row images in log order:
// the last image of each row it wrote or changed, and the rows it deleted. A statement's
// triggers may change one row several times (a summary row counted up once per row of the
// statement, a row inserted and then updated, updated and then deleted): the images in between
// are gone when the statement is over, so only what it left can be looked for afterwards.
// Images are compared by their literals, as the converter writes them; an image may hold only
// some of the columns (binlog_row_image MINIMAL or NOBLOB), and it stands for the row whose
// other image agrees with it on every column it holds.
// Thread safety: one thread at a time (the decoder's).
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// One row image: the columns (0-based, ascending) it holds and their literals.
struct CRowImage {
    std::vector<uint32_t> Columns;
    std::vector<std::string> Values;
};

class CStatementRows {
  public:
    // What the statement left in one table.
    struct CTable {
        std::string Database;
        std::string Name;
        std::vector<CRowImage> Present;  // the last image of each row written or changed
        std::vector<CRowImage> Absent;   // the rows deleted
    };

    // The row changes of the statement, in log order, to `database`.`table`.
    void Written(const std::string& database, const std::string& table, CRowImage row);
    void Updated(const std::string& database, const std::string& table, const CRowImage& before,
                 const CRowImage& after);
    void Deleted(const std::string& database, const std::string& table, CRowImage row);

    // The tables in the order of their first change, each with what the statement left.
    std::vector<CTable> Left() const;

    bool Empty() const { return tables_.empty(); }

  private:
    // The images of one table, with indexes that find the image a later change names without
    // a search through all of them.
    struct CTableRows {
        std::string Database;
        std::string Name;
        std::vector<CRowImage> Present;
        std::vector<bool> PresentLive;
        std::vector<CRowImage> Absent;
        std::vector<bool> AbsentLive;
        // Present images by their values on a set of columns (the columns of the before
        // images of the changes so far: usually one set per table), each list in log order.
        std::map<std::vector<uint32_t>, std::unordered_multimap<std::string, size_t>> PresentBy;
        // Absent images by their own columns and values.
        std::map<std::vector<uint32_t>, std::unordered_multimap<std::string, size_t>> AbsentBy;
    };
    CTableRows& Table(const std::string& database, const std::string& table);
    // The present image that `before` names (it agrees with it on every column `before`
    // holds, and holds them all), the latest first; -1 for none.
    static long FindPresent(CTableRows& t, const CRowImage& before);
    static void AddPresent(CTableRows& t, CRowImage row);
    static void RemovePresent(CTableRows& t, size_t i);
    // Forgets the deleted rows that `row` (present again) stands for.
    static void ForgetAbsent(CTableRows& t, const CRowImage& row);

    std::vector<CTableRows> tables_;
    std::map<std::pair<std::string, std::string>, size_t> byName_;
};

// `image`'s values on `columns` joined into one key; false when it lacks one of them.
bool ProjectRowImage(const CRowImage& image, const std::vector<uint32_t>& columns,
                     std::string& key);
