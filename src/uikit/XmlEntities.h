#pragma once
// Character references in XML and HTML text. Thread safety: pure functions.
#include <QString>
#include <QStringView>

// The text with its references resolved. At each "&" up to nine characters before a ";" are
// taken as the reference: "#" and decimal digits, "#x" and hexadecimal digits, or one of the
// HTML 4 character entity names or "apos". Names match without regard to ASCII case, except
// the names HTML 4 spells in two cases ("Delta" and "delta"), which match only as spelt.
// A reference that is not complete, names nothing, or gives no code point in 1 to 0x10FFFF
// stays as written. Code points above 0xFFFF become surrogate pairs.
QString DecodeXmlEntities(QStringView text);

// The code point of an entity name under the rule above, or 0 when it names none.
char32_t LookUpEntityName(QStringView name);
