#pragma once
// The files that the LOAD DATA statements of binary-log fragments load. A fragment carries the
// bytes of each such file in statements before the LOAD DATA LOCAL INFILE that loads it
// (FragmentStatements.h). The session that replays fragments keeps those bytes here instead of
// running the statements (on the disk, CSpillFile, so that a file of any size takes little
// memory), and serves them when the server asks for the LOCAL INFILE of that name. Nothing here
// opens a file: the server's request for any other name is refused, so neither a statement nor a
// server can make the client read a local file.
// Thread safety: one thread at a time (the session's).
#include <mysql.h>

#include <map>
#include <string>
#include <string_view>

#include "platform/SpillFile.h"

class CLoadDataFiles {
  public:
    // What Take did with a statement.
    enum class Taken {
        kNone,     // not a statement that carries a file: run it
        kKept,     // a block of a file's bytes: kept, nothing to run
        kRelease,  // the file is no longer needed: call Release once what came before has run
    };
    // Looks at one statement of a fragment before it runs. A block that cannot be read (a
    // hexadecimal text of odd length or with other characters) is kNone: the statement then
    // runs as it stands, and a LOAD DATA of the file finds no bytes.
    Taken Take(std::string_view statement);
    // Forgets the file that a kRelease statement named.
    void Release(std::string_view statement);

    // Serves LOCAL INFILE requests of `handle` from the kept files; call before connecting.
    // The client then offers LOCAL INFILE to the server (MYSQL_OPT_LOCAL_INFILE).
    void ServeOn(MYSQL* handle);

  private:
    static int Init(void** state, const char* name, void* files);
    static int Read(void* state, char* buffer, unsigned int length);
    static void End(void* state);
    static int Error(void* state, char* message, unsigned int length);

    std::map<std::string, CSpillFile, std::less<>> files_;  // bytes by file name
};
