// The XML reader: encodings of files, the element table of damaged documents, character data
// and navigation.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "support/UiTest.h"
#include "uikit/XmlDoc.h"
#include "uikit/XmlEncodings.h"
#include "uikit/XmlEntities.h"

namespace {

// Splits each UTF-16 code unit into two bytes in the wanted order, so U+4E2D gives 4E 2D
// big-endian and 2D 4E little-endian. No byte order mark is added; the rows that need one put it
// in front themselves.
QByteArray Utf16(const QString& text, bool bigEndian) {
    QByteArray out;
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8);
        const char lo = char(c.unicode() & 0xFF);
        out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1}
                         : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return out;
}

// Walks down a "a/b/c" path of element names from the top; false when a step is missing.
bool GoTo(CXmlDoc& doc, const QString& path) {
    // The first name is searched at the level where the document stands, so IntoElem comes only
    // before the later ones. For "html/body" that is FindElem(html), IntoElem, FindElem(body),
    // which passes over head. On failure the document stays at the last step reached.
    bool first = true;
    for (const QString& step : path.split(u'/')) {
        if (!first && !doc.IntoElem())
            return false;
        if (!doc.FindElem(step))
            return false;
        first = false;
    }
    return true;
}

}  // namespace

// QtTest runs each private slot as a test of its own. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row and reads its columns with QFETCH.
class XmlDocTest : public QObject {
    Q_OBJECT

  private slots:
    // Each row holds the raw bytes of a file, the path to the element to read, its decoded data
    // and the document flags expected after loading. Only the rows with a byte order mark expect a
    // flag; an encoding found by declaration, meta tag or byte test leaves the flags at 0.
    void readsFileEncodings_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("flags");

        const QString mixed = QString::fromUtf8("\xC3\xA9\xE4\xB8\xAD\xE2\x82\xAC");  // é中€
        QTest::newRow("utf-8 with mark")
            << QByteArray("\xEF\xBB\xBF<a>\xC3\xA9\xE4\xB8\xAD\xE2\x82\xAC</a>") << "a" << mixed
            << int(CXmlDoc::kFlagUtf8File);
        QTest::newRow("utf-8 without mark or declaration")
            << QByteArray("<a>\xC3\xA9\xE4\xB8\xAD\xE2\x82\xAC</a>") << "a" << mixed << 0;
        QTest::newRow("utf-8 found by the byte test")
            << QByteArray("\r\n<a>\xC3\xA9\xE4\xB8\xAD\xE2\x82\xAC</a>") << "a" << mixed << 0;
        // E9 announces a three-byte UTF-8 sequence, but a space follows, so the text cannot be
        // UTF-8. Read as Windows-1252, E9 is é and 80 is the euro sign.
        QTest::newRow("failing the byte test reads as Windows-1252")
            << QByteArray("\r\n<a>caf\xE9 \x80</a>") << "a"
            << QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC") << 0;
        QTest::newRow("utf-16le with mark")
            << QByteArray("\xFF\xFE") + Utf16(u"<a>"_qs + mixed + u"</a>"_qs, false) << "a" << mixed
            << int(CXmlDoc::kFlagUtf16LEFile);
        QTest::newRow("utf-16be with mark")
            << QByteArray("\xFE\xFF") + Utf16(u"<a>"_qs + mixed + u"</a>"_qs, true) << "a" << mixed
            << int(CXmlDoc::kFlagUtf16BEFile);
        QTest::newRow("declared windows-1251")
            << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<a>\xCF\xF0\xE8</a>")
            << "a" << QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8") << 0;  // При
        QTest::newRow("declared code page 437, name in capitals")
            << QByteArray("<?xml version='1.0' encoding='IBM437'?><a>\x80\xE1</a>") << "a"
            << QString::fromUtf8("\xC3\x87\xC3\x9F") << 0;  // Çß
        // The second byte of the second character, 7B, is also the ASCII code of an opening brace.
        // The bytes must therefore be taken in pairs: 93 FA, then 96 7B.
        QTest::newRow("declared shift_jis")
            << QByteArray("<?xml version=\"1.0\" encoding=\"shift_jis\"?><a>\x93\xFA\x96\x7B</a>")
            << "a" << QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC") << 0;  // 日本
        // There is no XML declaration here, so the charset inside the meta element's content
        // attribute is the sole statement of the encoding.
        QTest::newRow("html meta charset")
            << QByteArray(
                   "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                   "charset=iso-8859-7\"/></head><body>\xE1\xE2</body></html>")
            << "html/body" << QString::fromUtf8("\xCE\xB1\xCE\xB2") << 0;  // αβ
        // The declaration itself is stored with one byte per character, so the 16-bit form it
        // names cannot be true; C3 A9 must come out as one é, not as half of a 16-bit pair.
        QTest::newRow("a declared 16-bit form on 8-bit bytes reads as utf-8")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xC3\xA9</a>") << "a"
            << QString::fromUtf8("\xC3\xA9") << 0;
        // The length is passed because QByteArray would otherwise stop at the NUL. It counts 3 for
        // the start tag, 3 for x, NUL and y, and 4 for the end tag.
        QTest::newRow("nul bytes are dropped") << QByteArray("<a>x\0y</a>", 10) << "a"
                                               << "xy" << 0;
    }
    void readsFileEncodings() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, path);
        QFETCH(QString, data);
        QFETCH(int, flags);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("doc.xml"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // Closing flushes the buffered bytes to disk; before that, Load could see an empty or
        // partial file.
        out.close();

        CXmlDoc doc;
        QVERIFY2(doc.Load(file), qPrintable(doc.GetResult()));
        QCOMPARE(doc.GetDocFlags(), flags);
        QVERIFY(GoTo(doc, path));
        QCOMPARE(doc.GetData(), data);
    }

    void missingFileFailsWithFileError() {
        CXmlDoc doc;
        // A failed load must leave both a trace and a usable object: the log starts with a
        // file_error entry carrying the system error number, and the document then holds no
        // element to find.
        QVERIFY(!doc.Load(QStringLiteral("/nonexistent/brisklyn/none.xml")));
        QVERIFY(doc.GetResult().startsWith(u"<file_error msg="_qs));
        QVERIFY(doc.GetResult().contains(u"n=\"2\""_qs));  // ENOENT
        QVERIFY(!doc.FindElem());
    }

    void emptyFileReadsAsEmptyText() {
        QString text = QStringLiteral("stale");
        // The stale text proves that empty input overwrites the output instead of leaving it
        // alone. The two null pointers show that the last two arguments may be left out.
        QVERIFY(CXmlDoc::ReadTextBytes(QByteArray(), text, nullptr, nullptr));
        QVERIFY(text.isEmpty());
        CXmlDoc doc;
        // False here comes without a log entry, so a caller cannot take an empty result log as
        // proof of success.
        QVERIFY(!doc.LoadBytes(QByteArray()));
        QVERIFY(doc.GetResult().isEmpty());
    }

    // The verdicts are 1 for valid UTF-8, 0 for bytes that cannot be UTF-8, and 2 for a text that
    // is valid until its end cuts a sequence short. In "ok" E2 82, E2 calls for two more bytes and
    // just one is there.
    void utf8ByteTest_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("verdict");
        QTest::newRow("ascii") << QByteArray("plain") << 1;
        QTest::newRow("two, three and four bytes")
            << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") << 1;
        QTest::newRow("lead byte with all three bits") << QByteArray("\xF8\x80\x80\x80\x80") << 0;
        QTest::newRow("ascii inside a sequence") << QByteArray("\xE2\x82x") << 0;
        QTest::newRow("cut off by the end") << QByteArray("ok\xE2\x82") << 2;
        QTest::newRow("latin-1 text") << QByteArray("caf\xE9!") << 0;
    }
    void utf8ByteTest() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, verdict);
        QCOMPARE(TestUtf8(bytes), verdict);
    }

    void encodingNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("codePage");
        QTest::newRow("utf-8") << "UTF-8" << 65001;
        QTest::newRow("alias of utf-8") << "unicode-1-1-utf-8" << 65001;
        QTest::newRow("ucs-2") << "ucs-2" << 1200;
        QTest::newRow("x-ansi") << "X-ANSI" << 1252;
        QTest::newRow("ascii") << "ansi_x3.4-1968" << 20127;
        QTest::newRow("cp437") << "cp437" << 437;
        // The exact spelling in capitals yields the marker constant, while the small-letter name
        // two lines on yields an ordinary code page number. Folding the case before this
        // comparison would break one of the two rows.
        QTest::newRow("utf-32 marker, case-sensitive") << "UTF-32LE" << int(kCodePageUtf32Marker);
        QTest::newRow("utf-32 in small letters is the table's") << "utf-32be" << 12001;
        QTest::newRow("unknown falls back to ansi") << "klingon" << 1252;
        QTest::newRow("empty") << "" << 1252;
    }
    void encodingNames() {
        QFETCH(QString, name);
        QFETCH(int, codePage);
        QCOMPARE(CodePageFromEncodingName(name), codePage);
    }

    // Offsets count characters from the start of the document. An empty entry means that the log
    // is not checked, just the verdict.
    void parsesDamagedDocuments_data() {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("wellFormed");
        QTest::addColumn<QString>("entry");
        // In the unclosed row below, b starts at 3, after the three characters of the first tag,
        // and offset2 is 7, where the end tag of a reveals that b is still open. When the text
        // itself runs out, offset2 is the text length, 6 for two start tags.
        QTest::newRow("sound") << "<a><b>t</b><c/></a>" << true << "";
        QTest::newRow("start tag never closed")
            << "<a><b>t</a>" << false
            << "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"7\"/>";
        QTest::newRow("unended at the end of the text")
            << "<a><b>" << false << "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"6\"/>";
        QTest::newRow("two empty top-level elements")
            << "<a/><b/>" << false << "<root_has_sibling/>";
        QTest::newRow("lone end tag")
            << "<a></b></a>" << false << "<lone_end_tag tagname=\"b\" offset=\"3\"/>";
        QTest::newRow("no root") << "just text" << false << "<no_root_element/>";
        QTest::newRow("first tag syntax")
            << "<a>< b</a>" << false << "<first_tag_syntax offset=\"3\"/>";
        QTest::newRow("comment syntax")
            << "<a><!-x></a>" << false << "<comment_tag_syntax offset=\"3\"/>";
        QTest::newRow("unterminated comment")
            << "<a><!-- x" << false << "<unterminated_tag_syntax type=\"comment\" offset=\"3\"/>";
        // The subset holds markup with its own closing brackets, so the doctype must not end at
        // the first one; otherwise the rest of the subset would be taken for document text.
        QTest::newRow("prolog, doctype with subset, comments and instructions")
            << "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"v\"><!-- c -->]><!-- k --><r><?p?>"
               "</r>"
            << true << "";
        QTest::newRow("end tag names compared exactly") << "<a></A>" << false << "lone_end_tag";
    }
    void parsesDamagedDocuments() {
        QFETCH(QString, xml);
        QFETCH(bool, wellFormed);
        QFETCH(QString, entry);
        CXmlDoc doc;
        QCOMPARE(doc.SetDoc(xml), wellFormed);
        // The entry is searched for inside the log, so other entries may stand beside it. With two
        // unended elements, for example, just the outer one is named in the table.
        if (!entry.isEmpty())
            QVERIFY2(doc.GetResult().contains(entry), qPrintable(doc.GetResult()));
    }

    void unendedElementHandsItsChildrenToItsParent() {
        // When the end tag of a arrives, b is still open. It is closed at that point and its
        // children c and d move up, so a ends up with the three children b, c, d in document
        // order.
        CXmlDoc doc(QStringLiteral("<a><b><c>1</c><d>2</d></a>"));
        QVERIFY(!doc.IsWellFormed());
        QVERIFY(doc.FindElem(u"a") && doc.IntoElem());
        QStringList names;
        while (doc.FindElem())
            names << doc.GetTagName();
        QCOMPARE(names, QStringList({"b", "c", "d"}));
        // Searching again at the end must fail again, not wrap round to the first child; the
        // position stays on d, which the next step relies on.
        QVERIFY(doc.FindElem() == false);
        QVERIFY(doc.OutOfElem() && doc.IntoElem());  // back on the last child met
        QCOMPARE(doc.GetTagName(), u"d"_qs);
        QCOMPARE(doc.GetData(), u"2"_qs);
    }

    void slashAfterUnquotedValueKeepsElementOpen() {
        // An unquoted value runs on through the slash, so href is "x/" and a stays open until its
        // own end tag. After a quoted value or directly after the name, the slash does close the
        // element, as for b and e.
        CXmlDoc doc(QStringLiteral("<r><a href=x/>in a</a><b c=\"1\"/><e/>after</r>"));
        QVERIFY(doc.IsWellFormed());
        QVERIFY(GoTo(doc, QStringLiteral("r/a")));
        QCOMPARE(doc.GetData(), u"in a"_qs);
        QVERIFY(doc.FindElem(u"b"));
        QCOMPARE(doc.GetData(), QString());  // closed by "/>" after a quote
        QVERIFY(doc.FindElem(u"e"));
    }

    // GetData is compared with the whole decoded text of a. A reference that cannot be resolved is
    // kept letter for letter, so no input is lost.
    void characterData_data() {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("data");
        // Hexadecimal 41 is 65, the letter A, and decimal 66 is B.
        QTest::newRow("references") << "<a>A &amp; B &#x41;&#66;</a>"
                                    << "A & B AB";
        QTest::newRow("cdata kept raw") << "<a>x<![CDATA[<b>&amp;</b>]]>z</a>"
                                        << "x<b>&amp;</b>z";
        QTest::newRow("unknown name stays") << "<a>&bogus;</a>"
                                            << "&bogus;";
        QTest::newRow("names ignore case")
            << "<a>&AMP;&Copy;</a>" << QString::fromUtf8("&\xC2\xA9");
        // Delta and delta name different letters, so a spelling that matches neither exactly has
        // no single answer and stays as written.
        QTest::newRow("two-case names only as spelt")
            << "<a>&Delta;&delta;&DELTA;</a>" << QString::fromUtf8("\xCE\x94\xCE\xB4&DELTA;");
        QTest::newRow("apos and euro")
            << "<a>&apos;&euro;</a>" << QString::fromUtf8("'\xE2\x82\xAC");
        // Zero, a number just past the last code point 10FFFF, and a reference without digits are
        // all left unresolved.
        QTest::newRow("outside the code point range") << "<a>&#0;&#x110000;&#x;</a>"
                                                      << "&#0;&#x110000;&#x;";
        // 128512 is 1F600 in hexadecimal, too large for one QChar, so the result must be a
        // surrogate pair.
        QTest::newRow("beyond the basic plane")
            << "<a>&#128512;</a>" << QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("no semicolon in reach") << "<a>&amp &verylongname;</a>"
                                               << "&amp &verylongname;";
        QTest::newRow("comments and instructions left out") << "<a>a<!--c-->b<?p?> c</a>"
                                                            << "ab c";
        QTest::newRow("white space alone is data") << "<a> </a>"
                                                   << " ";
        // As soon as an element has a child element, its data is empty, even though text stands on
        // both sides of the child.
        QTest::newRow("with a child element") << "<a>t<b/>u</a>"
                                              << "";
        QTest::newRow("empty element") << "<a/>"
                                       << "";
    }
    void characterData() {
        QFETCH(QString, xml);
        QFETCH(QString, data);
        CXmlDoc doc(xml);
        QVERIFY(doc.FindElem(u"a"));
        QCOMPARE(doc.GetData(), data);
    }

    void findElemSkipsNodesAndRemembersPosition() {
        CXmlDoc doc(QStringLiteral("<r>text<?p?><!--c--><x/>more<y>1</y><x/></r>"));
        QVERIFY(doc.FindElem());
        QCOMPARE(doc.GetTagName(), u"r"_qs);
        QVERIFY(doc.IntoElem());
        // Without a name, FindElem moves to the next element and passes over the text, the
        // instruction and the comment in front of x.
        QVERIFY(doc.FindElem());
        QCOMPARE(doc.GetTagName(), u"x"_qs);
        QVERIFY(doc.FindElem(u"x"));  // the second x, after y
        QVERIFY(!doc.FindElem());
        QCOMPARE(doc.GetTagName(), u"x"_qs);  // unchanged after a failed move
        // The argument is a plain element name, so a leading slash does not start a search from
        // the top.
        QVERIFY(!doc.FindElem(u"/r"));
        QVERIFY(!doc.FindElem(u"Y"));
        QVERIFY(doc.OutOfElem());
        QCOMPARE(doc.GetTagName(), u"r"_qs);
        QVERIFY(doc.IntoElem());  // back to the remembered child
        QCOMPARE(doc.GetTagName(), u"x"_qs);
        QVERIFY(!doc.FindElem());

        doc.SetDocFlags(CXmlDoc::kFlagIgnoreCase);
        // Parsing again puts the position back above r. Without that, the search for R would start
        // among the children of r, where the earlier steps left it.
        doc.Parse();
        QVERIFY(doc.FindElem(u"R") && doc.IntoElem() && doc.FindElem(u"Y"));
        QCOMPARE(doc.GetData(), u"1"_qs);
    }

    void resultLogStopsGrowing() {
        QString xml = QStringLiteral("<r>");
        // One entry per lone end tag, at 38 characters or more, would make a log of over 19000
        // characters. The log must stay under 1100, while parsing still goes on to the end and r
        // can be found.
        for (int i = 0; i < 500; ++i)
            xml += QStringLiteral("</x>");
        xml += QStringLiteral("</r>");
        CXmlDoc doc(xml);
        QVERIFY(!doc.IsWellFormed());
        QVERIFY(doc.GetResult().size() < 1100);
        QVERIFY(doc.FindElem(u"r"));
    }

    void addResultEscapesAndUpdates() {
        QString log;
        // The encoding and length flags choose the attribute names: the string goes into encoding
        // instead of tagname, and the number into length instead of offset.
        CXmlDoc::AddResult(log, u"read", u"a\"<&>'",
                           CXmlDoc::kResultEncoding | CXmlDoc::kResultLength, 3);
        CXmlDoc::AddResult(log, u"reader", {}, 0, 7, 9);
        // The update flag replaces the earlier entry where it stands. It must match the whole
        // name: "read" is also the beginning of "reader", whose entry has to stay untouched.
        CXmlDoc::AddResult(
            log, u"read", u"UTF-8",
            CXmlDoc::kResultEncoding | CXmlDoc::kResultLength | CXmlDoc::kResultUpdate, 4);
        QCOMPARE(log,
                 u"<read encoding=\"UTF-8\" length=\"4\"/><reader offset=\"7\" offset2=\"9\"/>"_qs);
        QString other;
        // With no number passed, the entry gets no offset attribute; all five special characters
        // are escaped so that the log remains readable XML.
        CXmlDoc::AddResult(other, u"x", u"a\"<&>'", 0);
        QCOMPARE(other, u"<x tagname=\"a&quot;&lt;&amp;&gt;&apos;\"/>"_qs);
    }

    void deepNestingIsNoProblem() {
        // Unended elements nested deeply are closed without walking their subtrees again.
        QString xml;
        for (int i = 0; i < 50000; ++i)
            xml += QStringLiteral("<a>");
        CXmlDoc doc(xml);
        QVERIFY(!doc.IsWellFormed());
        int count = 0;
        // Every unended element hands its children to its parent and the outermost to the top, so
        // all of them end as siblings there. FindElem alone reaches each one, with no IntoElem.
        while (doc.FindElem())
            ++count;
        QCOMPARE(count, 50000);
    }
};

// The class is defined in a .cpp file, so the output of moc for it has to be included here, after
// the class.
BRISKLYN_UI_TEST(XmlDocTest);
#include "XmlDocTest.moc"
