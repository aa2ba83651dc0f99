#pragma once
// LOAD DATA logged as a statement. The log holds the loaded file's bytes (begin-load-query and
// append-block events) and then the statement (execute-load-query), which names a file of the
// source's computer. The fragment carries the bytes as assignments of a user variable named
// after the file (FragmentStatements.h) and replays the statement as a LOAD DATA LOCAL INFILE
// of that name: the session that replays the fragment serves the bytes it kept (CLoadDataFiles)
// and the destination server reads them with the statement's own field and line options,
// character set, column list and SET clause, as the source did. LOCAL makes a statement without
// REPLACE or IGNORE skip rows with duplicate keys as IGNORE does: it ran on the source without
// a duplicate-key error, so that changes nothing the source did.
//
// CBinlogLoadData keeps what the last of these events said; the decoder reads each event's
// header and hands over its body.
// Thread safety: one thread at a time.
#include <cstdint>
#include <string>
#include <vector>

class CBinlogLoadData {
  public:
    // A begin-load-query or append-block event whose body runs from `at` to `end` of `event`,
    // with a post-header of `postHeader` bytes (the file id first) and the block after it. 0, or
    // -1 when the body is shorter than its post-header or the post-header than the file id
    // (nothing kept).
    int ReadBlock(const unsigned char* event, uint32_t at, uint32_t end, uint32_t postHeader);
    // A delete-file event whose body runs from `at` to `end` of `event`. 0, or -1 when it is
    // too short for the file id (nothing kept).
    int ReadDeleteFile(const unsigned char* event, uint32_t at, uint32_t end);
    // The fields an execute-load-query event adds to the query event's post-header: the file
    // id, where the part of the statement naming the file begins and ends, and what duplicate
    // keys do; `fields` holds binlog::kExecuteLoadPostHeaderExtra bytes.
    void ReadQueryFields(const unsigned char* fields);

    // Appends the statement of the last begin-load-query, append-block or delete-file event
    // (`type`), which set, extend or free the file's bytes in the replaying session; `event`
    // is that event, as ReadBlock read it.
    void BlockToSql(int type, const unsigned char* event,
                    std::vector<std::string>& statements) const;
    // Makes `query`, the statement of the last execute-load-query event, the LOAD DATA LOCAL
    // INFILE of the bytes kept in the replaying session. False (`query` unchanged) when the
    // part naming the file lies outside its text.
    bool MakeLocal(std::string& query) const;
    // The statement that frees the file's bytes in the replaying session once its LOAD DATA ran.
    std::string FreeStatement() const;

  private:
    uint32_t fileId_ = 0;
    uint32_t blockAt_ = 0;  // the block of the last begin-load or append-block event
    uint32_t blockLength_ = 0;
    uint32_t nameStart_ = 0;  // execute-load-query: the part of the statement naming the file
    uint32_t nameEnd_ = 0;
    int duplicates_ = 0;  // binlog::LoadDuplicates
};
