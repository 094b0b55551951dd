// Message boxes the preset store shows to the user, behind a seam so that tests run headless.
#pragma once

#include <string>

namespace obel {

inline constexpr const char* kImportFailedTitle = "Import failed";
inline constexpr const char* kCorruptedFileMessage = "Your file seems to be corrupted !";
inline constexpr const char* kImportNotWrittenMessage = "The bank could not be written into the preset folder.";

class MessageBoxProvider {
public:
    virtual ~MessageBoxProvider() = default;
    // Modal on the UI thread; returns when the user has closed the box.
    virtual void showWarning(const std::string& title, const std::string& message) = 0;
};

// The provider in use (JUCE's alert window unless a test installed another).
MessageBoxProvider& messageBoxProvider();
// Installs a provider (not owned); null restores the JUCE one.
void setMessageBoxProvider(MessageBoxProvider* provider);

}  // namespace obel
