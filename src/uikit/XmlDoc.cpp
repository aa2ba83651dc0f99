/*
 * Decodes XML to UTF-16, indexes its elements in one pass and lets callers walk them. Bytes go
 * through ReadTextBytes into text_, and Parse then builds records_, whose entries are offsets into
 * text_, so the two must change together. Record 0 stands for the document, which lets index 0
 * mean "none" in sibling links and positions. FindElem, IntoElem and OutOfElem move a position
 * made of parent_, current_ and child_. Findings are logged in result_ as small XML elements, and
 * ill-formed text still leaves a tree to walk.
 */
#include "uikit/XmlDoc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QFile>

#include "uikit/XmlEncodings.h"
#include "uikit/XmlEntities.h"
#include "uikit/XmlTokens.h"

namespace {

constexpr qsizetype kResultLimit = 999;
// How much of the start is searched for a declared encoding; a declaration further in goes unseen.
constexpr qsizetype kHeadBytes = 1024;

QString EscapeAttribute(QStringView value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
            case u'&':
                out += QLatin1String("&amp;");
                break;
            case u'<':
                out += QLatin1String("&lt;");
                break;
            case u'>':
                out += QLatin1String("&gt;");
                break;
            case u'"':
                out += QLatin1String("&quot;");
                break;
            case u'\'':
                out += QLatin1String("&apos;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

CXmlDoc::CXmlDoc() {
    SetDoc();
}

CXmlDoc::CXmlDoc(const QString& text) {
    SetDoc(text);
}

// Appends one log element; the flags choose the attribute names for `value` and `number`. Example:
// entry lone_end_tag, value b, no flags, number 12 and number2 -1 give <lone_end_tag tagname="b"
// offset="12"/>. A null value is left out, as is a number of -1 that no flag names.
void CXmlDoc::AddResult(QString& result, QStringView entry, QStringView value, int flags,
                        qint64 number, qint64 number2) {
    // Tested before adding, so entries are never cut: a log of 990 characters still takes one more
    // whole entry, while one of 1000 takes none, updates included.
    if (result.size() > kResultLimit)
        return;
    const auto attribute = [](QString& element, const char* name, QStringView text) {
        element += QLatin1Char(' ');
        element += QLatin1String(name);
        element += QLatin1String("=\"");
        element += text;
        element += QLatin1Char('"');
    };
    QString element = QLatin1Char('<') + entry.toString();
    if (!value.isNull()) {
        const char* name = (flags & kResultType)       ? "type"
                           : (flags & kResultEncoding) ? "encoding"
                           : (flags & kResultMsg)      ? "msg"
                                                       : "tagname";
        attribute(element, name, EscapeAttribute(value));
    }
    const char* numberName = (flags & kResultN)        ? "n"
                             : (flags & kResultCount)  ? "count"
                             : (flags & kResultLength) ? "length"
                             : number != -1            ? "offset"
                                                       : nullptr;
    if (numberName)
        attribute(element, numberName, QString::number(number));
    if (number2 != -1)
        attribute(element, "offset2", QString::number(number2));
    element += QLatin1String("/>");
    // An update replaces the first entry of the same name, or is appended if there is none. The
    // character after the name is checked so that a longer name with the same beginning does not
    // match. Values are escaped and contain no ">", so the first "/>" is the entry's own end.
    if (flags & kResultUpdate) {
        const QString head = QLatin1Char('<') + entry.toString();
        for (qsizetype at = result.indexOf(head); at >= 0; at = result.indexOf(head, at + 1)) {
            const qsizetype after = at + head.size();
            if (after < result.size() && (result[after] == u' ' || result[after] == u'/')) {
                const qsizetype close = result.indexOf(QLatin1String("/>"), after);
                if (close >= 0) {
                    result.replace(at, close + 2 - at, element);
                    return;
                }
            }
        }
    }
    result += element;
}

// Returns true for any input; what was odd about the bytes shows only in the log. Empty input
// gives empty text and leaves `flags` as it was.
bool CXmlDoc::ReadTextBytes(const QByteArray& bytes, QString& text, QString* result, int* flags) {
    text.clear();
    QString scratch;
    QString& log = result ? *result : scratch;
    int docFlags = flags ? *flags : 0;
    if (bytes.isEmpty())
        return true;

    const QByteArray head = bytes.left(kHeadBytes);
    QString encoding;
    qsizetype skip = 0;
    bool units16 = false;
    bool bigEndian = false;
    // A byte order mark decides the encoding outright. Without one the declared name counts, then
    // UTF-8 if the text starts with "<"; otherwise the name stays empty and the content is tested
    // below.
    if (head.startsWith("\xEF\xBB\xBF")) {
        encoding = QStringLiteral("UTF-8");
        docFlags |= kFlagUtf8File;
        skip = 3;
    } else if (head.startsWith("\xFF\xFE")) {
        encoding = QStringLiteral("UTF-16LE");
        docFlags |= kFlagUtf16LEFile;
        skip = 2;
        units16 = true;
    } else if (head.startsWith("\xFE\xFF")) {
        encoding = QStringLiteral("UTF-16BE");
        docFlags |= kFlagUtf16BEFile;
        skip = 2;
        units16 = true;
        bigEndian = true;
    }
    if (skip > 0) {
        AddResult(log, u"bom", encoding, kResultEncoding);
    } else {
        encoding = DeclaredXmlEncoding(QString::fromUtf8(head));
        if (encoding.isEmpty() && head.startsWith('<'))
            encoding = QStringLiteral("UTF-8");
    }

    const QByteArray rest = bytes.mid(skip);
    if (units16) {
        // An odd last byte is dropped: 5 bytes give 2 units.
        const qsizetype count = rest.size() / 2;
        const auto* p = reinterpret_cast<const unsigned char*>(rest.constData());
        text.reserve(count);
        qsizetype nulls = 0;
        for (qsizetype i = 0; i < count; ++i) {
            // Units are put together byte by byte, so the result does not depend on the machine's
            // own byte order: big-endian 00 41 gives 0x0041, "A".
            const char16_t unit = bigEndian ? char16_t(p[2 * i] << 8 | p[2 * i + 1])
                                            : char16_t(p[2 * i + 1] << 8 | p[2 * i]);
            if (unit == 0) {
                ++nulls;
            } else {
                text += QChar(unit);
            }
        }
        if (nulls > 0)
            AddResult(log, u"nulls_removed", {}, kResultCount, nulls);
        if (bigEndian)
            AddResult(log, u"endian_swap", {}, 0);
        AddResult(log, u"read", encoding, kResultEncoding | kResultLength, text.size());
    } else {
        QByteArray data = rest;
        const qsizetype nulls = data.count('\0');
        if (nulls > 0) {
            data.replace(QByteArray(1, '\0'), QByteArray());
            AddResult(log, u"nulls_removed", {}, kResultCount, nulls);
        }
        // The length logged is in bytes after the nulls are gone; the 16-bit branch logs UTF-16
        // units instead.
        AddResult(log, u"read", encoding, kResultEncoding | kResultLength, data.size());
        // Reached only without a mark, a declared name or a leading "<". If the bytes pass as
        // UTF-8, the "read" entry just logged is rewritten with that name.
        if (encoding.isEmpty() && TestUtf8(data) != 0) {
            encoding = QStringLiteral("UTF-8");
            AddResult(log, u"read", encoding, kResultEncoding | kResultLength | kResultUpdate,
                      data.size());
            AddResult(log, u"utf8_detection", {}, 0);
        }
        text = DecodeCodePage(data, CodePageFromEncodingName(encoding));
        AddResult(log, u"converted_to", u"UTF-16", kResultEncoding | kResultLength, text.size());
    }
    if (flags)
        *flags = docFlags;
    return true;
}

bool CXmlDoc::ReadTextFile(const QString& path, QString& text, QString* result, int* flags) {
    text.clear();
    const QByteArray name = QFile::encodeName(path);
    std::FILE* f = std::fopen(name.constData(), "rb");
    QByteArray bytes;
    int error = f ? 0 : errno;
    if (f) {
        char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            bytes.append(buffer, qsizetype(got));
        }
        // The error is saved before fclose, which may change errno. EIO stands in when errno is 0,
        // because a zero here would pass for success and hand on a partial file.
        if (std::ferror(f))
            error = errno ? errno : EIO;
        std::fclose(f);
    }
    if (error != 0) {
        if (result) {
            AddResult(*result, u"file_error", QString::fromLocal8Bit(std::strerror(error)),
                      kResultMsg | kResultN, error);
        }
        return false;
    }
    return ReadTextBytes(bytes, text, result, flags);
}

bool CXmlDoc::Load(const QString& path) {
    if (docFlags_ & (kFlagReadFile | kFlagWriteFile))
        return false;
    result_.clear();
    if (!ReadTextFile(path, text_, &result_, &docFlags_)) {
        // Parsing the emptied text resets records and position, so nothing still refers to the
        // document held before.
        text_.clear();
        Parse();
        return false;
    }
    return Parse();
}

bool CXmlDoc::LoadBytes(const QByteArray& bytes) {
    if (docFlags_ & (kFlagReadFile | kFlagWriteFile))
        return false;
    result_.clear();
    ReadTextBytes(bytes, text_, &result_, &docFlags_);
    return Parse();
}

bool CXmlDoc::SetDoc(const QString& text) {
    if (docFlags_ & (kFlagReadFile | kFlagWriteFile))
        return false;
    text_ = text;
    // Cleared before Parse, which appends its own findings.
    result_.clear();
    return Parse();
}

bool CXmlDoc::SetDoc() {
    return SetDoc(QString());
}

// With no current element and the document as parent, the next FindElem starts at the first
// top-level element.
void CXmlDoc::ResetPosition() {
    parent_ = 0;
    current_ = 0;
    child_ = 0;
    nodeType_ = kNodeNone;
}

int CXmlDoc::NewRecord() {
    records_.emplace_back();
    return int(records_.size() - 1);
}

// The first child's prevSibling holds the last child, so appending needs no walk along the list.
// With children 5, 8 and 9, record 5 points back to 9; adding 12 links 9 to 12 and makes 5 point
// back to 12. kRecFirstChild marks the record whose back link wraps round, and the last child's
// nextSibling stays 0.
void CXmlDoc::LinkLastChild(int parent, int child) {
    ElemRecord& p = records_[parent];
    ElemRecord& c = records_[child];
    c.parent = parent;
    c.nextSibling = 0;
    if (p.firstChild == 0) {
        p.firstChild = child;
        c.prevSibling = child;
        c.flags |= kRecFirstChild;
        return;
    }
    ElemRecord& first = records_[p.firstChild];
    const int last = first.prevSibling;
    records_[last].nextSibling = child;
    c.prevSibling = last;
    first.prevSibling = child;
}

// Closes an element whose end tag never came: it ends with its start tag and its children
// become its following siblings. It is always the last child of its parent when this runs.
void CXmlDoc::CloseUnended(int element, qsizetype closedAt) {
    ElemRecord& e = records_[element];
    e.length = e.startTagLength;
    e.endTagLength = 0;
    e.flags |= kRecUnended;
    records_[0].flags |= kRecIllFormed;
    AddResult(result_, u"unended_start_tag", TagNameAt(e.start), 0, e.start, closedAt);
    if (e.firstChild == 0)
        return;
    const int parent = e.parent;
    const int first = e.firstChild;
    const int last = records_[first].prevSibling;
    // The children are spliced in behind the element. If p holds e, and e holds a and b, then p
    // ends up with e, a, b: a loses its first-child mark and points back to e, and p's first
    // child, which may be e itself, now points back to b as the last.
    for (int c = first; c != 0; c = records_[c].nextSibling)
        records_[c].parent = parent;
    records_[first].flags &= ~kRecFirstChild;
    records_[first].prevSibling = element;
    e.nextSibling = first;
    e.firstChild = 0;
    records_[records_[parent].firstChild].prevSibling = last;
}

QStringView CXmlDoc::TagNameAt(qsizetype start) const {
    return XmlNameAt(text_, start + 1);
}

bool CXmlDoc::NameMatches(QStringView found, QStringView wanted) const {
    return found.compare(wanted, (docFlags_ & kFlagIgnoreCase) ? Qt::CaseInsensitive
                                                               : Qt::CaseSensitive) == 0;
}

// Rebuilds the index from text_ and returns whether it is well-formed. `open` is the stack of
// elements still waiting for their end tag, and its top is the parent of the next element found.
bool CXmlDoc::Parse() {
    ResetPosition();
    records_.clear();
    ElemRecord doc;
    doc.length = text_.size();
    records_.push_back(doc);

    const QStringView text(text_);
    std::vector<int> open;  // open elements, innermost last
    for (qsizetype pos = 0; pos < text.size();) {
        const XmlToken tok = NextXmlToken(text, pos, &result_);
        switch (tok.kind) {
            case XmlTokenKind::kStartTag: {
                const int e = NewRecord();
                ElemRecord& r = records_[e];
                r.start = tok.start;
                r.startTagLength = tok.end - tok.start;
                LinkLastChild(open.empty() ? 0 : open.back(), e);
                if (tok.empty) {
                    r.length = r.startTagLength;
                } else {
                    open.push_back(e);
                }
                break;
            }
            case XmlTokenKind::kEndTag: {
                // Skips "</" to reach the name.
                const QStringView name = XmlNameAt(text, tok.start + 2);
                qsizetype match = qsizetype(open.size()) - 1;
                // Looks outwards from the innermost open element for the nearest one of that name.
                while (match >= 0 && !NameMatches(TagNameAt(records_[open[match]].start), name)) {
                    --match;
                }
                // An end tag that matches nothing closes nothing; it only marks the document and
                // the innermost open element.
                if (match < 0) {
                    AddResult(result_, u"lone_end_tag", name, 0, tok.start);
                    records_[0].flags |= kRecIllFormed;
                    if (!open.empty())
                        records_[open.back()].flags |= kRecSyntaxError;
                    break;
                }
                // Elements opened after the match never ended: close them, outermost first,
                // so each hands its children up only once.
                for (size_t k = size_t(match) + 1; k < open.size(); ++k) {
                    // For <a><b><c></a>, closing b moves c up beside it under a. That makes c the
                    // last child of a, as CloseUnended needs, and c is closed next.
                    CloseUnended(open[k], tok.start);
                }
                ElemRecord& r = records_[open[size_t(match)]];
                r.length = tok.end - r.start;
                r.endTagLength = tok.end - tok.start;
                // Drops the matched element and all those above it, which are closed by now.
                open.resize(size_t(match));
                break;
            }
            case XmlTokenKind::kError:
                records_[0].flags |= kRecIllFormed;
                if (!open.empty())
                    records_[open.back()].flags |= kRecSyntaxError;
                break;
            // Other tokens get no record; GetData splits an element's content again when it needs
            // its text.
            default:
                break;
        }
        pos = tok.end;
    }
    // Elements still open at the end of the text are closed in the same outermost-first order.
    for (int e : open)
        CloseUnended(e, text.size());

    // Empty text logs nothing here, yet Parse returns false for it because there is no root.
    if (!text.isEmpty()) {
        if (records_[0].firstChild == 0) {
            AddResult(result_, u"no_root_element", {}, 0);
        } else if (records_[records_[0].firstChild].nextSibling != 0) {
            AddResult(result_, u"root_has_sibling", {}, 0);
        }
    }
    return IsWellFormed();
}

bool CXmlDoc::IsWellFormed() const {
    if (records_.empty() || (records_[0].flags & kRecIllFormed))
        return false;
    const int root = records_[0].firstChild;
    return root != 0 && records_[root].nextSibling == 0;
}

// Searches forward only, from the sibling after the current element or from the parent's first
// child if there is none. A failed search leaves the position where it was, so a second search for
// an earlier sibling fails too.
bool CXmlDoc::FindElem(QStringView name) {
    if ((docFlags_ & kFlagWriteFile) || records_.size() <= 1)
        return false;
    if (name.startsWith(u'/'))
        return false;
    int candidate = current_ ? records_[current_].nextSibling : records_[parent_].firstChild;
    for (; candidate != 0; candidate = records_[candidate].nextSibling) {
        if (name.isEmpty() || NameMatches(TagNameAt(records_[candidate].start), name)) {
            current_ = candidate;
            // The remembered child belonged to the element just left.
            child_ = 0;
            nodeType_ = kNodeElement;
            return true;
        }
    }
    return false;
}

// Also succeeds on an element without children; FindElem then finds nothing and OutOfElem leads
// back. After an OutOfElem, child_ still names the child that was current, so entering again
// resumes there instead of before the first child.
bool CXmlDoc::IntoElem() {
    if (current_ == 0 || nodeType_ != kNodeElement)
        return false;
    parent_ = current_;
    current_ = child_;
    child_ = 0;
    nodeType_ = current_ ? kNodeElement : kNodeNone;
    return true;
}

// Fails at the top level, where the parent is the document itself.
bool CXmlDoc::OutOfElem() {
    if (parent_ == 0)
        return false;
    child_ = current_;
    current_ = parent_;
    parent_ = records_[parent_].parent;
    nodeType_ = kNodeElement;
    return true;
}

QString CXmlDoc::GetTagName() const {
    if (current_ == 0)
        return {};
    return TagNameAt(records_[current_].start).toString();
}

QString CXmlDoc::GetData() const {
    if (current_ == 0 || nodeType_ != kNodeElement)
        return {};
    const ElemRecord& r = records_[current_];
    // No end tag means an empty-element tag or an element that was never closed. An element with
    // child elements gives no data either, even if there is text between them.
    if (r.endTagLength == 0 || r.firstChild != 0)
        return {};
    // For <a>hi</a> the length is 9, less 3 for the start tag and 4 for the end tag, which leaves
    // the 2 characters "hi".
    const QStringView content = QStringView(text_).mid(
        r.start + r.startTagLength, r.length - r.startTagLength - r.endTagLength);
    if (!content.contains(u'<'))
        return DecodeXmlEntities(content);
    QString data;
    for (qsizetype pos = 0; pos < content.size();) {
        // No log is passed, since Parse has already reported on this text.
        const XmlToken tok = NextXmlToken(content, pos, nullptr);
        const QStringView piece = content.mid(tok.start, tok.end - tok.start);
        if (tok.kind == XmlTokenKind::kText) {
            data += DecodeXmlEntities(piece);
        } else if (tok.kind == XmlTokenKind::kCDataSection) {
            constexpr qsizetype kOpen = 9;   // "<![CDATA["
            constexpr qsizetype kClose = 3;  // "]]>"
            // CDATA is copied without decoding entities: <![CDATA[x]]> has 13 characters, less 9
            // and 3, which leaves "x". A piece too short for both delimiters adds nothing, and
            // comments are skipped.
            if (piece.size() >= kOpen + kClose)
                data += piece.mid(kOpen, piece.size() - kOpen - kClose);
        }
        pos = tok.end;
    }
    return data;
}
