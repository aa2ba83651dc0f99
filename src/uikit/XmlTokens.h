#pragma once
// The tokenizer under CXmlDoc: one token of markup or text at a time, by offsets into the text.
// Thread safety: pure functions.
#include <QString>
#include <QStringView>

enum class XmlTokenKind {
    kText,
    kWhitespace,
    kStartTag,
    kEndTag,
    kProcessingInstruction,
    kComment,
    kCDataSection,
    kDocumentType,
    kError,  // a syntax error; the token ends at the next ">"
};

struct XmlToken {
    XmlTokenKind kind = XmlTokenKind::kText;
    qsizetype start = 0;
    qsizetype end = 0;   // one past the token's last character
    bool empty = false;  // a start tag that closes itself ("/>")
};

// The token at `pos` (pos < text.size()). Syntax errors and unterminated tokens append an
// entry to *result when it is not null.
XmlToken NextXmlToken(QStringView text, qsizetype pos, QString* result);

// The name of a start or end tag, a processing instruction's target or a document type's
// name: from `pos` up to white space or one of < > = \ / ? ! ' ; and the double quote.
QStringView XmlNameAt(QStringView text, qsizetype pos);

// The value of an attribute of a tag or processing instruction token (name compared without
// regard to ASCII case); a null string when the token has no such attribute.
QString XmlAttributeValue(QStringView tokenText, QStringView name);

// The encoding a document declares near its start: the "encoding" of an XML declaration at
// offset 0, else the charset of an HTML meta http-equiv Content-Type tag; empty when none.
QString DeclaredXmlEncoding(QStringView text);

bool IsXmlWhitespace(QChar c);
