/*
 * Fills the nested string maps from a parsed document and answers lookups in them. A
 * CUiStringSection finds its section once, loading the global table first if that is empty, and
 * then keeps a pointer into the table's maps for its GetText calls.
 */
#include "uikit/UiStringTable.h"

#include "uikit/XmlDoc.h"

CUiStringTable g_UiStringTable;

namespace {

constexpr qsizetype kTagPrefixLength = 4;

// The number after the first four characters of a tag: digits of the base up to the first
// other character; none (or a tag shorter than four characters) give 0; too large a value
// gives the largest one.
unsigned IdFromTag(const QString& tag, int base) {
    if (tag.size() < kTagPrefixLength)
        return 0;
    unsigned long long value = 0;
    for (qsizetype i = kTagPrefixLength; i < tag.size(); ++i) {
        const char16_t c = tag[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (base == 16 && c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (base == 16 && c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        }
        if (digit < 0 || digit >= base)
            break;
        // Example: "0409" in base 16 runs through 0, 4, 64 and 1033, which is kLanguageId. Testing
        // the limit after each digit keeps the 64-bit value from overflowing.
        value = value * unsigned(base) + unsigned(digit);
        if (value > 0xFFFFFFFFull)
            return 0xFFFFFFFFu;
    }
    return unsigned(value);
}

}  // namespace

void CUiStringTable::AddFromDocument(CXmlDoc& doc) {
    if (!doc.FindElem(u"UiString") || !doc.IntoElem())
        return;
    // Each IntoElem leaves no current child, so the inner FindElem starts at the first one. The
    // matching OutOfElem makes the entered element current again, and the outer FindElem goes on
    // to its next sibling.
    while (doc.FindElem()) {
        const QString key = doc.GetTagName();
        Section section;
        doc.IntoElem();
        while (doc.FindElem()) {
            const unsigned controlId = IdFromTag(doc.GetTagName(), 10);
            ControlEntry entry;
            doc.IntoElem();
            while (doc.FindElem()) {
                // Duplicates are judged by number, not by tag: endings "409" and "0409" are the
                // same language, and the first text stays.
                entry.emplace(IdFromTag(doc.GetTagName(), 16), doc.GetData());
            }
            doc.OutOfElem();
            section.emplace(controlId, std::move(entry));
        }
        doc.OutOfElem();
        sections_.emplace(key, std::move(section));
    }
    doc.OutOfElem();
}

const CUiStringTable::Section* CUiStringTable::FindSection(const QString& key) const {
    const auto it = sections_.find(key);
    return it == sections_.end() ? nullptr : &it->second;
}

void CUiStringTable::SetSourceFile(const QString& path, const std::string& password) {
    sourcePath_ = path;
    sourcePassword_ = password;
}

void LoadUiStringTable() {
    LoadUiStringFile(g_UiStringTable.SourcePath(), g_UiStringTable.SourcePassword(),
                     g_UiStringTable);
}

CUiStringSection::CUiStringSection(int dialogId) {
    // Dialog 101 looks up "MID_101".
    FindUiStringSection(QStringLiteral("MID_%1").arg(dialogId), *this);
}

QString CUiStringSection::GetText(unsigned controlId) const {
    if (!section_)
        return {};
    const auto control = section_->find(controlId);
    if (control == section_->end())
        return {};
    const auto text = control->second.find(CUiStringTable::kLanguageId);
    return text == control->second.end() ? QString() : text->second;
}

void FindUiStringSection(const QString& key, CUiStringSection& section) {
    // A failed load leaves the table empty, so the next lookup tries the file again. A key that is
    // not found sets the handle to null, whatever it held before.
    if (g_UiStringTable.IsEmpty())
        LoadUiStringTable();
    section.section_ = g_UiStringTable.FindSection(key);
}
