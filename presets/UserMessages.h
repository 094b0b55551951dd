// Message boxes the preset store shows to the user, behind a seam so that tests run headless.
#pragma once

#include <string>

namespace obel {

struct FileFailure;

inline constexpr const char* kImportFailedTitle = "Import failed";
inline constexpr const char* kCorruptedFileMessage = "Your file seems to be corrupted !";
inline constexpr const char* kImportNotWrittenMessage = "The bank could not be written into the preset folder.";

// What a bank import did. The player is told why it failed only once no lock is held (showWarning is a
// modal loop).
enum class BankImportResult {
    imported,
    nothingRead,  // no file object, or no library: nothing to tell the player
    damagedFile,
    notWritten,  // read, but its folders could not be written, or the library's folders changed meanwhile
    stopped,     // stopped on request (its editor closed) before it was put into the library
};
// The text of the "Import failed" box for that result; null when there is nothing to tell.
const char* importFailureMessage(BankImportResult result);
inline constexpr const char* kImportStoppedTitle = "Import stopped";
// What the next open of an editor tells of an import that the editor's close stopped: `bankFile` is
// the full path of the chosen file (its name is shown).
std::string importStoppedMessage(const std::string& bankFile);

inline constexpr const char* kExportFailedTitle = "Export failed";
inline constexpr const char* kSaveFailedTitle = "Save failed";
inline constexpr const char* kDeleteFailedTitle = "Delete failed";
// "All" lists the presets of every bank and has no folder of its own: told before any file is chosen.
inline constexpr const char* kNothingToExportFromAllMessage =
    "There is nothing to export: \"All\" lists the presets of the other banks and is no bank of its own. "
    "Choose a bank, or a preset of one, and export again.";
inline constexpr const char* kFileKeptNote = "A file already there under that name is unchanged.";
inline constexpr const char* kNothingToExportMessage =
    "There is nothing to export: the bank or sub-bank holds no preset.";
inline constexpr const char* kPresetNotSavedMessage = "The preset was not saved.";

// Why a file operation failed, in the player's words (fileFailureWords), by the system's error number.
inline constexpr const char* kDiskFullReason = "the disk is full";
inline constexpr const char* kNotPermittedReason = "its permissions do not allow it";
inline constexpr const char* kReadOnlyDiskReason = "the disk is read-only";
inline constexpr const char* kMissingReason = "it does not exist";
inline constexpr const char* kNotAFileReason = "a folder or another special file stands in its place";
inline constexpr const char* kDamagedReason = "it is damaged";
inline constexpr const char* kNoPresetReason = "it holds no preset";
inline constexpr const char* kDiskErrorReason = "the disk reported an error";
inline constexpr const char* kRefusedReason = "it lies outside the preset folder, or there is no preset folder";

// The player's words for why the operation of a file failure failed ("the disk is full"); the reasons
// above, or the system's own text for a rarer error number.
std::string fileFailureWords(const FileFailure& failure);
// The text of the "Delete failed" box for `name` (a bank, sub-bank or preset): gone meanwhile (another
// program changed the library), or not deleted for the failure noted.
std::string deleteFailureMessage(const std::string& name, bool gone, const FileFailure& failure);
// The text of the "Export failed" box: the bank file (full path; its name is shown) was not written,
// and why: the failure the export noted, about the bank file itself (FailureOf::chosenFile) or a file of
// the library it read.
std::string exportFailureMessage(const std::string& bankFile, const FileFailure& failure);
// The text of the "Save failed" box, from the failure the save noted (none noted: no reason given; an
// earlier change's failure: that change must be put right first, and its file is named).
std::string saveFailureMessage(const FileFailure& failure);
// The text of the "Delete failed" box when the current element `name` cannot be told from another that
// fits what is known of it (a session restored onto one of several elements of that name).
std::string cannotTellWhichMessage(const std::string& name);
// Why nothing was exported of the current element: it cannot be told from a look-alike, or it is gone.
inline constexpr const char* kCurrentNotToldApartMessage =
    "The current preset cannot be told from another of the same name. Choose it in the menus, then export "
    "again.";
inline constexpr const char* kCurrentGoneMessage =
    "What was current is no longer in the preset library: another program changed it. Choose what to export in "
    "the menus.";

inline constexpr const char* kSavedAsNewTitle = "Saved as new";
// A save whose `level` ("bank", "sub-bank" or "preset") named `was` is no longer in the library, deleted
// by another instance or process, made it anew: the sound is in the new preset at `now`
// (bank/sub-bank/preset).
std::string savedAsNewMessage(const std::string& level, const std::string& was, const std::string& now);
// A save whose `level` named `was` fits more than one element of the library (a session's chunk naming
// one of several presets of that name), none of which it can tell to be its own: the sound is in a new
// preset at `now`, beside them, and none of them is written over.
std::string savedBesideAlikeMessage(const std::string& level, const std::string& was, const std::string& now);
// A save whose `level` named `was`, which is gone from where the library held it, while one element of the
// library is listed under its names there (a copy, or another element given them): nothing proves that one
// to be this sound's, so it was not written over, and the sound is in a new preset at `now`.
std::string savedUnconfirmedMessage(const std::string& level, const std::string& was, const std::string& now);
// A save whose `level` named `was` by a session's chunk that names it exactly, and which was not in the
// library when the session was restored: the sound is in a new preset at `now`.
std::string savedAbsentMessage(const std::string& level, const std::string& was, const std::string& now);
// A save whose `level` named `was` by a session's chunk that fits one element of the library by its
// names, whose stored sound is not the chunk's (one of the two was changed since): nothing proves it is
// that element, and the sound is in a new preset at `now`.
std::string savedChangedMessage(const std::string& level, const std::string& was, const std::string& now);
// A save whose `level` named `was` by the path of a session's chunk of an earlier version (the first words of
// its name), which nothing proves to be any one element of the library: none is written over, and the sound is
// in a new preset at `now`.
std::string savedUnprovenMessage(const std::string& level, const std::string& was, const std::string& now);
// SAVE with "All" current where the preset's own bank is a factory bank (`bank`), or where "All" shows
// no preset (`bank` empty).
std::string notSavedThroughAllMessage(const std::string& bank);

// What the library tells the player at the next toolbar (presets/LibraryNotices.h) when it cannot put
// right or change its folders.
inline constexpr const char* kPresetLibraryTitle = "Preset library";
// A record of a change cut short that is not whole (full path): nothing was done with it.
std::string unusableChangeRecordMessage(const std::string& recordPath);
// A whole record of a change cut short (full path) that cannot be finished or undone yet, for the
// failure noted: no change is made until it is.
std::string unsettledChangeRecordMessage(const std::string& recordPath, const FileFailure& failure);
// The library's lock between processes cannot be taken: the lock file's failure (its path and why).
std::string libraryLockMessage(const FileFailure& failure);

// A name typed into the toolbar that was not given.
inline constexpr const char* kNameRefusedTitle = "Name refused";
// `name`, typed for the `level` ("bank", "sub-bank" or "preset"), breaks the rule of typed names for the
// reason `why` ("it holds a blank"): the text says so and which characters a name may hold.
std::string typedNameRefusedMessage(const std::string& level, const std::string& name, const std::string& why);
// `name`, typed for the `level`, is another element's of that level beside it.
std::string typedNameTakenMessage(const std::string& level, const std::string& name);

class MessageBoxProvider {
public:
    virtual ~MessageBoxProvider() = default;
    // Modal on the UI thread; returns when the user has closed the box, or when the close of the
    // window it was opened for has ended it (an owned dialog, platform/gui/ModalDialogs.h).
    virtual void showWarning(const std::string& title, const std::string& message) = 0;
};

// The provider in use (JUCE's alert window unless a test installed another).
MessageBoxProvider& messageBoxProvider();
// Installs a provider (not owned); null restores the JUCE one.
void setMessageBoxProvider(MessageBoxProvider* provider);

// Shows the warning through the provider in use and returns when the user has closed it. The box runs
// a modal loop: the calling thread holds no lock of the order (platform/LockOrder.h; checked).
void showWarning(const std::string& title, const std::string& message);

}  // namespace obel
