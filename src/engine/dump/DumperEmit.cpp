// The session statements that open and close a dump body, and the character-set switch
// written before rows; they leave through CEngineOutput's WrapVersioned and Emit.
#include <string>

#include "engine/dump/MySQLDumper.h"
#include "engine/session/OwnSessionSettings.h"

namespace {

// One statement of the preamble or epilogue. `option` points to the member of Options that
// switches it on, where 0 leaves it out; `version` goes to EmitStatement with the text.
struct BodyStatement {
    int32_t CDumpAdvancedSettings::*option;  // null: always written
    const char* text;
    int32_t version;
};

// Statements that do not depend on the character set; the preamble's character-set
// statements and its SQL_NOTES line are built in place.
constexpr BodyStatement kPreambleTail[] = {
    {&CDumpAdvancedSettings::AddSetUNIQUEChecks,
     "SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0", 40101},
    {&CDumpAdvancedSettings::AddSetForeignKeyChecks,
     "SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0", 40101},
    {&CDumpAdvancedSettings::SetTimeZoneAsUTC, "SET @OLD_TIME_ZONE=@@TIME_ZONE", 40103},
    {&CDumpAdvancedSettings::SetTimeZoneAsUTC, "SET TIME_ZONE='+00:00'", 40103},
    {nullptr, "SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO'", 40101},
};

// The order matters for the character set: SET NAMES changes the client, results and connection
// values together, so it comes before their restores. The collation follows the connection
// character set, because setting that one also resets the collation. Each @OLD_ variable read here
// is saved in the preamble under the same option; a row under a different option could restore
// from a variable that was never set.
constexpr BodyStatement kEpilogue[] = {
    {&CDumpAdvancedSettings::AddSetNamesCharacter, "SET NAMES DEFAULT", 40101},
    {&CDumpAdvancedSettings::AddSetNamesCharacter,
     "SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS", 0},
    {&CDumpAdvancedSettings::AddSetNamesCharacter,
     "SET CHARACTER_SET_CONNECTION=@OLD_CHARACTER_SET_CONNECTION", 0},
    {&CDumpAdvancedSettings::AddSetNamesCharacter,
     "SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION", 0},
    {&CDumpAdvancedSettings::AddSetNamesCharacter,
     "SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT", 0},
    {&CDumpAdvancedSettings::AddSetUNIQUEChecks, "SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS", 40101},
    {&CDumpAdvancedSettings::AddSetForeignKeyChecks,
     "SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS", 40101},
    {&CDumpAdvancedSettings::SetTimeZoneAsUTC, "SET TIME_ZONE=@OLD_TIME_ZONE", 40103},
    {nullptr, "SET SQL_MODE=@OLD_SQL_MODE", 40101},
};

}  // namespace

// Saves nothing and does not look at Options: the values to return to are those EmitPreamble put
// in the @OLD_ variables. The first statement that EmitStatement answers with 0 ends the switch,
// so the ones before it may already have gone out.
int CMySQLDumper::EmitCharsetSwitch(std::string_view charset) {
    const std::string name = Literal(charset);
    if (EmitStatement("SET CHARACTER_SET_CLIENT=" + name) == 0)
        return kEngineStopped;
    if (EmitStatement("SET CHARACTER_SET_RESULTS=" + name) == 0)
        return kEngineStopped;
    if (EmitStatement("SET CHARACTER_SET_CONNECTION=" + name) == 0)
        return kEngineStopped;
    if (EmitStatement("SET NAMES " + name, 40101) == 0)
        return kEngineStopped;
    return kEngineDone;
}

int CMySQLDumper::EmitPreamble(std::string_view charset, std::string_view collation) {
    if (Options.AddSetNamesCharacter != 0) {
        const std::string c = Literal(charset);
        // The four saves stand before the first change; otherwise the @OLD_ variables would hold
        // the dump's own values and the epilogue would restore those.
        const std::string statements[] = {
            "SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT",
            "SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS",
            "SET @OLD_CHARACTER_SET_CONNECTION=@@CHARACTER_SET_CONNECTION",
            "SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION",
            "SET CHARACTER_SET_CLIENT=" + c,
            "SET CHARACTER_SET_RESULTS=" + c,
            "SET CHARACTER_SET_CONNECTION=" + c,
            "SET COLLATION_CONNECTION=" + Literal(collation),
        };
        for (const std::string& s : statements) {
            if (EmitStatement(s) == 0)
                return kEngineStopped;
        }
        if (EmitStatement("SET NAMES " + c, 40101) == 0)
            return kEngineStopped;
    }
    for (const BodyStatement& s : kPreambleTail) {
        // The null test has to come first, since a null member pointer cannot be applied to
        // Options. With SetTimeZoneAsUTC at 0, for example, both time zone rows are skipped while
        // the SQL_MODE row still goes out.
        if (s.option != nullptr && Options.*s.option == 0)
            continue;
        if (EmitStatement(s.text, s.version) == 0)
            return kEngineStopped;
    }
    for (const COwnSessionSetting& s : kOwnSessionSettings) {
        if (EmitStatement(s.Set, s.Version) == 0)
            return kEngineStopped;
    }
    // SQL_NOTES goes off last, after the other settings. SqlNotesSaved must keep its value until
    // EmitEpilogue, which tests it again to decide whether there is an @OLD_SQL_NOTES to restore.
    if (SqlNotesSaved != 0 &&
        EmitStatement("SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0", 40101) == 0) {
        return kEngineStopped;
    }
    return kEngineDone;
}

// Options must be the same as when EmitPreamble ran, as both pick their statements by them.
int CMySQLDumper::EmitEpilogue() {
    for (const BodyStatement& s : kEpilogue) {
        if (s.option != nullptr && Options.*s.option == 0)
            continue;
        if (EmitStatement(s.text, s.version) == 0)
            return kEngineStopped;
    }
    // The same table gave the preamble its Set texts, so a setting added there is both made and
    // undone.
    for (const COwnSessionSetting& s : kOwnSessionSettings) {
        if (EmitStatement(s.Restore, s.Version) == 0)
            return kEngineStopped;
    }
    // Comes last so that notes stay off while the other restores run.
    if (SqlNotesSaved != 0 && EmitStatement("SET SQL_NOTES=@OLD_SQL_NOTES", 40101) == 0) {
        return kEngineStopped;
    }
    return kEngineDone;
}
