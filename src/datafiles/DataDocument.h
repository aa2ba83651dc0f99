#pragma once
// CDataDocument: an XML tree with a cursor on one element, stored as an encrypted data file.
// Every data file of the program and the interface-string file use it.
// Thread safety: one thread at a time per document; documents are never shared. LoadFile and
// SaveFile hold the data-file lock of their path while they touch the file.
//
// The printed form (GetXml, and the plain text of a saved file):
//   <?xml version="1.0" encoding="utf-8" ?>CR LF       (a loaded tree keeps its own declaration)
//   each element on its own line, four spaces of indentation per level (at most 50 levels);
//   an element with neither text nor children: "<tag />" CR LF;
//   with text only: "<tag>" text "</tag>" CR LF, the closing tag indented like the opening one
//     when the text ends with a line feed;
//   with children: "<tag>" CR LF, the children, the indented "</tag>" CR LF;
//   in text  < > " ' &  are written  &lt; &gt; &quot; &apos; &amp;  and what XML 1.0 has no
//     character for a byte at a time as a character reference "&#xF7NN;" (U+F700 plus the
//     byte, two upper-case hex digits): the control characters (below U+0020 but tab, LF, CR),
//     each byte of the non-characters U+FFFE and U+FFFF, each byte that is not part of valid
//     UTF-8; NUL alone as the visible text "\x00". So any text a record holds prints as a file
//     that every XML 1.0 reader reads back, and ours gives back every byte but NUL (a path of
//     any bytes stays that path). Earlier builds wrote those bytes as visible "\xNN" (and
//     "\uFFFE", "\uFFFF") text, which reads back as that text, as it always did.
// Reading trims space, tab, CR and LF at both ends of each element's text and turns those five
// escapes and the references "&#xF7NN;" back (other numeric character references stay as they
// stand). Attributes are not used.
// DataFileCipher.h gives the encryption of the printed text.
//
// All results are 0 on success and -1 on failure unless a function says otherwise. Tags are
// compared exactly unless a function says otherwise.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CDataNode;

class CDataDocument {
  public:
    // An empty tree whose root is "unnamed", no cursor, declared encoding "Unicode".
    CDataDocument();
    ~CDataDocument();
    CDataDocument(const CDataDocument&) = delete;
    CDataDocument& operator=(const CDataDocument&) = delete;

    // Reads the whole file and decodes it (decrypting when `password` is not empty). On
    // success the file's tree replaces this one and the cursor is on the root; then, when
    // `expectedRoot` is not empty, it becomes the stored root tag and the result is
    // GoRoot(true) (so a root of another name gives -1 with the tree loaded); otherwise the
    // file's root tag is stored. A file that cannot be read, decrypted or parsed gives -1 and
    // leaves the document as it was.
    int LoadFile(const std::string& path, const std::string& password,
                 const std::string& expectedRoot);
    // The same from bytes already in memory (nothing is written anywhere).
    int LoadBytes(std::string_view bytes, const std::string& password,
                  const std::string& expectedRoot);

    // Prints, encodes and (with a password) encrypts the tree and replaces the file atomically
    // (a temporary file beside it, flushed, renamed; mode 0600). 0 when the file was written;
    // -1 when it was not (the old file is then unchanged). Tree and cursor do not change.
    int SaveFile(const std::string& path, const std::string& password) const;
    // The bytes SaveFile would write. 0, or -1 when encryption fails.
    int EncodeBytes(const std::string& password, std::string& bytes) const;

    // Empties the tree, names the new root, stores the tag; cursor on the root. 0, or -1 for a
    // tag that cannot name an element.
    int NewDocument(const std::string& rootTag);
    // Empties the tree (one root "unnamed", no declaration) and drops the cursor; the stored
    // root tag stays. Always 0.
    int Clear();

    // Cursor on the root. With `check`, the root's tag must equal the stored root tag ignoring
    // ASCII case, else -1 (the cursor still moves to the root); without it the root's tag
    // becomes the stored root tag.
    int GoRoot(bool check);
    // Down one child per "/"-separated step, each to the first child whose tag equals the step.
    // -1 at the first missing step, the cursor then on the deepest element reached.
    int GoPath(std::string_view path);
    // As GoPath, but a missing step is appended as a new empty child and entered. -1 only
    // without a cursor or for a step that cannot name an element.
    int GoPathCreate(std::string_view path);
    // Cursor on the child at `position` (from 0, over all children); -1, cursor unchanged,
    // when there is none.
    int GoChild(int position);
    // Cursor on the parent; -1, cursor unchanged, at the root.
    int GoParent();
    // Appends an empty child as the cursor's last child and enters it.
    int EnterNewChild(const std::string& tag);
    // Appends a child with the text as the cursor's last child; the cursor stays.
    int NewChild(const std::string& tag, const std::string& text);
    // Sets the text of the cursor's first child with the tag (0); when there is none, appends
    // it as NewChild does and returns -1.
    int UpdateChildContent(const std::string& tag, const std::string& text);
    // Text of the cursor's first child with the tag; "" when there is none.
    std::string GetChildContent(const std::string& tag) const;
    // Empties `out`, then fills it with the text of the cursor's first child with the tag;
    // -1 when there is none.
    int ReadChildContent(const std::string& tag, std::string& out) const;
    // Renames the cursor's element.
    int SetTag(const std::string& tag);
    // Takes the cursor's element and its subtree out of the tree, then returns GoRoot(true).
    // The root itself is never removed: with the cursor on the root nothing changes and the
    // result is -1.
    int RemoveCurrent();
    // The printed text of the whole tree. Always 0.
    int GetXml(std::string& out) const;
    // Appends the cursor's element as the whole tree prints it at `depth` levels below the
    // root (a stream that edits one element of a large file prints it so). -1 without a
    // cursor.
    int AppendElementXml(std::string& out, int depth) const;

    // The cursor's tag and number of children ("" and 0 without a cursor).
    std::string CurrentTag() const;
    int ChildCount() const;
    // The stored root tag.
    const std::string& RootTag() const { return rootTag_; }

  private:
    using Declaration = std::vector<std::pair<std::string, std::string>>;

    // LoadBytes after the decryption: the printed text, taken over.
    int LoadPlain(std::string plain, const std::string& expectedRoot);

    std::unique_ptr<CDataNode> root_;
    CDataNode* cursor_ = nullptr;  // an element of root_'s tree, or none
    Declaration declaration_;      // empty: print the standard one
    std::string rootTag_;
};

// The printer's lines, for a stream that prints elements of a large file without their tree
// (the tree prints every element with these): a leaf `depth` levels below the root, its text
// escaped ("<tag />" when it has none); the opening and the closing line of an element with
// children.
void AppendPrintedLeaf(std::string& out, std::string_view tag, std::string_view text, int depth);
void AppendPrintedOpen(std::string& out, std::string_view tag, int depth);
void AppendPrintedClose(std::string& out, std::string_view tag, int depth);

// Whether `raw`, the text between an element's tags in a file, is exactly what the printer
// writes for the text the reader takes from it: not empty, nothing that reading trims at
// either end, and every character escaped as the printer escapes it. A file whose element
// texts all are (and whose lines are laid out as printed) is saved again byte for byte.
bool IsPrintedText(std::string_view raw);

// The text the reader takes from `raw`, the text between a leaf's tags in a file, where `raw` is
// what the printer writes for that text, with any of the blanks that reading trims at either
// end: true with `text` set. False for anything else (the tree's reader may still read it).
bool ReadPrintedText(std::string_view raw, std::string& text);

// Results of LoadDataFileForUpdate.
enum class DataFileLoad : int {
    kLoaded = 0,
    kMissing = 1,      // no file at the path: the caller may start a new one
    kUnreadable = -1,  // a file is there but cannot be read, decrypted or parsed, or has
                       // another root: it must be left as it is
};

// Loads a data file that is to be changed and saved again (LoadFile with `rootTag`), telling
// a file that is not there from one that is there but cannot be read. A writer that would
// start a new file when the old one cannot be loaded starts it only for kMissing; for
// kUnreadable it reports a failure and writes nothing, so a file that cannot be read
// (damaged, or encrypted with another password) is never replaced by a new, shorter one.
DataFileLoad LoadDataFileForUpdate(CDataDocument& doc, const std::string& path,
                                   const std::string& password, const std::string& rootTag);

// The value of `key` under `Count` of the file's root, read with the data-file password and
// the document's decimal rule: 0 when the file cannot be loaded with `rootTag` as its root,
// -1 when the root has no `Count`, 0 when `Count` lacks the key.
int ReadCountValue(const std::string& rootTag, const std::string& key, const std::string& path);

// ReadCountValue on a document that is already loaded: from its root, the value of `key`
// under `Count` (-1 without `Count`, 0 without the key). The cursor ends on the root.
int ReadLoadedCountValue(CDataDocument& doc, const std::string& key);

// Makes `doc` a new counted data file: the root `rootTag` whose first child "Count" holds
// "Total" 0. The cursor ends on the root.
void StartCountedDocument(CDataDocument& doc, const std::string& rootTag);

// Why a data file that its loader refused cannot be used, for a message: "cannot read PATH:
// REASON" when the file cannot be opened or read (REASON the system's, "No such file or
// directory" and the like), the sentence that refuses a file another user could have written
// (DataFileReadRefusal), else "cannot decrypt PATH: wrong data-file password or damaged file".
std::string DataFileLoadProblem(const std::string& path);

// The name of a task's folder under the data folder's History and Logs folders: the Base64
// text (A-Z a-z 0-9 + /, "=" padding, no line breaks) of the UTF-16LE bytes of
// id + "Dravik-Task" + id, with the id in decimal. A "/" in it is one more folder level.
std::string MakeTaskFolderName(int taskId);
