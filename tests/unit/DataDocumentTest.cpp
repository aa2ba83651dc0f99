#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataValues.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

using testsupport::FileSizeLimit;
using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

const std::string kFixtures = std::string(BRISKLYN_FIXTURES) + "/datafiles/";
// The password of the golden file only; golden.dat is what
//   openssl enc -aes-128-cbc -K 554d6be9310c89ba54a3baa5d8866bc8 -iv 0 -in golden.xml
// gives, the key being the MD5 of this password as UTF-16LE.
const std::string kGoldenPassword = "golden-test-password";
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

// The tree of golden.xml, built through the document's own operations.
void BuildGoldenTree(CDataDocument& doc) {
    doc.NewDocument("Connections");
    doc.EnterNewChild("Count");
    doc.NewChild("Total", "2");
    doc.NewChild("LastOrder", "1");
    doc.GoParent();
    doc.EnterNewChild("Conn0");
    doc.NewChild("Name", "a<b>&\"c'd");
    doc.NewChild("Password", "");
    doc.NewChild("Host", "Z\xC3\xBCrich \xE4\xB8\xAD");
    doc.EnterNewChild("SSL");
    doc.NewChild("CA", "first line\nsecond line\n");
}

std::string PlainOf(const CDataDocument& doc) {
    std::string xml;
    doc.GetXml(xml);
    return xml;
}

}  // namespace

TEST(DataDocument, GoldenFileByteForByte) {
    const std::string plain = ReadBytes(kFixtures + "golden.xml");
    const std::string cipher = ReadBytes(kFixtures + "golden.dat");
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(cipher.size(), 16 * (plain.size() / 16 + 1));

    CDataDocument doc;
    BuildGoldenTree(doc);
    EXPECT_EQ(PlainOf(doc), plain);

    TempFolder temp;
    ASSERT_EQ(doc.SaveFile(temp / "golden.dat", kGoldenPassword), 0);
    EXPECT_EQ(ReadBytes(temp / "golden.dat"), cipher);

    CDataDocument back;
    ASSERT_EQ(back.LoadFile(kFixtures + "golden.dat", kGoldenPassword, "Connections"), 0);
    ASSERT_EQ(back.GoPath("Conn0"), 0);
    EXPECT_EQ(back.GetChildContent("Name"), "a<b>&\"c'd");
    EXPECT_EQ(back.GetChildContent("Host"), "Z\xC3\xBCrich \xE4\xB8\xAD");
    EXPECT_EQ(back.GoPath("SSL"), 0);
    EXPECT_EQ(back.GetChildContent("CA"), "first line\nsecond line");
}

TEST(DataDocument, PrintAndParseRules) {
    struct Case {
        const char* text;     // the value stored
        const char* printed;  // the element's line as printed at depth 1
        const char* back;     // the value read back
    };
    const Case cases[] = {
        {"plain", "    <K>plain</K>\r\n", "plain"},
        {" padded\t", "    <K> padded\t</K>\r\n", "padded"},
        {"<>\"'&", "    <K>&lt;&gt;&quot;&apos;&amp;</K>\r\n", "<>\"'&"},
        {"", "    <K />\r\n", ""},
        {"ends\n", "    <K>ends\n    </K>\r\n", "ends"},
        {"\r\n x \r\n", "    <K>\r\n x \r\n    </K>\r\n", "x"},
        {"in\r\nside", "    <K>in\r\nside</K>\r\n", "in\r\nside"},
        {"&#65;&amp;", "    <K>&amp;#65;&amp;amp;</K>\r\n", "&#65;&amp;"},
        {"\xE2\x82\xAC", "    <K>\xE2\x82\xAC</K>\r\n", "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        CDataDocument doc;
        doc.NewDocument("R");
        doc.NewChild("K", c.text);
        EXPECT_EQ(PlainOf(doc), kDeclaration + "<R>\r\n" + c.printed + "</R>\r\n") << c.text;
        std::string bytes;
        ASSERT_EQ(doc.EncodeBytes("", bytes), 0);
        CDataDocument back;
        ASSERT_EQ(back.LoadBytes(bytes, "", "R"), 0) << c.text;
        EXPECT_EQ(back.GetChildContent("K"), c.back) << c.text;
    }
}

TEST(DataDocument, ParsesWhatOtherWritersProduce) {
    using namespace std::string_literals;
    struct Case {
        std::string xml;
        const char* value;  // text of R/K
    };
    const Case cases[] = {
        {"<R><K>&#65;&lt;</K></R>", "&#65;<"},  // numeric references stay
        {"<R><K>&amp;lt;</K></R>", "&lt;"},     // one level of escapes only
        {"<R><K/></R>", ""},
        {"<R><K></K></R>", ""},
        {"<R>\n\t<K>\n\t\tv w\n\t</K>\n</R>", "v w"},
        {"<?xml version=\"1.0\"?><R><K><![CDATA[<raw>]]></K></R>", "<raw>"},
        {"<R><!-- note <3 --><K>x</K></R>", "x"},
        {"<R><K><![CDATA[<3]]></K></R>", "<3"},
        {"<R><32K>no</32K><K>yes</K></R>", "yes"},  // a tag may begin with a digit
        {"<R><K>a\xFF"
         "b</K></R>",
         "a\xEF\xBF\xBD"
         "b"},                                            // invalid UTF-8 becomes U+FFFD
        {"<R><K>cut</K></R>\0trailing garbage"s, "cut"},  // the text ends at the first NUL
    };
    for (const Case& c : cases) {
        CDataDocument doc;
        ASSERT_EQ(doc.LoadBytes(c.xml, "", "R"), 0) << c.xml;
        EXPECT_EQ(doc.GetChildContent("K"), c.value) << c.xml;
    }
}

// What XML 1.0 has no character for (control characters, the non-characters U+FFFE and
// U+FFFF, bytes that are no UTF-8: a path of another encoding) prints as character references
// that a strict reader (expat, through python3) accepts, and ours reads every byte back but
// NUL, which stays the visible "\x00". What a file of an earlier build holds (those bytes as
// visible "\xNN" text) and a text that holds such a reference itself read as they always did.
TEST(DataDocument, EveryByteButNulComesBackFromAFileEveryXmlReaderReads) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string back;
    };
    const Case cases[] = {
        {"a\xEF\xBF\xBE"
         "b",
         "a\xEF\xBF\xBE"
         "b"},
        {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        {"/srv/bk\xE9out", "/srv/bk\xE9out"},
        {"x\xFFy\xC3", "x\xFFy\xC3"},      // a stray byte, a sequence cut at the end
        {"\xED\xA0\x80", "\xED\xA0\x80"},  // an encoded surrogate
        {"caf\xC3\xA9 \xEF\xBF\xBD \xF4\x8F\xBF\xBF", "caf\xC3\xA9 \xEF\xBF\xBD \xF4\x8F\xBF\xBF"},
        {"VALUES ('a\x01"
         "c\x1B[0md\x7F\te')",
         "VALUES ('a\x01"
         "c\x1B[0md\x7F\te')"},
        {"ESC\x1B NUL\0"s, "ESC\x1B NUL\\x00"},
        {"&#xF741; \\x41 &#65;", "&#xF741; \\x41 &#65;"},  // typed so, not references
    };
    TempFolder temp;
    for (const Case& c : cases) {
        CDataDocument doc;
        doc.NewDocument("Log_File");
        doc.NewChild("Info", c.text);
        std::string plain;
        ASSERT_EQ(doc.EncodeBytes("", plain), 0);
        const std::string path = temp / "plain.xml";
        WriteBytes(path, plain);
        const std::string parse =
            "python3 -c 'import sys, xml.dom.minidom; "
            "xml.dom.minidom.parse(sys.argv[1])' " +
            path + " 2>&1";
        FILE* pipe = ::popen(parse.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string said;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            said += buffer;
        EXPECT_EQ(::pclose(pipe), 0) << said << c.back;
        CDataDocument back;
        ASSERT_EQ(back.LoadBytes(plain, "", "Log_File"), 0);
        EXPECT_EQ(back.GetChildContent("Info"), c.back);
        // Encrypted, as the data files are.
        ASSERT_EQ(doc.EncodeBytes("pw", plain), 0);
        ASSERT_EQ(back.LoadBytes(plain, "pw", "Log_File"), 0);
        EXPECT_EQ(back.GetChildContent("Info"), c.back);
    }
    CDataDocument earlier;
    ASSERT_EQ(earlier.LoadBytes("<R><K>/srv/bk\\xE9out \\x1B \\uFFFE</K><L>&amp;#xF741;</L></R>",
                                "", "R"),
              0);
    EXPECT_EQ(earlier.GetChildContent("K"), "/srv/bk\\xE9out \\x1B \\uFFFE");
    EXPECT_EQ(earlier.GetChildContent("L"), "&#xF741;");
}

TEST(DataDocument, DeclarationAndEmptyRoot) {
    CDataDocument doc;
    doc.NewDocument("Options");
    EXPECT_EQ(PlainOf(doc), kDeclaration + "<Options />\r\n");

    TempFolder temp;
    ASSERT_EQ(doc.SaveFile(temp / "options.dat", "pw"), 0);
    CDataDocument back;
    EXPECT_EQ(back.LoadFile(temp / "options.dat", "pw", "Options"), 0);

    // A loaded tree keeps its own declaration; one without a declaration prints the standard.
    CDataDocument other;
    ASSERT_EQ(other.LoadBytes("<?xml version=\"1.1\" encoding=\"Unicode\"?><Options/>", "", ""), 0);
    EXPECT_EQ(PlainOf(other), "<?xml version=\"1.1\" encoding=\"Unicode\" ?>\r\n<Options />\r\n");
    ASSERT_EQ(other.LoadBytes("<Options/>", "", ""), 0);
    EXPECT_EQ(PlainOf(other), kDeclaration + "<Options />\r\n");
    // A document that was never started or loaded declares "Unicode".
    EXPECT_EQ(PlainOf(CDataDocument()),
              "<?xml version=\"1.0\" encoding=\"Unicode\" ?>\r\n<unnamed />\r\n");
}

TEST(DataDocument, RootTagCheckIgnoresCaseOnly) {
    CDataDocument doc;
    ASSERT_EQ(doc.LoadBytes("<options><Count/></options>", "", "Options"), 0);
    EXPECT_EQ(doc.CurrentTag(), "options");

    ASSERT_EQ(doc.LoadBytes("<Connections><Count/></Connections>", "", "Options"), -1);
    EXPECT_EQ(doc.CurrentTag(), "Connections");  // loaded all the same, cursor on its root
    EXPECT_EQ(doc.GoChild(0), 0);

    ASSERT_EQ(doc.LoadBytes("<Index/>", "", ""), 0);
    EXPECT_EQ(doc.RootTag(), "Index");
}

TEST(DataDocument, CipherSizesAndPasswords) {
    for (const size_t n : {0u, 1u, 15u, 16u, 31u, 32u, 100u}) {
        const std::string plain(n, 'x');
        std::string cipher;
        ASSERT_EQ(EncryptDataBytes(plain, "pw", cipher), 0);
        EXPECT_EQ(cipher.size(), 16 * (n / 16 + 1)) << n;
        std::string back;
        ASSERT_EQ(DecryptDataBytes(cipher, "pw", back), 0);
        EXPECT_EQ(back, plain);
    }
    // The key is the MD5 of the password's UTF-16LE bytes; non-ASCII characters count as
    // UTF-16 units, not as UTF-8 bytes.
    EXPECT_EQ(DataFileKey("golden-test-password"),
              std::string("\x55\x4d\x6b\xe9\x31\x0c\x89\xba\x54\xa3\xba\xa5\xd8\x86\x6b\xc8", 16));
    EXPECT_NE(DataFileKey("\xC3\xA9"), DataFileKey("\xC3\x83\xC2\xA9"));

    // Saved with an empty password, the file is the plain text and loads only that way.
    TempFolder temp;
    CDataDocument doc;
    doc.NewDocument("Errors");
    doc.NewChild("Count", "");
    ASSERT_EQ(doc.SaveFile(temp / "plain.dat", ""), 0);
    EXPECT_EQ(ReadBytes(temp / "plain.dat"), PlainOf(doc));
    CDataDocument back;
    EXPECT_EQ(back.LoadFile(temp / "plain.dat", "pw", "Errors"), -1);
    EXPECT_EQ(back.LoadFile(temp / "plain.dat", "", "Errors"), 0);
}

TEST(DataDocument, DamagedFilesFailAndLeaveTheDocument) {
    CDataDocument good;
    BuildGoldenTree(good);
    std::string cipher;
    ASSERT_EQ(good.EncodeBytes("pw", cipher), 0);

    std::mt19937 rng(7);
    std::string garbage(4096, '\0');
    for (char& c : garbage)
        c = static_cast<char>(rng());
    struct Case {
        const char* what;
        std::string bytes;
        std::string password;
    };
    const Case cases[] = {
        {"wrong password", cipher, "other"},
        {"last byte cut", cipher.substr(0, cipher.size() - 1), "pw"},
        {"last block cut", cipher.substr(0, cipher.size() - 16), "pw"},
        {"garbage", garbage, "pw"},
        {"garbage without password", garbage, ""},
        {"empty", "", "pw"},
        {"empty without password", "", ""},
        {"plain text read with a password", PlainOf(good).substr(0, 48), "pw"},
        {"deep nesting", std::string(20000, '<'), ""},
    };
    for (const Case& c : cases) {
        CDataDocument doc;
        doc.NewDocument("Keep");
        doc.NewChild("K", "v");
        EXPECT_EQ(doc.LoadBytes(c.bytes, c.password, ""), -1) << c.what;
        EXPECT_EQ(doc.CurrentTag(), "Keep") << c.what;
        EXPECT_EQ(doc.GetChildContent("K"), "v") << c.what;
    }
    std::string nested;
    for (int i = 0; i < 5000; ++i)
        nested += "<a>";
    for (int i = 0; i < 5000; ++i)
        nested += "</a>";
    CDataDocument doc;
    EXPECT_EQ(doc.LoadBytes(nested, "", ""), -1);

    CDataDocument missing;
    EXPECT_EQ(missing.LoadFile("/nonexistent/brisklyn/file.dat", "pw", ""), -1);
}

TEST(DataDocument, CursorMoves) {
    CDataDocument doc;
    ASSERT_EQ(doc.LoadBytes("<Errors><Count><Other>1</Other></Count><Item><K>1</K></Item>"
                            "<Item><K>2</K></Item></Errors>",
                            "", "Errors"),
              0);
    EXPECT_EQ(doc.GoPath("Count/Total"), -1);
    EXPECT_EQ(doc.CurrentTag(), "Count");  // the deepest element reached

    EXPECT_EQ(doc.UpdateChildContent("Total", "5"), -1);  // appended as the last child
    ASSERT_EQ(doc.ChildCount(), 2);
    EXPECT_EQ(doc.GoChild(1), 0);
    EXPECT_EQ(doc.CurrentTag(), "Total");
    EXPECT_EQ(doc.GoParent(), 0);
    EXPECT_EQ(doc.UpdateChildContent("Total", "6"), 0);
    EXPECT_EQ(doc.GetChildContent("Total"), "6");
    EXPECT_EQ(doc.ChildCount(), 2);

    EXPECT_EQ(doc.GoRoot(true), 0);
    EXPECT_EQ(doc.GoChild(0), 0);
    EXPECT_EQ(doc.CurrentTag(), "Count");
    EXPECT_EQ(doc.GoRoot(true), 0);
    EXPECT_EQ(doc.GoChild(3), -1);
    EXPECT_EQ(doc.GoChild(-1), -1);
    EXPECT_EQ(doc.CurrentTag(), "Errors");
    EXPECT_EQ(doc.GoParent(), -1);

    // Empty steps never match; a tag is compared exactly.
    EXPECT_EQ(doc.GoPath("Count/"), -1);
    EXPECT_EQ(doc.GoRoot(true), 0);
    EXPECT_EQ(doc.GoPath("count"), -1);

    std::string out = "stale";
    EXPECT_EQ(doc.ReadChildContent("Missing", out), -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(doc.GetChildContent("Missing"), "");

    EXPECT_EQ(doc.GoPathCreate("New/Deeper"), 0);
    EXPECT_EQ(doc.CurrentTag(), "Deeper");
    EXPECT_EQ(doc.GoRoot(true), 0);
    EXPECT_EQ(doc.GoPath("New/Deeper"), 0);

    // Removing: the second Item goes, the cursor returns to the root; the root itself stays.
    EXPECT_EQ(doc.GoRoot(true), 0);
    EXPECT_EQ(doc.GoChild(2), 0);
    EXPECT_EQ(doc.RemoveCurrent(), 0);
    EXPECT_EQ(doc.CurrentTag(), "Errors");
    EXPECT_EQ(doc.RemoveCurrent(), -1);
    EXPECT_EQ(doc.CurrentTag(), "Errors");
    EXPECT_EQ(doc.GoChild(1), 0);
    EXPECT_EQ(doc.GetChildContent("K"), "1");

    // Tags that would not read back are refused.
    EXPECT_EQ(doc.GoRoot(true), 0);
    EXPECT_EQ(doc.EnterNewChild("has space"), -1);
    EXPECT_EQ(doc.NewChild("", "x"), -1);
    EXPECT_EQ(doc.SetTag("a/b"), -1);
    EXPECT_EQ(doc.CurrentTag(), "Errors");

    // After Clear there is no cursor; moves fail until GoRoot.
    doc.Clear();
    EXPECT_EQ(doc.GoChild(0), -1);
    EXPECT_EQ(doc.NewChild("K", "v"), -1);
    EXPECT_EQ(doc.GoRoot(false), 0);
    EXPECT_EQ(doc.CurrentTag(), "unnamed");
}

TEST(DataDocument, SaveIsAtomicAndPrivate) {
    TempFolder temp;
    CDataDocument doc;
    BuildGoldenTree(doc);
    const std::string path = temp / "file.dat";
    ASSERT_EQ(doc.SaveFile(path, "pw"), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string before = ReadBytes(path);

    // A write that fails half way (the file-size limit stands in for a full disk) reports -1
    // and leaves the old file and no temporary file behind.
    CDataDocument big;
    big.NewDocument("Big");
    big.NewChild("K", std::string(1 << 20, 'x'));
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Held());
    const int rc = big.SaveFile(path, "pw");
    limit.Lift();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(ReadBytes(path), before);
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp.Path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);

    // A path that cannot be written is reported too.
    EXPECT_EQ(doc.SaveFile(path + "/below-a-file.dat", "pw"), -1);
    EXPECT_EQ(doc.SaveFile(temp.Path(), "pw"), -1);
}

TEST(DataDocument, ReadCountValue) {
    std::string password;
    ASSERT_EQ(GetDataFilePassword(password), 0);
    TempFolder temp;
    const auto save = [&](const std::string& name, const std::string& xml) {
        CDataDocument doc;
        ASSERT_EQ(doc.LoadBytes(xml, "", ""), 0);
        ASSERT_EQ(doc.SaveFile(temp / name, password), 0);
    };
    save("list.dat", "<Index><Count><Total>-12abc</Total><LastOrder>3</LastOrder></Count></Index>");
    save("nocount.dat", "<Index><Item/></Index>");
    save("nokey.dat", "<Index><Count/></Index>");
    EXPECT_EQ(ReadCountValue("Index", "Total", temp / "list.dat"), -12);
    EXPECT_EQ(ReadCountValue("index", "LastOrder", temp / "list.dat"), 3);
    EXPECT_EQ(ReadCountValue("Errors", "Total", temp / "list.dat"), 0);  // another root
    EXPECT_EQ(ReadCountValue("Index", "Total", temp / "missing.dat"), 0);
    EXPECT_EQ(ReadCountValue("Index", "Total", temp / "nocount.dat"), -1);
    EXPECT_EQ(ReadCountValue("Index", "Total", temp / "nokey.dat"), 0);
}

TEST(DataDocument, TaskFolderNames) {
    // Expected texts from an independent Base64 of the UTF-16LE text.
    const std::pair<int, const char*> cases[] = {
        {1, "MQBEAHIAYQB2AGkAawAtAFQAYQBzAGsAMQA="},
        {0, "MABEAHIAYQB2AGkAawAtAFQAYQBzAGsAMAA="},
        {-1, "LQAxAEQAcgBhAHYAaQBrAC0AVABhAHMAawAtADEA"},
        {12345, "MQAyADMANAA1AEQAcgBhAHYAaQBrAC0AVABhAHMAawAxADIAMwA0ADUA"},
        {INT_MAX,
         "MgAxADQANwA0ADgAMwA2ADQANwBEAHIAYQB2AGkAawAtAFQAYQBzAGsAMgAxADQANwA0ADgAMwA2ADQANwA="},
        {INT_MIN,
         "LQAyADEANAA3ADQAOAAzADYANAA4AEQAcgBhAHYAaQBrAC0AVABhAHMAawAtADIAMQA0ADcANAA4ADMANgA0ADg"
         "A"},
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(MakeTaskFolderName(id), expected) << id;
    EXPECT_EQ(MakeTaskFolderName(1).size(), 36u);
}

TEST(DataValues, ReadingRule) {
    struct Case {
        const char* text;
        int32_t i32;
        int64_t i64;
    };
    const Case cases[] = {
        {"-12abc", -12, -12},
        {"abc", 0, 0},
        {"", 0, 0},
        {"  +7", 7, 7},
        {"\t-0", 0, 0},
        {"2147483648", INT32_MAX, 2147483648LL},
        {"-2147483649", INT32_MIN, -2147483649LL},
        {"99999999999999999999999", INT32_MAX, INT64_MAX},
        {"18446744073709551615", INT32_MAX, INT64_MAX},
        {"-9223372036854775809", INT32_MIN, INT64_MIN},
        {"- 5", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseInt32Value(c.text), c.i32) << c.text;
        EXPECT_EQ(ParseInt64Value(c.text), c.i64) << c.text;
    }
    EXPECT_EQ(FormatInt32Value(INT32_MIN), "-2147483648");
    EXPECT_EQ(FormatInt64Value(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(FormatUInt64Value(UINT64_MAX), "18446744073709551615");
}

TEST(DataFilePassword, ResolvedFromVariableThenConfiguration) {
    TempFolder temp;
    WriteBytes(temp / "good.conf",
               "# comment\r\n\r\nOther=1\r\n  DataFilePassword =  Abc def 123  \r\n");
    WriteBytes(temp / "empty.conf", "DataFilePassword=\n");
    WriteBytes(temp / "none.conf", "# DataFilePassword=commented\n");
    struct Case {
        const char* variable;
        std::string config;
        int rc;
        const char* password;
    };
    const Case cases[] = {
        {"from-env", temp / "good.conf", 0, "from-env"},
        {nullptr, temp / "good.conf", 0, "Abc def 123"},
        {"", temp / "good.conf", 0, "Abc def 123"},
        {nullptr, temp / "empty.conf", -1, ""},
        {nullptr, temp / "none.conf", -1, ""},
        {nullptr, temp / "missing.conf", -1, ""},
    };
    for (const Case& c : cases) {
        std::string password = "stale";
        EXPECT_EQ(ResolveDataFilePassword(c.variable, c.config, password), c.rc) << c.config;
        EXPECT_EQ(password, c.password) << c.config;
    }
    // The configuration installed beside the program gives a 20-character value.
    std::string installed;
    ASSERT_EQ(ResolveDataFilePassword(nullptr, ProgramFolderPath() + kConfigFileName, installed),
              0);
    EXPECT_EQ(installed.size(), 20u);
}
