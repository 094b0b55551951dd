// Message boxes the preset store shows to the user, behind a seam so that tests run headless.
#pragma once

#include <string>

namespace obel {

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
