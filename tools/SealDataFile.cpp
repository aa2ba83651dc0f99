// brisklyn-seal CONFIG ROOT INPUT... OUTPUT
// Writes the plain XML documents INPUT, whose roots must be ROOT, as one data file OUTPUT,
// encrypted with the data-file password of the configuration file CONFIG. The build uses it
// for the files installed beside the program, so their sources stay readable in the tree. The
// program reads them with that configured value alone, so BRISKLYN_DATA_PASSWORD (which keys a
// user's data files) does not count here either.
// Several inputs are merged below one root: sections of the same name are joined, and an
// element that two inputs both define below one section is an error (two texts for one control).
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"

namespace {

bool ReadWholeFile(const char* path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Adds the sections of `from` to `into`; false (with a message) on a control defined twice.
bool MergeSections(pugi::xml_node into, pugi::xml_node from, const char* fromPath) {
    for (pugi::xml_node section = from.first_child(); section; section = section.next_sibling()) {
        if (section.type() != pugi::node_element)
            continue;
        pugi::xml_node target = into.child(section.name());
        if (!target) {
            into.append_copy(section);
            continue;
        }
        for (pugi::xml_node item = section.first_child(); item; item = item.next_sibling()) {
            if (item.type() != pugi::node_element)
                continue;
            if (target.child(item.name())) {
                std::fprintf(stderr, "brisklyn-seal: %s defines %s/%s a second time\n", fromPath,
                             section.name(), item.name());
                return false;
            }
            target.append_copy(item);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s CONFIG ROOT INPUT... OUTPUT\n", argv[0]);
        return 2;
    }
    const char* config = argv[1];
    const char* root = argv[2];
    const char* output = argv[argc - 1];
    std::string password;
    if (ResolveDataFilePassword(nullptr, config, password) != 0) {
        std::fprintf(stderr, "%s: no data-file password in %s\n", argv[0], config);
        return 1;
    }
    pugi::xml_document merged;
    pugi::xml_node mergedRoot = merged.append_child(root);
    for (int i = 3; i < argc - 1; ++i) {
        std::string bytes;
        pugi::xml_document input;
        if (!ReadWholeFile(argv[i], bytes)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
        if (!input.load_buffer(bytes.data(), bytes.size(), pugi::parse_default,
                               pugi::encoding_utf8) ||
            std::string(input.document_element().name()) != root) {
            std::fprintf(stderr, "%s: %s is not an XML document with the root %s\n", argv[0],
                         argv[i], root);
            return 1;
        }
        if (!MergeSections(mergedRoot, input.document_element(), argv[i]))
            return 1;
    }
    std::ostringstream text;
    merged.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    CDataDocument doc;
    if (doc.LoadBytes(text.str(), std::string(), root) != 0) {
        std::fprintf(stderr, "%s: the merged document cannot be read back\n", argv[0]);
        return 1;
    }
    if (doc.SaveFile(output, password) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], output);
        return 1;
    }
    return 0;
}
