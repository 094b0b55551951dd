// The texts of the boxes that tell why an export, a save or a delete failed, that an import stopped,
// why a typed name was not given, and of the library's notices.
#include "presets/UserMessages.h"

#include "presets/CCPFileIO.h"

#include <cctype>
#include <cerrno>
#include <system_error>

namespace obel {

namespace {
// Wraps the text in double quotes; quotes inside the text are left as they are.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Only '/' separates parts: "/a/b/My.ccp" gives "My.ccp", a path without '/' comes back whole, and
// one ending in '/' gives an empty name.
std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A failure with neither a path nor an error number was never filled in, and callers then give
// their text without a reason.
bool isNoted(const FileFailure& failure) { return !failure.path.empty() || failure.error != 0; }
}  // namespace

std::string importStoppedMessage(const std::string& bankFile) {
    return "Import of " + fileNameOf(bankFile) + " stopped when the editor closed: nothing was imported.";
}

// Errors that share a reason are grouped, so a full disk and an exceeded quota both read as a full
// disk. Error 0 gets the refusal reason, not a success text.
std::string fileFailureWords(const FileFailure& failure) {
    switch (failure.error) {
        case ENOSPC:
        case EDQUOT: return kDiskFullReason;
        case EACCES:
        case EPERM: return kNotPermittedReason;
        case EROFS: return kReadOnlyDiskReason;
        case ENOENT:
        case ENOTDIR: return kMissingReason;
        case EISDIR: return kNotAFileReason;
        case EBADMSG: return kDamagedReason;
        case ENODATA: return kNoPresetReason;
        case EIO: return kDiskErrorReason;
        case 0: return kRefusedReason;
        default: break;
    }
    // Any other number falls back to the standard library's text for it, with the first letter
    // lowered so it reads in the middle of a sentence. The cast to unsigned char keeps tolower
    // defined for negative chars, and the empty check guards words[0].
    std::string words = std::generic_category().message(failure.error);
    if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

// The cause first; the file a player may have to look at on a line of its own.
namespace {
// An earlier change of the library, cut short, that still cannot be put right: the file named is its.
std::string earlierChangeWords(const FileFailure& failure) {
    // The reason goes in parentheses, and the path goes on a line of its own after the colon.
    return "an earlier change of the preset library, cut short, must be put right first, and it cannot be yet (" +
           fileFailureWords(failure) + "):\n" + quoted(failure.path) + " could not be changed.";
}
}  // namespace

// The three codes checked first name no file, so they get a fixed text whatever the path; they
// come before isNoted, which would count them as noted. Example: bankFile "/x/My.ccp" with ENOENT
// on the library file "/lib/a" gives "My.ccp" was not written: a file of the preset library could
// not be read (it does not exist):, then "/lib/a" and the kept-file note on lines of their own.
std::string exportFailureMessage(const std::string& bankFile, const FileFailure& failure) {
    const std::string head = quoted(fileNameOf(bankFile)) + " was not written";
    if (failure.error == ENODATA) return head + ". " + kNothingToExportMessage;
    if (failure.error == ENOTUNIQ) return head + ". " + kCurrentNotToldApartMessage;
    if (failure.error == EIDRM) return head + ". " + kCurrentGoneMessage;
    if (!isNoted(failure)) return head + ". " + kFileKeptNote;
    // A failure of the chosen file itself gives only its reason; no path is shown.
    if (failure.of == FailureOf::chosenFile) return head + ": " + fileFailureWords(failure) + ". " + kFileKeptNote;
    return head + ": a file of the preset library could not be read (" + fileFailureWords(failure) + "):\n" +
           quoted(failure.path) + "\n" + kFileKeptNote;
}

// `level` goes in as given, and `was` and `now` are quoted unchanged.
std::string savedAsNewMessage(const std::string& level, const std::string& was, const std::string& now) {
    return "The " + level + " " + quoted(was) +
           " is no longer in the preset library: the sound was saved as a new preset, " + quoted(now) + ".";
}

std::string savedBesideAlikeMessage(const std::string& level, const std::string& was, const std::string& now) {
    return "More than one " + level + " of the preset library is named " + quoted(was) +
           " and nothing tells which one this sound belongs to: none of them was written over, and the sound was "
           "saved as a new preset beside them, " +
           quoted(now) + ".";
}

std::string savedUnconfirmedMessage(const std::string& level, const std::string& was, const std::string& now) {
    return "The " + level + " " + quoted(was) +
           " of the preset library is not the one this sound was taken from, as far as anything proves: it was not "
           "written over, and the sound was saved as a new preset, " +
           quoted(now) + ".";
}

std::string savedAbsentMessage(const std::string& level, const std::string& was, const std::string& now) {
    return "The " + level + " " + quoted(was) +
           " was not in the preset library when the session was opened: the sound was saved as a new preset, " +
           quoted(now) + ".";
}

// `level` appears twice here, once more in the clause saying nothing proves the session is that
// element.
std::string savedChangedMessage(const std::string& level, const std::string& was, const std::string& now) {
    return "The " + level + " " + quoted(was) +
           " is in the preset library, but the sound it holds there is not this session's: one of the two was "
           "changed since the session was saved, so nothing proves the session is that " +
           level + ". It was not written over, and the sound was saved as a new preset, " + quoted(now) + ".";
}

std::string savedUnprovenMessage(const std::string& level, const std::string& was, const std::string& now) {
    return "This session names the " + level + " " + quoted(was) +
           " by the first words of its name, as an earlier version of the instrument did, and nothing proves which "
           "one of the preset library it is: "
           "none was written over, and the sound was saved as a new preset, " +
           quoted(now) + ".";
}

// An empty `bank` selects the text for "All" showing no preset; any other value is taken as a
// factory bank's name.
std::string notSavedThroughAllMessage(const std::string& bank) {
    if (bank.empty()) return "The \"All\" bank shows no preset here: there is nothing to save into.";
    return "This preset lives in the factory bank \"" + bank +
           "\", which is not saved into. Save it as a new preset of a user bank instead.";
}

// There are three shapes: no reason when nothing was noted; an earlier change's failure through
// earlierChangeWords; otherwise the reason, then the path on its own line.
std::string saveFailureMessage(const FileFailure& failure) {
    if (!isNoted(failure)) return kPresetNotSavedMessage;
    if (failure.of == FailureOf::earlierChange) return "The preset was not saved: " + earlierChangeWords(failure);
    return "The preset was not saved: " + fileFailureWords(failure) + ".\n" + quoted(failure.path) +
           " could not be written.";
}

std::string cannotTellWhichMessage(const std::string& name) {
    return quoted(name) +
           " was not deleted: more than one element of the library fits what this session knows of it, and "
           "nothing tells which one it is. Choose it in the menus, then delete it.";
}

// `gone` wins over any failure passed with it, and the failure is then not looked at.
std::string deleteFailureMessage(const std::string& name, bool gone, const FileFailure& failure) {
    if (gone)
        return quoted(name) +
               " is no longer in the library: another program changed the library meanwhile. The menus now show "
               "the library as it is.";
    // From here the shapes follow saveFailureMessage, but they end in "could not be changed".
    if (!isNoted(failure)) return quoted(name) + " was not deleted.";
    if (failure.of == FailureOf::earlierChange)
        return quoted(name) + " was not deleted: " + earlierChangeWords(failure);
    return quoted(name) + " was not deleted: " + fileFailureWords(failure) + ".\n" + quoted(failure.path) +
           " could not be changed.";
}

std::string unusableChangeRecordMessage(const std::string& recordPath) {
    return "A change of the preset library that was cut short cannot be put right: its record is cut, damaged, "
           "of another version or of another change's files. It was neither finished nor undone and nothing was "
           "deleted, but banks or presets it moved may be missing from the menus. The record:\n" +
           quoted(recordPath);
}

// The reason and path are added only for a noted failure; either way the text ends with the
// refusal and the record's path. For example, EROFS on "/lib/x" gives "...cannot be put right yet:
// the disk is read-only." with the quoted path and " could not be changed" on the next line,
// before the rest.
std::string unsettledChangeRecordMessage(const std::string& recordPath, const FileFailure& failure) {
    std::string message = "A change of the preset library that was cut short cannot be put right yet";
    if (isNoted(failure))
        message += ": " + fileFailureWords(failure) + ".\n" + quoted(failure.path) + " could not be changed";
    return message +
           ".\nUntil it is, saves, imports, renames and deletions are refused (each of them, and every opening of "
           "the library, tries again), and banks or presets it moved may be missing from the menus. The record:\n" +
           quoted(recordPath);
}

std::string libraryLockMessage(const FileFailure& failure) {
    return "The preset library cannot be changed: its lock file cannot be used (" + fileFailureWords(failure) + "):\n" +
           quoted(failure.path) + "\nPresets load as before, but saves, imports, renames and deletions are refused.";
}

// The rule in the text is fixed wording, and this function checks nothing: `why` comes from the
// caller and is placed after the colon.
std::string typedNameRefusedMessage(const std::string& level, const std::string& name, const std::string& why) {
    return "The name " + quoted(name) + " was not given to the " + level + ": " + why +
           ". A name typed here is 1 to 31 characters long, each of them a letter A-Z or a-z, a digit, or one of "
           "& ( ) + - . _ (a blank is none of them).";
}

std::string typedNameTakenMessage(const std::string& level, const std::string& name) {
    // Any level other than "bank" or "sub-bank" is taken as a preset's. For example, "sub-bank"
    // gives "...another sub-bank of this bank has it.", while a bank gets no place phrase.
    const std::string beside = level == "bank" ? "" : level == "sub-bank" ? " of this bank" : " of this sub-bank";
    return "The name " + quoted(name) + " was not given to the " + level + ": another " + level + beside + " has it.";
}

}  // namespace obel
