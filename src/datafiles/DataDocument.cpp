/*
 * Keeps a data file as a tree of nodes in memory, with a cursor that the navigation and editing
 * calls share. Loading reads the bytes under the file's lock, decrypts them, repairs the text,
 * lets pugixml parse it and copies the result into the tree; saving prints the tree, encrypts it
 * and replaces the file atomically. An edit acts at the cursor, so a caller first moves there, and
 * after a failed step has to go back to the root before it relies on a position. The printing
 * helpers are shared with code that writes the same form without a tree, and the printed-text
 * checks at the end tell whether raw text has exactly that form.
 */
#include "datafiles/DataDocument.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <pugixml.hpp>

#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFileLock.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFileRead.h"
#include "datafiles/DataValues.h"
#include "platform/AsciiCase.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/HexDigits.h"
#include "platform/OwnedPath.h"
#include "platform/Utf8.h"

// A node owns its children, and its text is printed only while it has none: PrintElement writes
// just the child elements for any other node.
struct CDataNode {
    std::string tag;
    std::string text;
    std::vector<std::unique_ptr<CDataNode>> children;
    // Not owning; null only for the root, which is how DepthOf and GoParent know where to stop.
    CDataNode* parent = nullptr;
};

namespace {

constexpr const char* kUnnamedRoot = "unnamed";
// At four spaces a level, the indent stops growing at 200 spaces: depth 60 is printed with the
// same indent as depth 50.
constexpr int kMaxIndentLevels = 50;
// Deeper trees are refused: they come only from damaged or foreign files, and every walk of
// the tree recurses once per level.
constexpr int kMaxDepth = 1000;

// Every byte from 0x80 up passes, so UTF-8 names are accepted without decoding, and so are the
// three bytes of kDigitTagMark.
bool IsNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// A tag that prints as an element name the reader takes back. Besides XML names this allows a
// leading digit: the task element has the key "32MonthlyDayOfMonth".
bool IsValidTag(std::string_view tag) {
    // An empty tag is refused here, which also stops GoPathCreate at an empty step such as the
    // middle of "A//B".
    if (tag.empty())
        return false;
    const auto first = static_cast<unsigned char>(tag[0]);
    if (!IsNameStart(first) && !IsDigit(first))
        return false;
    for (const char c : tag) {
        if (!IsNameChar(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// XML names cannot begin with a digit, so such tags get this private-use character in front
// while pugixml parses, and lose it again when the tree is copied.
constexpr std::string_view kDigitTagMark = "\xEE\x80\x80";  // U+E000

// "<32Day>" becomes "<", the mark, "32Day>", and "</32Day>" gets the mark after the slash, so that
// the opening and closing names still match for the parser.
std::string MarkDigitTags(std::string_view xml) {
    std::string out;
    out.reserve(xml.size());
    size_t i = 0;
    while (i < xml.size()) {
        if (xml[i] != '<') {
            out += xml[i++];
            continue;
        }
        // Comments and CDATA sections are copied untouched.
        bool skipped = false;
        // A "<3" inside a comment or CDATA section is data; a mark put there would stay in the
        // text, since only tag names lose it again.
        for (const auto& [open, close] :
             {std::pair<std::string_view, std::string_view>{"<!--", "-->"}, {"<![CDATA[", "]]>"}}) {
            if (xml.substr(i, open.size()) == open) {
                const size_t end = xml.find(close, i + open.size());
                // An unclosed section is copied through to the end of the text and left for the
                // parser to judge.
                const size_t stop = end == std::string_view::npos ? xml.size() : end + close.size();
                out.append(xml.substr(i, stop - i));
                i = stop;
                skipped = true;
                break;
            }
        }
        if (skipped)
            continue;
        out += xml[i++];
        if (i < xml.size() && xml[i] == '/')
            out += xml[i++];
        if (i < xml.size() && IsDigit(static_cast<unsigned char>(xml[i])))
            out += kDigitTagMark;
    }
    return out;
}

std::string UnmarkTag(std::string_view name) {
    if (name.substr(0, kDigitTagMark.size()) == kDigitTagMark)
        name.remove_prefix(kDigitTagMark.size());
    return std::string(name);
}

// The root has depth 0. The creating calls refuse a cursor at depth 1000, so the deepest node they
// make is at 1000, the same limit that CopyTree accepts when loading.
int DepthOf(const CDataNode* node) {
    int depth = 0;
    for (; node->parent != nullptr; node = node->parent)
        ++depth;
    return depth;
}

// Compares case-sensitively and gives the first match, so later children with the same tag can be
// reached only by position, through GoChild.
CDataNode* FindChild(const CDataNode* node, std::string_view tag) {
    for (const auto& child : node->children) {
        if (child->tag == tag)
            return child.get();
    }
    return nullptr;
}

// Does not check the tag: the editing calls do so first, and CopyTree passes an empty one that it
// fills in later. Each node is allocated on its own, so the returned pointer and the cursor stay
// valid when the parent's vector grows.
CDataNode* AppendChild(CDataNode* parent, std::string tag, std::string text) {
    auto child = std::make_unique<CDataNode>();
    child->tag = std::move(tag);
    child->text = std::move(text);
    child->parent = parent;
    parent->children.push_back(std::move(child));
    return parent->children.back().get();
}

std::unique_ptr<CDataNode> MakeRoot(std::string tag) {
    auto root = std::make_unique<CDataNode>();
    root->tag = std::move(tag);
    return root;
}

// What XML 1.0 has no character for (the controls below U+0020 but tab, line feed and carriage
// return; the non-characters U+FFFE and U+FFFF; a byte that is no part of valid UTF-8) is
// written a byte at a time as a character reference to U+F700 plus the byte, "&#xF7NN;" with
// two upper-case hex digits, which every XML 1.0 reader accepts and ours reads back as that
// byte: a stored name or text keeps every byte. Files of earlier builds wrote such bytes as
// the visible text "\xNN" and never a character reference (their "&" was always "&amp;"), so
// what they hold reads as it always did. NUL alone is still written "\x00": no text of ours
// holds one on purpose, and a NUL read back would end the text in many a caller.
constexpr std::string_view kByteReferenceHead = "&#xF7";
constexpr size_t kByteReferenceSize = 8;  // "&#xF7" NN ";"

bool IsForbiddenControl(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// Byte 0x1B is written as "&#xF71B;".
void AppendByteReference(std::string& out, unsigned char c) {
    if (c == 0) {
        out += "\\x00";
        return;
    }
    out += kByteReferenceHead;
    AppendHexByte(out, c);
    out += ';';
}

// Lower-case digits are refused because AppendByteReference does not write them: "&#xF71b;" is
// ordinary text and keeps its characters.
int UpperHexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The byte a reference at the start of `text` stands for; -1 when `text` opens with none.
int ReadByteReference(std::string_view text) {
    if (text.size() < kByteReferenceSize ||
        text.substr(0, kByteReferenceHead.size()) != kByteReferenceHead ||
        text[kByteReferenceSize - 1] != ';')
        return -1;
    // The head takes positions 0 to 4, so the two digits are at 5 and 6: "&#xF71B;" gives 1 * 16 +
    // 11 = 27. The value 0 is refused, so that "&#xF700;" cannot bring a NUL into the text.
    const int high = UpperHexValue(text[5]);
    const int low = UpperHexValue(text[6]);
    return high < 0 || low < 0 || (high == 0 && low == 0) ? -1 : high * 16 + low;
}

// One UTF-8 sequence (or one byte that is none) from `pos` on.
void AppendEscapedSequence(std::string& out, std::string_view text, size_t& pos) {
    const size_t at = pos;
    const char32_t cp = DecodeUtf8At(text, pos);
    // A replacement character that took one byte marks a byte that is not UTF-8; a real U+FFFD in
    // the text takes three bytes and is copied as it is. U+FFFE is written as three references,
    // one for each of its bytes EF BF BE.
    if ((cp == kReplacementChar && pos - at == 1) || cp == 0xFFFE || cp == 0xFFFF) {
        for (size_t i = at; i < pos; ++i)
            AppendByteReference(out, static_cast<unsigned char>(text[i]));
    } else {
        out.append(text.substr(at, pos - at));
    }
}

void AppendEscaped(std::string& out, std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const char c = text[pos];
        if (static_cast<unsigned char>(c) >= 0x80) {
            AppendEscapedSequence(out, text, pos);
            continue;
        }
        ++pos;
        if (IsForbiddenControl(static_cast<unsigned char>(c))) {
            AppendByteReference(out, static_cast<unsigned char>(c));
            continue;
        }
        // These five must match the table in DecodeEscapes. Both quotes are escaped even though
        // element text does not need it, and DecodePrintedText treats a bare quote as a form the
        // printer does not write.
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '&':
                out += "&amp;";
                break;
            default:
                out += c;
        }
    }
}

void AppendIndent(std::string& out, int depth) {
    out.append(static_cast<size_t>(std::min(depth, kMaxIndentLevels)) * 4, ' ');
}

// Recurses once per level, so the stack it needs is bounded by the depth limit that loading and
// the creating calls keep.
void PrintElement(std::string& out, const CDataNode& node, int depth) {
    if (node.children.empty()) {
        AppendPrintedLeaf(out, node.tag, node.text, depth);
        return;
    }
    AppendPrintedOpen(out, node.tag, depth);
    for (const auto& child : node.children)
        PrintElement(out, *child, depth + 1);
    AppendPrintedClose(out, node.tag, depth);
}

std::string_view TrimXmlSpace(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The five named escapes back to their characters, and the byte references back to their
// bytes; anything else after "&" stays as it is.
std::string DecodeEscapes(std::string_view text) {
    // Without "&" there is nothing to decode, and most work on plain text ends here.
    if (text.find('&') == std::string_view::npos)
        return std::string(text);
    static constexpr std::pair<std::string_view, char> kEscapes[] = {
        {"&lt;", '<'}, {"&apos;", '\''}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            if (const int byte = ReadByteReference(text.substr(i)); byte >= 0) {
                out += static_cast<char>(byte);
                i += kByteReferenceSize;
                continue;
            }
            // The text is passed over once and what was decoded is not looked at again: "&amp;lt;"
            // becomes "&lt;" and not "<". Replacing one escape after another over the whole text
            // would get this wrong.
            for (const auto& [escape, c] : kEscapes) {
                if (text.substr(i, escape.size()) == escape) {
                    out += c;
                    i += escape.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// Invalid UTF-8 becomes U+FFFD, so records only ever hold valid text. Text that is valid
// already (every file this program writes) is left in place: a large file is not copied.
void MakeValidUtf8(std::string& bytes) {
    std::string out;
    std::string one;
    bool copying = false;
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t start = pos;
        const char32_t cp = DecodeUtf8At(bytes, pos);
        if (static_cast<unsigned char>(bytes[start]) < 0x80 && !copying)
            continue;
        one.clear();
        AppendUtf8(one, cp);
        if (!copying) {
            // Valid text encodes back to the very bytes it was decoded from, so a difference shows
            // a damaged sequence. Only then is the part before it copied, and from there on every
            // character goes to `out`.
            if (bytes.compare(start, pos - start, one) == 0)
                continue;
            copying = true;
            // One bad byte turns into the three bytes of U+FFFD, so the result can outgrow the
            // input; the reserve is a first guess, not a limit.
            out.reserve(bytes.size() + 16);
            out.assign(bytes, 0, start);
        }
        out += one;
    }
    if (copying)
        bytes = std::move(out);
}

// Whether a tag begins with a digit anywhere in the text (MarkDigitTags has work to do).
bool HasDigitTags(std::string_view xml) {
    // Does not skip comments or CDATA sections. A digit after "<" in one of them gives true
    // without need, which costs a copy in MarkDigitTags but changes nothing in the text.
    for (size_t i = xml.find('<'); i != std::string_view::npos; i = xml.find('<', i + 1)) {
        size_t j = i + 1;
        if (j < xml.size() && xml[j] == '/')
            ++j;
        if (j < xml.size() && IsDigit(static_cast<unsigned char>(xml[j])))
            return true;
    }
    return false;
}

// Copies a parsed element into our tree without recursion; false when it is too deep.
bool CopyTree(const pugi::xml_node& source, CDataNode& target) {
    // One element still to be copied: its node already exists in the tree, so a parent's children
    // keep file order although the stack takes the last one first.
    struct Pending {
        pugi::xml_node from;
        CDataNode* to;
        int depth;
    };
    std::vector<Pending> stack{{source, &target, 0}};
    while (!stack.empty()) {
        const Pending item = stack.back();
        stack.pop_back();
        if (item.depth > kMaxDepth)
            return false;
        item.to->tag = UnmarkTag(item.from.name());
        std::string text;
        std::vector<pugi::xml_node> elements;
        for (pugi::xml_node child = item.from.first_child(); child; child = child.next_sibling()) {
            switch (child.type()) {
                case pugi::node_pcdata:
                    // Only parsed text is decoded. A CDATA section is literal, so "&lt;" in one
                    // stays four characters.
                    text += DecodeEscapes(child.value());
                    break;
                case pugi::node_cdata:
                    text += child.value();
                    break;
                case pugi::node_element:
                    elements.push_back(child);
                    break;
                default:
                    break;
            }
        }
        // Trimming comes after all pieces are joined, which removes the line breaks and indents
        // around child elements. Blanks at either end of a value go too: " a b " loads as "a b".
        item.to->text = std::string(TrimXmlSpace(text));
        for (const pugi::xml_node& element : elements) {
            CDataNode* node = AppendChild(item.to, {}, {});
            stack.push_back({element, node, item.depth + 1});
        }
    }
    return true;
}

}  // namespace

// A document that was neither loaded nor started with NewDocument prints this declaration; an
// empty list makes GetXml print the utf-8 one instead.
CDataDocument::CDataDocument()
    : root_(MakeRoot(kUnnamedRoot)), declaration_{{"version", "1.0"}, {"encoding", "Unicode"}} {}

CDataDocument::~CDataDocument() = default;

int CDataDocument::LoadFile(const std::string& path, const std::string& password,
                            const std::string& expectedRoot) {
    std::string bytes;
    {
        // The lock covers just the reading, so decrypting and parsing a large file do not keep
        // others waiting.
        CDataFileLock lock(path);
        if (ReadDataFile(path, bytes) != 0)
            return -1;
    }
    std::string plain;
    if (password.empty()) {
        plain = std::move(bytes);
    } else if (DecryptDataBytes(bytes, password, plain) != 0) {
        return -1;
    }
    // A large file is held once at a time: its bytes go before its tree is built.
    std::string().swap(bytes);
    return LoadPlain(std::move(plain), expectedRoot);
}

DataFileLoad LoadDataFileForUpdate(CDataDocument& doc, const std::string& path,
                                   const std::string& password, const std::string& rootTag) {
    if (doc.LoadFile(path, password, rootTag) == 0)
        return DataFileLoad::kLoaded;
    struct stat st {};
    // lstat does not follow a link, so a link whose target is gone counts as unreadable, not
    // missing. So does any other failure, such as a denied directory: a caller that starts a new
    // file on kMissing then does not write over something that is there.
    if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return DataFileLoad::kMissing;
    return DataFileLoad::kUnreadable;
}

// An empty password means the bytes are plain text, as in LoadFile. The nodes hold their own
// copies, so `bytes` need not outlive the call.
int CDataDocument::LoadBytes(std::string_view bytes, const std::string& password,
                             const std::string& expectedRoot) {
    std::string plain;
    if (password.empty()) {
        plain.assign(bytes);
    } else if (DecryptDataBytes(bytes, password, plain) != 0) {
        return -1;
    }
    return LoadPlain(std::move(plain), expectedRoot);
}

int CDataDocument::LoadPlain(std::string plain, const std::string& expectedRoot) {
    // The text ends at the first NUL; what follows is dropped before it can reach the parser.
    const size_t nul = plain.find('\0');
    if (nul != std::string::npos)
        plain.resize(nul);
    MakeValidUtf8(plain);
    if (HasDigitTags(plain))
        plain = MarkDigitTags(plain);

    // Parsed where it lies: `plain` outlives the parsed tree, which points into it.
    pugi::xml_document parsed;
    // Escape decoding is left off on purpose in these options: pugixml would turn "&#xF71B;" into
    // the character U+F71B, and DecodeEscapes could no longer give back the byte 0x1B. Comments
    // are not kept either, so a load and save drops them.
    const unsigned options = pugi::parse_declaration | pugi::parse_cdata;
    if (!parsed.load_buffer_inplace(plain.data(), plain.size(), options, pugi::encoding_utf8))
        return -1;
    Declaration declaration;
    pugi::xml_node rootElement;
    for (pugi::xml_node node = parsed.first_child(); node; node = node.next_sibling()) {
        // Only a declaration before the root counts, and only the first element becomes the root;
        // anything after it is ignored.
        if (node.type() == pugi::node_declaration && declaration.empty() && !rootElement) {
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
                declaration.emplace_back(a.name(), a.value());
            }
        } else if (node.type() == pugi::node_element && !rootElement) {
            rootElement = node;
        }
    }
    if (!rootElement)
        return -1;
    // The new tree is built aside, so every failure up to here leaves the document with its old
    // tree, cursor and declaration.
    auto root = MakeRoot({});
    if (!CopyTree(rootElement, *root))
        return -1;

    root_ = std::move(root);
    cursor_ = root_.get();
    declaration_ = std::move(declaration);
    if (expectedRoot.empty())
        return GoRoot(false);
    // With an expected root the name is checked last: a mismatch returns -1, but the loaded tree
    // has already replaced the old one.
    rootTag_ = expectedRoot;
    return GoRoot(true);
}

int CDataDocument::EncodeBytes(const std::string& password, std::string& bytes) const {
    std::string plain;
    GetXml(plain);
    if (password.empty()) {
        bytes = std::move(plain);
        return 0;
    }
    return EncryptDataBytes(plain, password, bytes);
}

int CDataDocument::SaveFile(const std::string& path, const std::string& password) const {
    std::string bytes;
    if (EncodeBytes(password, bytes) != 0)
        return -1;
    // Encoding is finished before the lock is taken, so an encryption failure leaves the file
    // untouched and the lock is held for the write alone.
    CDataFileLock lock(path);
    return WriteFileAtomically(path, bytes, 0600);
}

// A refused tag leaves the document as it was. Otherwise the cursor is on the new root, ready for
// children.
int CDataDocument::NewDocument(const std::string& rootTag) {
    if (!IsValidTag(rootTag))
        return -1;
    root_ = MakeRoot(rootTag);
    cursor_ = root_.get();
    declaration_.clear();
    rootTag_ = rootTag;
    return 0;
}

int CDataDocument::Clear() {
    root_ = MakeRoot(kUnnamedRoot);
    // With no cursor, the calls that need one fail until GoRoot sets it again. rootTag_ keeps its
    // value.
    cursor_ = nullptr;
    declaration_.clear();
    return 0;
}

int CDataDocument::GoRoot(bool check) {
    if (!root_)
        return -1;
    // The cursor is moved before the name is compared, so it is on the root even when the check
    // gives -1. The comparison ignores ASCII case, unlike the lookup of children.
    cursor_ = root_.get();
    if (!check) {
        rootTag_ = root_->tag;
        return 0;
    }
    return AsciiEqualsNoCase(root_->tag, rootTag_) ? 0 : -1;
}

// When a step is missing the cursor stays on the last one found: "Count/X" without an X leaves it
// on Count. Call GoRoot before trying another path.
int CDataDocument::GoPath(std::string_view path) {
    if (cursor_ == nullptr)
        return -1;
    for (;;) {
        const size_t slash = path.find('/');
        CDataNode* next = FindChild(cursor_, path.substr(0, slash));
        if (next == nullptr)
            return -1;
        cursor_ = next;
        if (slash == std::string_view::npos)
            return 0;
        path.remove_prefix(slash + 1);
    }
}

// Existing steps are entered and only missing ones are added. Steps made before a refused one stay
// in the tree, with the cursor on the last of them.
int CDataDocument::GoPathCreate(std::string_view path) {
    if (cursor_ == nullptr)
        return -1;
    for (;;) {
        const size_t slash = path.find('/');
        const std::string_view step = path.substr(0, slash);
        CDataNode* next = FindChild(cursor_, step);
        if (next == nullptr) {
            if (!IsValidTag(step) || DepthOf(cursor_) >= kMaxDepth)
                return -1;
            next = AppendChild(cursor_, std::string(step), {});
        }
        cursor_ = next;
        if (slash == std::string_view::npos)
            return 0;
        path.remove_prefix(slash + 1);
    }
}

// Positions count all children from 0. On the root of a document from StartCountedDocument,
// "Count" is 0 and the first element added after it is 1.
int CDataDocument::GoChild(int position) {
    if (cursor_ == nullptr || position < 0 ||
        static_cast<size_t>(position) >= cursor_->children.size()) {
        return -1;
    }
    cursor_ = cursor_->children[static_cast<size_t>(position)].get();
    return 0;
}

int CDataDocument::GoParent() {
    if (cursor_ == nullptr || cursor_->parent == nullptr)
        return -1;
    cursor_ = cursor_->parent;
    return 0;
}

// Adds a child even when one with this tag exists, where GoPathCreate would enter the existing
// one.
int CDataDocument::EnterNewChild(const std::string& tag) {
    if (cursor_ == nullptr || !IsValidTag(tag) || DepthOf(cursor_) >= kMaxDepth)
        return -1;
    cursor_ = AppendChild(cursor_, tag, {});
    return 0;
}

// The cursor stays where it is, so several children can be added one after another.
int CDataDocument::NewChild(const std::string& tag, const std::string& text) {
    if (cursor_ == nullptr || !IsValidTag(tag) || DepthOf(cursor_) >= kMaxDepth)
        return -1;
    AppendChild(cursor_, tag, text);
    return 0;
}

int CDataDocument::UpdateChildContent(const std::string& tag, const std::string& text) {
    if (cursor_ == nullptr)
        return -1;
    if (CDataNode* child = FindChild(cursor_, tag)) {
        child->text = text;
        return 0;
    }
    // A missing child is added but the result is still -1: 0 says that an existing child was
    // changed.
    NewChild(tag, text);
    return -1;
}

// Gives the same empty string for a missing child and an empty one; ReadChildContent tells them
// apart by its result.
std::string CDataDocument::GetChildContent(const std::string& tag) const {
    std::string text;
    ReadChildContent(tag, text);
    return text;
}

int CDataDocument::ReadChildContent(const std::string& tag, std::string& out) const {
    out.clear();
    if (cursor_ == nullptr)
        return -1;
    const CDataNode* child = FindChild(cursor_, tag);
    if (child == nullptr)
        return -1;
    out = child->text;
    return 0;
}

int CDataDocument::SetTag(const std::string& tag) {
    if (cursor_ == nullptr || !IsValidTag(tag))
        return -1;
    // Renaming the root does not touch rootTag_, so a later GoRoot(true) still compares with the
    // earlier name.
    cursor_->tag = tag;
    return 0;
}

int CDataDocument::RemoveCurrent() {
    if (cursor_ == nullptr || cursor_->parent == nullptr)
        return -1;
    auto& siblings = cursor_->parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (it->get() == cursor_) {
            // Erasing frees the node and everything below it, so the cursor is dropped first. It
            // ends up on the root, not on the parent of the removed node, so a loop over siblings
            // must find its place again.
            cursor_ = nullptr;
            siblings.erase(it);
            break;
        }
    }
    return GoRoot(true);
}

int CDataDocument::GetXml(std::string& out) const {
    out = "<?xml";
    if (declaration_.empty()) {
        out += R"( version="1.0" encoding="utf-8")";
    } else {
        // Values go out as they were loaded: the parser did not decode their escapes, so escaping
        // them here would do it twice.
        for (const auto& [name, value] : declaration_) {
            out += ' ';
            out += name;
            out += "=\"";
            out += value;
            out += '"';
        }
    }
    out += " ?>\r\n";
    if (root_)
        PrintElement(out, *root_, 0);
    return 0;
}

// `depth` sets the indent alone and need not be the node's real depth, so an element can be
// printed as if it stood elsewhere.
int CDataDocument::AppendElementXml(std::string& out, int depth) const {
    if (cursor_ == nullptr)
        return -1;
    PrintElement(out, *cursor_, depth);
    return 0;
}

void AppendPrintedLeaf(std::string& out, std::string_view tag, std::string_view text, int depth) {
    AppendIndent(out, depth);
    out += '<';
    out += tag;
    if (text.empty()) {
        out += " />\r\n";
        return;
    }
    out += '>';
    AppendEscaped(out, text);
    // After a final line feed the closing tag stands on its own line, indented like the opening
    // one: 8 spaces at depth 2. Loading trims both that indent and the line feed.
    if (text.back() == '\n')
        AppendIndent(out, depth);
    out += "</";
    out += tag;
    out += ">\r\n";
}

void AppendPrintedOpen(std::string& out, std::string_view tag, int depth) {
    AppendIndent(out, depth);
    out += '<';
    out += tag;
    out += ">\r\n";
}

void AppendPrintedClose(std::string& out, std::string_view tag, int depth) {
    AppendIndent(out, depth);
    out += "</";
    out += tag;
    out += ">\r\n";
}

namespace {

// `raw` decoded into `text`; true when the printer prints that text as `raw` exactly.
bool DecodePrintedText(std::string_view raw, std::string& text) {
    // Decodes and prints again, then compares. "a&apos;b" passes; "a'b" decodes to the same text
    // but would be printed with the escape, so it fails. Empty text and text with outer blanks
    // fail too, because loading would not keep them.
    text = DecodeEscapes(raw);
    if (text.empty() || TrimXmlSpace(text).size() != text.size())
        return false;
    std::string printed;
    printed.reserve(raw.size());
    AppendEscaped(printed, text);
    return printed == raw;
}

}  // namespace

bool IsPrintedText(std::string_view raw) {
    std::string text;
    return DecodePrintedText(raw, text);
}

// Blanks around the text are allowed here, and blanks alone read as empty text. When the result is
// false, `text` may already hold a decoded value, so use it only on true.
bool ReadPrintedText(std::string_view raw, std::string& text) {
    const std::string_view core = TrimXmlSpace(raw);
    if (core.empty()) {
        text.clear();
        return true;
    }
    return DecodePrintedText(core, text);
}

std::string CDataDocument::CurrentTag() const {
    return cursor_ ? cursor_->tag : std::string{};
}

// Without a cursor the count is 0, the same as for an element without children.
int CDataDocument::ChildCount() const {
    return cursor_ ? static_cast<int>(cursor_->children.size()) : 0;
}

std::string DataFileLoadProblem(const std::string& path) {
    int fd = -1;
    const int opened = OpenDataFileToRead(path, fd);
    if (std::string refused = DataFileProblem(path, opened); !refused.empty())
        return refused;
    if (opened != 0)
        return "cannot read " + path + ": " + std::strerror(opened);
    std::string bytes;
    const int rc = ReadWholeFile(fd, bytes);
    // Kept before the close, which may set errno itself.
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        return "cannot read " + path + ": " + std::strerror(error);
    // Nothing is decrypted here: a file that can be read is reported this way, so the answer makes
    // sense only after a load has failed.
    return "cannot decrypt " + path + ": wrong data-file password or damaged file";
}

int ReadCountValue(const std::string& rootTag, const std::string& key, const std::string& path) {
    std::string password;
    GetDataFilePassword(password);
    CDataDocument doc;
    // A file that does not load counts as 0, while one that loads but has no "Count" gives -1.
    if (doc.LoadFile(path, password, rootTag) != 0)
        return 0;
    return ReadLoadedCountValue(doc, key);
}

// "Count" is entered so that "Total" goes below it; going back to the root makes the caller's next
// element a sibling of "Count" and not its child.
void StartCountedDocument(CDataDocument& doc, const std::string& rootTag) {
    doc.NewDocument(rootTag);
    doc.EnterNewChild("Count");
    doc.NewChild("Total", "0");
    doc.GoRoot(true);
}

int ReadLoadedCountValue(CDataDocument& doc, const std::string& key) {
    doc.GoRoot(true);  // the cursor reaches the root whatever the check gives
    int value = -1;
    if (doc.GoPath("Count") == 0)
        value = ParseInt32Value(doc.GetChildContent(key));
    // Leaves the cursor on the root, so the caller can go on to the elements from a known place.
    doc.GoRoot(true);
    return value;
}

std::string MakeTaskFolderName(int taskId) {
    const std::string id = std::to_string(taskId);
    const std::string bytes = Utf8ToUtf16LE(id + "Dravik-Task" + id);
    // Base64 gives 4 characters for every 3 bytes begun, and EVP_EncodeBlock adds a NUL, hence the
    // extra 1. Task 7 makes 13 characters, 26 bytes in UTF-16: 4 * 9 + 1 = 37 bytes of room, of
    // which the resize keeps 36.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}
