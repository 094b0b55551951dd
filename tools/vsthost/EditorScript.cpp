// Parser of editor scripts.
#include "tools/vsthost/EditorScript.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace obel::vsthost {

namespace {

// Lower-cases each byte. The cast to unsigned char keeps bytes above 127 from reaching
// std::tolower as negative values, which it does not accept.
std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Takes the next whitespace-separated word and accepts it only if strtol used all of it. For
// example, "12" gives 12, while "12px", "x" or a missing word give false and leave value as it
// was.
bool readInt(std::istringstream& in, int& value) {
    std::string word;
    if (!(in >> word)) return false;
    char* end = nullptr;
    const long parsed = std::strtol(word.c_str(), &end, 10);
    // end at the start means no digits at all, and a character other than the terminator means
    // trailing garbage. Either way the whole word is rejected.
    if (end == word.c_str() || *end != '\0') return false;
    value = static_cast<int>(parsed);
    return true;
}

// Same rule as readInt, with strtof. Here value is written even when the word is then rejected;
// the caller drops the whole line in that case.
bool readFloat(std::istringstream& in, float& value) {
    std::string word;
    if (!(in >> word)) return false;
    char* end = nullptr;
    value = std::strtof(word.c_str(), &end);
    return end != word.c_str() && *end == '\0';
}

// Consumes every remaining word of the line and ORs in its bit, using the layout documented on
// ScriptStep::buttons. Modifiers alone do not count as a button. For example, "click 10 20 shift"
// ends as 16|2 = 18, a shift-left-click, and no words at all give 2. Any other word fails with
// reason set.
bool readButtons(std::istringstream& in, int32_t& buttons, std::string& reason) {
    buttons = 0;
    std::string word;
    bool anyButton = false;
    while (in >> word) {
        if (word == "left") {
            buttons |= 2;
            anyButton = true;
        } else if (word == "middle") {
            buttons |= 4;
            anyButton = true;
        } else if (word == "right") {
            buttons |= 8;
            anyButton = true;
        } else if (word == "shift")
            buttons |= 16;
        else if (word == "alt")
            buttons |= 64;
        else {
            reason = "unknown button " + word;
            return false;
        }
    }
    if (!anyButton) buttons |= 2;
    return true;
}

}  // namespace

// Splits text into lines, strips comments, and dispatches on the first word. It appends one
// ScriptStep per non-blank line. Parsing stops at the first bad line with error "line N: reason",
// or "bad arguments to CMD" when no reason was set; steps keeps what was parsed before. N counts
// blank and comment-only lines too, so step.line matches the file.
bool parseEditorScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // A '#' anywhere cuts the rest of the line, including inside the text of type or
        // await-output, so those arguments cannot contain '#'.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string command;
        // A blank or comment-only line gives no step but has already advanced number.
        if (!(in >> command)) continue;
        ScriptStep step;
        step.line = number;
        std::string reason;
        bool ok = true;
        if (command == "move") {
            step.kind = ScriptStep::Kind::Move;
            // Words after Y are not looked at, so "move 10 20 extra" is accepted.
            ok = readInt(in, step.x) && readInt(in, step.y);
        } else if (command == "down" || command == "up" || command == "click") {
            step.kind = command == "down" ? ScriptStep::Kind::Down
                        : command == "up" ? ScriptStep::Kind::Up
                                          : ScriptStep::Kind::Click;
            ok = readInt(in, step.x) && readInt(in, step.y) && readButtons(in, step.buttons, reason);
        } else if (command == "wheel") {
            step.kind = ScriptStep::Kind::Wheel;
            ok = readInt(in, step.x) && readInt(in, step.y) && readFloat(in, step.amount);
        } else if (command == "note") {
            std::string which;
            in >> which;
            // Any word other than "on" picks NoteOff here; the ok check below then rejects words
            // other than "on" and "off".
            step.kind = which == "on" ? ScriptStep::Kind::NoteOn : ScriptStep::Kind::NoteOff;
            step.velocity = which == "on" ? 100 : 0;
            ok = (which == "on" || which == "off") && readInt(in, step.key) && step.key >= 0 && step.key <= 127;
            int velocity = 0;
            // The velocity is optional and read only for note on. A trailing word that is not an
            // integer keeps the default of 100 instead of failing the line.
            if (ok && step.kind == ScriptStep::Kind::NoteOn && readInt(in, velocity)) step.velocity = velocity;
        } else if (command == "cc") {
            step.kind = ScriptStep::Kind::Controller;
            // cc reuses key for the controller number and velocity for the value; both must lie in
            // 0..127.
            ok = readInt(in, step.key) && readInt(in, step.velocity) && step.key >= 0 && step.key <= 127 &&
                 step.velocity >= 0 && step.velocity <= 127;
        } else if (command == "type" || command == "key" || command == "window" || command == "close" ||
                   command == "await" || command == "gone" || command == "await-output" || command == "await-file" ||
                   command == "gone-file") {
            step.kind = command == "type"           ? ScriptStep::Kind::Type
                        : command == "key"          ? ScriptStep::Kind::Key
                        : command == "window"       ? ScriptStep::Kind::Window
                        : command == "close"        ? ScriptStep::Kind::Close
                        : command == "gone"         ? ScriptStep::Kind::Gone
                        : command == "await-output" ? ScriptStep::Kind::AwaitOutput
                        : command == "await-file"   ? ScriptStep::Kind::AwaitFile
                        : command == "gone-file"    ? ScriptStep::Kind::GoneFile
                                                    : ScriptStep::Kind::Await;
            // The argument is the rest of the line after leading whitespace, so "type hello world"
            // keeps its inner space. An empty rest makes the line bad.
            std::getline(in >> std::ws, step.path);
            ok = !step.path.empty();
            // The keys that steer a menu are written in lower case too; X knows them capitalised.
            if (step.kind == ScriptStep::Kind::Key)
                for (const char* name : {"Down", "Up", "Return", "Escape"})
                    if (lowerCase(step.path) == lowerCase(name)) step.path = name;
        } else if (command == "close-editor" || command == "close-instance" || command == "threads" ||
                   command == "unloaded") {
            step.kind = command == "close-editor"     ? ScriptStep::Kind::CloseEditor
                        : command == "close-instance" ? ScriptStep::Kind::CloseInstance
                        : command == "unloaded"       ? ScriptStep::Kind::Unloaded
                                                      : ScriptStep::Kind::Threads;
            std::string extra;
            // These commands take no argument: any further word makes the line bad.
            ok = !(in >> extra);
        } else if (command == "set") {
            step.kind = ScriptStep::Kind::Set;
            // set stores the parameter index in id and the value in amount.
            ok = readInt(in, step.id) && readFloat(in, step.amount);
        } else if (command == "wait") {
            step.kind = ScriptStep::Kind::Wait;
            ok = readInt(in, step.milliseconds) && step.milliseconds >= 0;
        } else if (command == "program") {
            step.kind = ScriptStep::Kind::Program;
            ok = readInt(in, step.id) && step.id >= 0;
        } else if (command == "shot" || command == "screen" || command == "chunk" || command == "restore") {
            step.kind = command == "shot"     ? ScriptStep::Kind::Shot
                        : command == "screen" ? ScriptStep::Kind::Screen
                        : command == "chunk"  ? ScriptStep::Kind::Chunk
                                              : ScriptStep::Kind::Restore;
            // Only the first word is taken as the file, so a file name cannot contain spaces. id
            // starts at 1, the editor's instance, and only restore changes it.
            ok = static_cast<bool>(in >> step.path);
            step.id = 1;
            // The instance number is read only when something follows the file. That word must
            // then be an integer of at least 1.
            if (ok && step.kind == ScriptStep::Kind::Restore && !(in >> std::ws).eof())
                ok = readInt(in, step.id) && step.id >= 1;
            // A rectangle is read only when the word after the file parses as an integer. All four
            // numbers must then follow, with x, y ≥ 0 and width, height > 0; for example, "shot
            // a.png 10 20 100 50".
            if (ok && step.kind == ScriptStep::Kind::Shot && readInt(in, step.x))
                ok = readInt(in, step.y) && readInt(in, step.width) && readInt(in, step.height) && step.x >= 0 &&
                     step.y >= 0 && step.width > 0 && step.height > 0;
        } else {
            reason = "unknown command " + command;
            ok = false;
        }
        if (!ok) {
            // A specific reason such as "unknown button middel" takes precedence over the generic
            // "bad arguments to" message.
            error = "line " + std::to_string(number) + ": " + (reason.empty() ? "bad arguments to " + command : reason);
            return false;
        }
        steps.push_back(step);
    }
    return true;
}

}  // namespace obel::vsthost
