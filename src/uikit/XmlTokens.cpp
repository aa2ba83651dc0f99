/*
 * Splits XML or HTML text into tokens by offset and reads names and attribute values out of them,
 * without building a tree. NextXmlToken looks at the first few characters at an offset and hands
 * over to a helper that finds where that kind of token ends. Every token ends past its start, so a
 * caller can loop by setting its offset to the end of the last token, as DeclaredXmlEncoding does.
 * The functions share no state. Names are views into the caller's text, so that text must outlive
 * them.
 */
#include "uikit/XmlTokens.h"

#include "uikit/XmlDoc.h"

namespace {

bool IsNameDelimiter(QChar c) {
    switch (c.unicode()) {
        case u'<':
        case u'>':
        case u'=':
        case u'\\':
        case u'/':
        case u'?':
        case u'!':
        case u'\'':
        case u';':
        case u'"':
            return true;
        default:
            return IsXmlWhitespace(c);
    }
}

// Each code unit above "z" is accepted, which lets in non-ASCII letters and surrogate halves
// without a table, and also the four ASCII characters from "{" to "~". Digits, "-" and "." are
// not, so "<1>" becomes an error token rather than a start tag.
bool StartsStartTag(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u':' || u == u'_' ||
           u > u'z';
}

// Gives -1 both when nothing is found and when `from` lies past the end, so callers need a single
// test for failure.
qsizetype FindFrom(QStringView text, QStringView what, qsizetype from) {
    return from > text.size() ? -1 : text.indexOf(what, from);
}

void Note(QString* result, QStringView entry, qsizetype offset) {
    if (result)
        CXmlDoc::AddResult(*result, entry, {}, 0, offset);
}

void NoteUnterminated(QString* result, QStringView type, qsizetype offset) {
    if (result) {
        CXmlDoc::AddResult(*result, u"unterminated_tag_syntax", type, CXmlDoc::kResultType, offset);
    }
}

// A syntax error: the token runs to the next ">" (or the end of the text).
XmlToken ErrorToken(QStringView text, qsizetype pos, QString* result, QStringView entry) {
    Note(result, entry, pos);
    // The search starts after the "<", and a missing ">" takes the rest of the text. For "<1>a" at
    // 0 the ">" is at 2, so the token is 0 to 3 and reading goes on at "a".
    const qsizetype gt = FindFrom(text, u">", pos + 1);
    return {XmlTokenKind::kError, pos, gt < 0 ? text.size() : gt + 1, false};
}

// Taking all the remaining text as the error token ends the caller's loop, since nothing is left
// to read from inside the broken construct.
XmlToken Unterminated(QStringView text, qsizetype pos, QString* result, QStringView type) {
    NoteUnterminated(result, type, pos);
    return {XmlTokenKind::kError, pos, text.size(), false};
}

// A token that ends at the first occurrence of `close` at or after `from`.
XmlToken Delimited(QStringView text, qsizetype pos, qsizetype from, QStringView close,
                   XmlTokenKind kind, QString* result, QStringView type) {
    // `from` must lie behind the opening characters, or these could count as part of the closing
    // ones. With "<!-->" the search for "-->" starts at 4 and sees just ">", so the comment is
    // unterminated instead of closing on its own dashes.
    const qsizetype at = FindFrom(text, close, from);
    if (at < 0)
        return Unterminated(text, pos, result, type);
    return {kind, pos, at + close.size(), false};
}

// Finds the ">" that ends the tag while stepping over quoted values, so a ">" inside quotes does
// not end it. A quote opens a value only when it comes after "=", with or without white space
// between; elsewhere it is an ordinary character.
XmlToken StartTag(QStringView text, qsizetype pos, QString* result) {
    const qsizetype n = text.size();
    const qsizetype nameEnd = pos + 1 + XmlNameAt(text, pos + 1).size();
    qsizetype lastClosingQuote = -1;
    bool afterEquals = false;
    for (qsizetype i = pos + 1; i < n;) {
        const QChar c = text[i];
        if (c == u'>') {
            XmlToken tok{XmlTokenKind::kStartTag, pos, i + 1, false};
            // "/>" closes the element only when the "/" follows the name, white space or a
            // closing quote directly; after an unquoted value it belongs to the value.
            if (i - 1 > pos && text[i - 1] == u'/') {
                const qsizetype slash = i - 1;
                // In `<a b="c"/>` the closing quote is at 7 and the slash at 8, so the tag is
                // empty. In `<a b=c/>` the slash follows "c", which is neither white space nor a
                // quote, so the tag stays open and the value is "c/".
                tok.empty = slash == nameEnd || IsXmlWhitespace(text[slash - 1]) ||
                            slash - 1 == lastClosingQuote;
            }
            return tok;
        }
        if (c == u'=') {
            afterEquals = true;
            ++i;
            continue;
        }
        // White space leaves afterEquals set, so in `a = ">"` the quote still opens a value.
        if (afterEquals && IsXmlWhitespace(c)) {
            ++i;
            continue;
        }
        if (afterEquals && (c == u'"' || c == u'\'')) {
            const qsizetype close = text.indexOf(c, i + 1);
            if (close < 0)
                return Unterminated(text, pos, result, u"start_tag");
            lastClosingQuote = close;
            i = close + 1;
            afterEquals = false;
            continue;
        }
        afterEquals = false;
        ++i;
    }
    return Unterminated(text, pos, result, u"start_tag");
}

// Scans in three states: inside a quoted literal, outside the internal subset, and inside the
// "[...]" subset. A ">" ends the token only outside both quotes and subset, so declarations within
// the brackets do not cut it short.
XmlToken DocumentType(QStringView text, qsizetype pos, QString* result) {
    const qsizetype n = text.size();
    // A null QChar means that no literal is open; otherwise this holds the character that will
    // close it.
    QChar quote;
    bool inSubset = false;
    for (qsizetype i = pos + 2; i < n;) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            ++i;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            ++i;
            continue;
        }
        if (!inSubset) {
            if (c == u'[')
                inSubset = true;
            if (c == u'>')
                return {XmlTokenKind::kDocumentType, pos, i + 1, false};
            ++i;
            continue;
        }
        if (c == u']') {
            inSubset = false;
            ++i;
            continue;
        }
        if (c == u'<' && i + 1 < n && text[i + 1] == u'!') {
            if (i + 2 >= n)
                return Unterminated(text, pos, result, u"document_type");
            const QChar d = text[i + 2];
            qsizetype close;
            if (d == u'-') {
                // Comments are jumped over whole. Otherwise an apostrophe in one would open a
                // literal and hide the "]" and ">" that follow.
                close = FindFrom(text, u"-->", i + 2);
                if (close < 0)
                    return Unterminated(text, pos, result, u"document_type");
                i = close + 3;
            } else if (d == u'E' || d == u'A' || d == u'N') {
                close = FindFrom(text, u">", i + 2);
                if (close < 0)
                    return Unterminated(text, pos, result, u"document_type");
                i = close + 1;
            } else {
                // The entry carries the offset of the bad declaration, while the token starts at
                // the document type itself. In "<!DOCTYPE a [<!X>]>" the entry says 13, the token
                // is 0 to 17, and the next call reads "]>" as text.
                Note(result, u"doctype_tag_syntax", i);
                const qsizetype gt = FindFrom(text, u">", i + 1);
                return {XmlTokenKind::kError, pos, gt < 0 ? n : gt + 1, false};
            }
            continue;
        }
        ++i;
    }
    return Unterminated(text, pos, result, u"document_type");
}

}  // namespace

bool IsXmlWhitespace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Returns an empty view when a delimiter stands at `pos` or the text ends there. On "<a/>" at 1 it
// gives "a", stopping at the slash.
QStringView XmlNameAt(QStringView text, qsizetype pos) {
    qsizetype end = pos;
    while (end < text.size() && !IsNameDelimiter(text[end]))
        ++end;
    return text.mid(pos, end - pos);
}

XmlToken NextXmlToken(QStringView text, qsizetype pos, QString* result) {
    const qsizetype n = text.size();
    if (text[pos] != u'<') {
        qsizetype end = text.indexOf(u'<', pos);
        if (end < 0)
            end = n;
        bool blank = true;
        // The run holds at least one character, because the one at `pos` is not "<"; a blank
        // result therefore means real white space. The loop stops at the first other character.
        for (qsizetype i = pos; i < end && blank; ++i)
            blank = IsXmlWhitespace(text[i]);
        return {blank ? XmlTokenKind::kWhitespace : XmlTokenKind::kText, pos, end, false};
    }
    // Each look at a further character is preceded by a length check like this one, so text cut
    // off within an opening gives an error token instead of a read past the end.
    if (pos + 1 >= n)
        return Unterminated(text, pos, result, u"tag");
    const QChar c1 = text[pos + 1];
    if (c1 == u'/') {
        return Delimited(text, pos, pos + 2, u">", XmlTokenKind::kEndTag, result, u"end_tag");
    }
    if (StartsStartTag(c1))
        return StartTag(text, pos, result);
    if (c1 == u'?') {
        return Delimited(text, pos, pos + 2, u"?>", XmlTokenKind::kProcessingInstruction, result,
                         u"processing_instruction");
    }
    if (c1 != u'!')
        return ErrorToken(text, pos, result, u"first_tag_syntax");
    if (pos + 2 >= n)
        return Unterminated(text, pos, result, u"tag");
    const QChar c2 = text[pos + 2];
    if (c2 == u'-') {
        if (pos + 3 >= n)
            return Unterminated(text, pos, result, u"tag");
        if (text[pos + 3] != u'-')
            return ErrorToken(text, pos, result, u"comment_tag_syntax");
        return Delimited(text, pos, pos + 4, u"-->", XmlTokenKind::kComment, result, u"comment");
    }
    if (c2 == u'[') {
        if (pos + 3 >= n)
            return Unterminated(text, pos, result, u"tag");
        // The "C" alone decides here. The search then starts right behind it, so the token covers
        // the rest of the opening as well as the content.
        if (text[pos + 3] != u'C')
            return ErrorToken(text, pos, result, u"cdata_section_syntax");
        return Delimited(text, pos, pos + 4, u"]]>", XmlTokenKind::kCDataSection, result,
                         u"cdata_section");
    }
    // The match is case-sensitive: "<!doctype html>" gives exclamation_tag_syntax and an error
    // token up to its ">".
    if (c2 == u'D')
        return DocumentType(text, pos, result);
    return ErrorToken(text, pos, result, u"exclamation_tag_syntax");
}

// Walks the attributes in order and returns the first whose name matches, so a later duplicate is
// ignored. The value comes back as written, with its character references unresolved.
QString XmlAttributeValue(QStringView tokenText, QStringView name) {
    // Skip "<", "<?" and the tag name or target.
    qsizetype i = 1;
    if (i < tokenText.size() && tokenText[i] == u'?')
        ++i;
    i += XmlNameAt(tokenText, i).size();
    const qsizetype n = tokenText.size();
    while (i < n) {
        while (i < n && (IsXmlWhitespace(tokenText[i]) || tokenText[i] == u'/'))
            ++i;
        const qsizetype nameStart = i;
        while (i < n && !IsXmlWhitespace(tokenText[i]) && tokenText[i] != u'=' &&
               tokenText[i] != u'>' && tokenText[i] != u'/' && tokenText[i] != u'?') {
            ++i;
        }
        const QStringView attr = tokenText.mid(nameStart, i - nameStart);
        // A stray "=", ">" or "?" yields an empty name; stepping over it keeps the loop moving.
        if (attr.isEmpty()) {
            ++i;
            continue;
        }
        while (i < n && IsXmlWhitespace(tokenText[i]))
            ++i;
        QString value;
        if (i < n && tokenText[i] == u'=') {
            ++i;
            while (i < n && IsXmlWhitespace(tokenText[i]))
                ++i;
            if (i < n && (tokenText[i] == u'"' || tokenText[i] == u'\'')) {
                const QChar quote = tokenText[i];
                qsizetype close = tokenText.indexOf(quote, i + 1);
                // Without a closing quote the value runs to the end of the token, and `i` becomes
                // n + 1, which ends the loop.
                if (close < 0)
                    close = n;
                value = tokenText.mid(i + 1, close - i - 1).toString();
                i = close + 1;
            } else {
                const qsizetype valueStart = i;
                // "/" does not stop an unquoted value, in line with how StartTag treats "/>" after
                // one.
                while (i < n && !IsXmlWhitespace(tokenText[i]) && tokenText[i] != u'>')
                    ++i;
                value = tokenText.mid(valueStart, i - valueStart).toString();
            }
        }
        if (attr.compare(name, Qt::CaseInsensitive) == 0) {
            // An attribute without a value gives an empty but non-null string, so callers can tell
            // it from an absent one.
            return value.isNull() ? QStringLiteral("") : value;
        }
    }
    return {};
}

namespace {

// The word after "charset" and "=" in a Content-Type value.
QString CharsetOf(const QString& content) {
    const qsizetype at = content.indexOf(u"charset", 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    // 7 is the length of "charset". In "text/html; charset=utf-8" the word is at 11, the "=" at
    // 18, and the result runs from 19 to the end: "utf-8".
    qsizetype i = at + 7;
    while (i < content.size() && IsXmlWhitespace(content[i]))
        ++i;
    if (i >= content.size() || content[i] != u'=')
        return {};
    ++i;
    while (i < content.size() && IsXmlWhitespace(content[i]))
        ++i;
    const qsizetype start = i;
    while (i < content.size() && !IsXmlWhitespace(content[i]) && content[i] != u';' &&
           content[i] != u'"' && content[i] != u'\'') {
        ++i;
    }
    return content.mid(start, i - start);
}

}  // namespace

// Tokenizes with a null result, so syntax errors met here are not recorded and the scan simply
// passes over them.
QString DeclaredXmlEncoding(QStringView text) {
    if (text.isEmpty())
        return {};
    const XmlToken first = NextXmlToken(text, 0, nullptr);
    if (first.kind == XmlTokenKind::kProcessingInstruction &&
        XmlNameAt(text, 2).compare(u"xml", Qt::CaseInsensitive) == 0) {
        // An XML declaration settles the matter: if it names no encoding, no meta tag is looked
        // for.
        return XmlAttributeValue(text.mid(first.start, first.end - first.start), u"encoding");
    }
    bool inHtml = false;
    for (qsizetype pos = 0; pos < text.size();) {
        const XmlToken tok = NextXmlToken(text, pos, nullptr);
        const QStringView tokText = text.mid(tok.start, tok.end - tok.start);
        if (tok.kind == XmlTokenKind::kStartTag) {
            const QStringView name = XmlNameAt(text, tok.start + 1);
            if (!inHtml) {
                // The first start tag must be "html". Any other root ends the search at once, so a
                // large XML document is not read through.
                if (name.compare(u"html", Qt::CaseInsensitive) != 0)
                    return {};
                inHtml = true;
            } else if (name.compare(u"meta", Qt::CaseInsensitive) == 0 &&
                       XmlAttributeValue(tokText, u"http-equiv")
                               .compare(u"Content-Type", Qt::CaseInsensitive) == 0) {
                // The first Content-Type meta tag is final, even when its content has no charset.
                return CharsetOf(XmlAttributeValue(tokText, u"content"));
            }
        } else if (tok.kind == XmlTokenKind::kEndTag && inHtml &&
                   XmlNameAt(text, tok.start + 2).compare(u"head", Qt::CaseInsensitive) == 0) {
            return {};
        }
        pos = tok.end;
    }
    return {};
}
