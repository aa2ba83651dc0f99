#pragma once
// The interface strings: captions, control texts, list items and column titles by section
// (a dialog's "MID_%d" or a named group such as "RibbonBar"), control id and language id.
// They come from the interface-string file beside the program, an encrypted data file.
// Thread safety: filled once on the UI thread during start-up, then only read on it.
#include <QString>
#include <map>
#include <string>

class CXmlDoc;

class CUiStringTable {
  public:
    using ControlEntry = std::map<unsigned, QString>;  // language id -> text
    using Section = std::map<unsigned, ControlEntry>;  // control id -> texts
    using Sections = std::map<QString, Section>;       // section key -> section

    // Every lookup asks for English (United States); other languages are kept, never shown.
    static constexpr unsigned kLanguageId = 1033;

    bool IsEmpty() const { return sections_.empty(); }
    size_t SectionCount() const { return sections_.size(); }
    void Clear() { sections_.clear(); }

    // Adds the sections of a parsed interface-string document (root "UiString"; levels:
    // section tag, then four characters + decimal control id, then four characters +
    // hexadecimal language id holding the text). What the table already holds is kept: a key
    // met again at the same level is dropped whole, with everything below it.
    void AddFromDocument(CXmlDoc& doc);

    // The section with that key (exact, case-sensitive); null when missing.
    const Section* FindSection(const QString& key) const;

    // Where LoadUiStringTable reads from: the interface-string file and its password (the
    // data-file password; empty for a plain XML file).
    void SetSourceFile(const QString& path, const std::string& password);
    const QString& SourcePath() const { return sourcePath_; }
    const std::string& SourcePassword() const { return sourcePassword_; }

  private:
    Sections sections_;
    QString sourcePath_;
    std::string sourcePassword_;
};

// The program's one table, empty until start-up loads it.
extern CUiStringTable g_UiStringTable;

// Reads the source file of g_UiStringTable into it. Reports nothing: a missing, damaged or
// wrongly encrypted file leaves the table as it was (the caller tests IsEmpty()).
void LoadUiStringTable();

// Reads an interface-string file into `table`: a data file with the root "UiString", decrypted
// in memory with `password` (a plain XML file when the password is empty), then read by the XML
// reader. Returns 0 when the file was read and parsed, -1 when it could not be read, decrypted
// or parsed or has another root (the table is then unchanged).
int LoadUiStringFile(const QString& path, const std::string& password, CUiStringTable& table);

// A handle on one section of g_UiStringTable; cheap to copy, valid while the table is unchanged.
class CUiStringSection {
  public:
    CUiStringSection() = default;
    // The section "MID_" + id of a dialog template or menu.
    explicit CUiStringSection(int dialogId);

    // The text of the control in language 1033; empty when the section, the control or the
    // language is missing.
    QString GetText(unsigned controlId) const;
    bool IsValid() const { return section_ != nullptr; }

  private:
    friend void FindUiStringSection(const QString& key, CUiStringSection& section);
    const CUiStringTable::Section* section_ = nullptr;
};

// Looks the key up in g_UiStringTable, loading the table first when it holds no section.
void FindUiStringSection(const QString& key, CUiStringSection& section);
