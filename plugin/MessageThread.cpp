// The process's JUCE message thread: started by the first instance, stopped by the last.
#include "plugin/MessageThread.h"

#include "plugin/JuceGuiSupport.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace obel
{

namespace
{

std::mutex lifecycleMutex;     // guards userCount and messageThread
int userCount = 0;             // instances holding the thread
std::thread messageThread;
std::atomic<bool> dispatching { false };
std::atomic<std::thread::id> messageThreadId {};

void runMessageThread (std::promise<void>* ready)
{
    messageThreadId = std::this_thread::get_id();
    // The message manager is created here, which makes this thread JUCE's message thread.
    juce::initialiseJuce_GUI();
    startJuceGui();
    dispatching = true;
    ready->set_value();

    juce::MessageManager::getInstance()->runDispatchLoop();

    dispatching = false;
    stopJuceGui();
    // Deletes the timer thread, the desktop and the message manager; a later acquire starts afresh.
    juce::shutdownJuce_GUI();
    messageThreadId = std::thread::id {};
}

} // namespace

void MessageThread::acquire()
{
    std::lock_guard<std::mutex> lock (lifecycleMutex);
    if (userCount++ > 0)
        return;
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    messageThread = std::thread (runMessageThread, &ready);
    // The first instance goes on only once timers and windows can work.
    started.wait();
}

void MessageThread::release()
{
    std::lock_guard<std::mutex> lock (lifecycleMutex);
    if (userCount == 0 || --userCount > 0)
        return;
    if (auto* manager = juce::MessageManager::getInstanceWithoutCreating())
        manager->stopDispatchLoop(); // the loop ends once it dispatches the quit message
    if (messageThread.joinable())
        messageThread.join();
}

bool MessageThread::isRunning()
{
    return dispatching.load();
}

bool MessageThread::isCurrentThread()
{
    return messageThreadId.load() == std::this_thread::get_id();
}

bool MessageThread::callAndWait (const std::function<void()>& function)
{
    if (isCurrentThread())
    {
        function();
        return true;
    }
    if (! isRunning())
        return false;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (! juce::MessageManager::callAsync ([function, done] {
            function();
            done->set_value();
        }))
        return false;
    finished.wait();
    return true;
}

} // namespace obel
