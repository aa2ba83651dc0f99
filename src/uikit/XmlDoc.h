#pragma once
// CXmlDoc: our own XML reader. It keeps the whole document as one UTF-16 text, builds a table
// of elements (offsets into that text, no copies) by parsing, and navigates by a current
// position. It reads the interface-string file; it tolerates damage (unended elements are
// closed, lone end tags skipped) so that navigation still works on what could be built.
// Thread safety: one thread at a time.
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <deque>

class CXmlDoc {
  public:
    // Kinds of the node at the current position.
    enum NodeType {
        kNodeNone = 0,
        kNodeElement = 1,
        kNodeText = 2,
        kNodeWhitespace = 4,
        kNodeCDataSection = 8,
        kNodeProcessingInstruction = 16,
        kNodeComment = 32,
        kNodeDocumentType = 64,
    };
    // Document flags. The three byte-order-mark flags are set by loading a file.
    enum DocFlags {
        kFlagUtf16LEFile = 0x01,
        kFlagUtf8File = 0x04,
        kFlagIgnoreCase = 0x08,  // compare element names without regard to ASCII case
        kFlagReadFile = 0x10,
        kFlagWriteFile = 0x20,
        kFlagAppendFile = 0x40,
        kFlagUtf16BEFile = 0x80,
    };
    // Flags of AddResult: which attribute names the value and the number get.
    enum ResultFlags {
        kResultCount = 0x01,
        kResultType = 0x02,
        kResultN = 0x04,
        kResultEncoding = 0x08,
        kResultLength = 0x10,
        kResultUpdate = 0x20,  // replace the first entry of that name instead of adding one
        kResultMsg = 0x40,
    };

    CXmlDoc();
    // A document parsed from the text.
    explicit CXmlDoc(const QString& text);

    // Reads the file (ReadTextFile) and parses it. True when the file was read and the
    // document is well-formed; a document that is not well-formed still has its element table.
    // False without reading in file-read or file-write mode.
    bool Load(const QString& path);
    // The same on the bytes of a file already in memory.
    bool LoadBytes(const QByteArray& bytes);

    // Reads a whole text file into UTF-16: byte-order marks, then a declared encoding
    // (an XML declaration or an HTML meta tag), then the UTF-8 byte test, else Windows-1252.
    // NUL units are dropped. Entries are appended to *result (may be null); *flags (may be
    // null) gets the byte-order-mark flags. False with a "file_error" entry when the file
    // cannot be read; an empty file gives an empty text and true.
    static bool ReadTextFile(const QString& path, QString& text, QString* result, int* flags);
    static bool ReadTextBytes(const QByteArray& bytes, QString& text, QString* result, int* flags);

    // Replaces the text (none: empty), clears the result log and parses. Same result as Parse;
    // false without parsing in file modes.
    bool SetDoc(const QString& text);
    bool SetDoc();

    // Builds the element table and puts the position before the root. True when the document
    // is well-formed: nothing was marked, it has a root and the root has no sibling.
    bool Parse();

    // Moves to the next sibling element with that name (any element for an empty name); when
    // there is no current element, to the first such child of the parent. False, with the
    // position unchanged, when there is none.
    bool FindElem(QStringView name = {});
    // The current element becomes the parent (the position is before its first child).
    bool IntoElem();
    // Back to the parent level, the parent becoming the current element.
    bool OutOfElem();

    // Name of the current element; empty without one.
    QString GetTagName() const;
    // Character data of the current element with references resolved: empty for an element
    // that has child elements or no end tag; text pieces and CDATA contents joined, while
    // white-space-only text, comments and processing instructions are left out.
    QString GetData() const;

    // Appends one entry (an empty XML element named `entry`) to a result log. The value goes
    // into the attribute that the flags name ("type", "encoding", "msg", else "tagname"; none
    // when null); the number into "n", "count", "length" or, when not -1, "offset"; a second
    // number other than -1 into "offset2". Nothing is added once the log is over 999 characters.
    static void AddResult(QString& result, QStringView entry, QStringView value, int flags,
                          qint64 number = -1, qint64 number2 = -1);

    const QString& GetResult() const { return result_; }
    const QString& GetDoc() const { return text_; }
    int GetDocFlags() const { return docFlags_; }
    void SetDocFlags(int flags) { docFlags_ = flags; }
    bool IsWellFormed() const;

  private:
    struct ElemRecord {
        qsizetype start = 0;   // offset of "<"
        qsizetype length = 0;  // through the end tag; the start tag alone when there is none
        qsizetype startTagLength = 0;
        qsizetype endTagLength = 0;  // 0 when there is no end tag
        unsigned flags = 0;
        int parent = 0;  // 0: top level (record 0 is the document)
        int firstChild = 0;
        int nextSibling = 0;
        int prevSibling = 0;  // a first child holds its last sibling here
    };
    enum RecordFlags : unsigned {
        kRecFirstChild = 0x80000,
        kRecUnended = 0x100000,
        kRecSyntaxError = 0x200000,
        kRecIllFormed = 0x800000,  // on record 0: the document is not well-formed
    };

    void ResetPosition();
    int NewRecord();
    void LinkLastChild(int parent, int child);
    void CloseUnended(int element, qsizetype closedAt);
    QStringView TagNameAt(qsizetype start) const;
    bool NameMatches(QStringView found, QStringView wanted) const;

    QString text_;
    QString result_;
    int parent_ = 0;
    int current_ = 0;
    int child_ = 0;
    int nodeType_ = kNodeNone;
    int docFlags_ = 0;
    // A deque grows without moving the records it already holds.
    std::deque<ElemRecord> records_;
};
