// brisklyn-seal CONFIG ROOT INPUT OUTPUT
// Writes the plain XML document INPUT, whose root must be ROOT, as the data file OUTPUT,
// encrypted with the data-file password of the configuration file CONFIG (the environment
// variable BRISKLYN_DATA_PASSWORD overrides it, as it does for the program). The build uses it
// for the files installed beside the program, so their sources stay readable in the tree.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s CONFIG ROOT INPUT OUTPUT\n", argv[0]);
        return 2;
    }
    std::string password;
    if (ResolveDataFilePassword(std::getenv(kDataPasswordVariable), argv[1], password) != 0) {
        std::fprintf(stderr, "%s: no data-file password in %s\n", argv[0], argv[1]);
        return 1;
    }
    std::ifstream in(argv[3], std::ios::binary);
    const std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[3]);
        return 1;
    }
    CDataDocument doc;
    if (doc.LoadBytes(plain, std::string(), argv[2]) != 0) {
        std::fprintf(stderr, "%s: %s is not an XML document with the root %s\n", argv[0], argv[3],
                     argv[2]);
        return 1;
    }
    if (doc.SaveFile(argv[4], password) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[4]);
        return 1;
    }
    return 0;
}
