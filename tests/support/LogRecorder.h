// Keeps the lines written to JUCE's log while it is the current logger. Lines may come from any
// thread (a timer's save, a loader); the recorder is the current logger from construction to
// destruction.
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>
#include <vector>

namespace obel::test {

class LogRecorder : public juce::Logger {
public:
    LogRecorder() { juce::Logger::setCurrentLogger(this); }
    ~LogRecorder() override { juce::Logger::setCurrentLogger(nullptr); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    void logMessage(const juce::String& message) override {
        const std::lock_guard<std::mutex> lock(mutex);
        recorded.push_back(message.toStdString());
    }

    std::vector<std::string> lines() const {
        const std::lock_guard<std::mutex> lock(mutex);
        return recorded;
    }

    bool contains(const std::string& line) const {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& recordedLine : recorded)
            if (recordedLine == line) return true;
        return false;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> recorded;
};

}  // namespace obel::test
