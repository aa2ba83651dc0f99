#include "model/WorkForFile.h"

#include <cctype>

int32_t ParseWorkForValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int32_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
        if (value < 100000000)
            value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::string SharedSettingsFolder(const std::string& publicFolder) {
    return publicFolder + kDataFolderSuffix;
}

std::string DataFolderForWorkFor(int32_t workFor, const std::string& documentsFolder,
                                 const std::string& publicFolder) {
    const std::string& base = workFor != 0 ? publicFolder : documentsFolder;
    return base.empty() ? std::string() : base + kDataFolderSuffix;
}

bool ReadWorkForFile(const CEnvironment& env, const std::string& publicFolder, int32_t& value) {
    value = 0;
    std::string text;
    if (publicFolder.empty() ||
        !env.ReadSmallFile(SharedSettingsFolder(publicFolder) + kWorkForFileName, text))
        return false;
    value = ParseWorkForValue(text);
    return true;
}
