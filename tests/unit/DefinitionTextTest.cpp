// The CREATE texts of a dump: the line end and a copy's database name change in their code
// only, never inside a quoted name, a string literal or a comment.
#include "engine/dump/DefinitionText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The expected text belongs to the transforming call of each test, so a case that must stay
// untouched repeats its input there.
struct TextCase {
    const char* what;
    std::string text;
    std::string expected;
};

TEST(DefinitionText, LineEndsChangeInCodeOnly) {
    const TextCase cases[] = {
        {"code", "CREATE TABLE `t` (\n  `a` int\n)", "CREATE TABLE `t` (\r\n  `a` int\r\n)"},
        {"quoted names", "CREATE TABLE `t\nu` (\n  `c\n``d` int\n)",
         "CREATE TABLE `t\nu` (\r\n  `c\n``d` int\r\n)"},
        {"string literals, with escapes and doubled quotes",
         "DEFAULT 'a\\'\n''b\n' COMMENT \"x\ny\"\n", "DEFAULT 'a\\'\n''b\n' COMMENT \"x\ny\"\r\n"},
        {"a comment, and a version comment, which is code", "/* a\nb */\n/*!50100 PARTITION\nBY */",
         "/* a\nb */\r\n/*!50100 PARTITION\r\nBY */"},
        {"a database statement",
         "CREATE DATABASE `h1z\nx` /*!40100 DEFAULT CHARACTER SET latin1 */",
         "CREATE DATABASE `h1z\nx` /*!40100 DEFAULT CHARACTER SET latin1 */"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WithLineEndsInCode(c.text, "\r\n"), c.expected);
        // The inputs break their code lines with a bare \n, so asking for \n must hand the text
        // back byte for byte.
        EXPECT_EQ(WithLineEndsInCode(c.text, "\n"), c.text);
    }
}

TEST(DefinitionText, DatabaseReferencesInCodeNameTheNewDatabase) {
    const TextCase cases[] = {
        {"a sequence a default calls",
         "`n` int DEFAULT nextval(`src`.`sq`),\n`m` int DEFAULT "
         "nextval(`src`.`sq2`)",
         "`n` int DEFAULT nextval(`new``x`.`sq`),\n`m` int DEFAULT nextval(`new``x`.`sq2`)"},
        {"literals and comments that hold the reference",
         "`a` int DEFAULT '`src`.x' COMMENT '\\'`src`.' /* `src`.y */",
         "`a` int DEFAULT '`src`.x' COMMENT '\\'`src`.' /* `src`.y */"},
        {"another database, or the name without a dot", "`srcx`.`sq` `src`", "`srcx`.`sq` `src`"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The new name holds a backtick, which must come out doubled: `src`.`sq` turns into
        // `new``x`.`sq`. Without a dot after it, `src` is kept, since nothing marks it as a
        // database reference.
        EXPECT_EQ(WithDatabaseRenamed(c.text, "src", "new`x"), c.expected);
    }
}

}  // namespace
