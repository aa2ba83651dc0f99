/*
 * Builds data-folder paths from a base folder and one fixed suffix, and reads the number that
 * chooses between the bases.
 */
#include "model/WorkForFile.h"

#include "model/FileHelpers.h"
#include "model/TextHelpers.h"

int32_t ParseWorkForValue(std::string_view text) {
    return LeadingNumber(text);
}

std::string SharedSettingsFolder(const std::string& publicFolder) {
    return publicFolder + kDataFolderSuffix;
}

std::string DataFolderForWorkFor(int32_t workFor, const std::string& documentsFolder,
                                 const std::string& publicFolder) {
    const std::string& base = workFor != 0 ? publicFolder : documentsFolder;
    // With an empty base the suffix alone would be an absolute path at the file system's root.
    return base.empty() ? std::string() : base + kDataFolderSuffix;
}

std::string SharedDataFolder(const CEnvironment& env) {
    std::string shared;
    GetPublicDocumentsFolder(env, shared);
    // The value 1 picks the shared base, so the empty documents folder is not used; an empty
    // `shared` gives "".
    return DataFolderForWorkFor(1, std::string(), shared);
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
