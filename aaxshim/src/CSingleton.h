// Base of the shim's process-wide objects: created on first use under a static mutex with a second
// test, released by DeleteInstance, destroyed for good when the library unloads.
//
// A released object is not deleted while a thread may still be using it: DeleteInstance clears the
// instance pointer and retires the object; retired objects are deleted as soon as no thread is
// inside a Use scope (checked when an object is released or created) and at unload. Threads that
// call into the object hold a Use for the length of the call.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

template <typename T>
class CSingleton {
public:
    virtual ~CSingleton() = default;

    // Marks the calling thread as inside the object for the scope's lifetime.
    class Use {
    public:
        Use() { state.users.fetch_add(1); }
        ~Use() { state.users.fetch_sub(1); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
    };

    static T* GetInstance() {
        T* existing = state.instance.load();
        if (existing != nullptr) return existing;
        std::lock_guard<std::mutex> lock(state.mutex);
        existing = state.instance.load();
        if (existing == nullptr) {
            DeleteUnusedRetired();
            existing = new T();
            state.instance.store(existing);
        }
        return existing;
    }

    static void DeleteInstance() {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (T* old = state.instance.exchange(nullptr)) {
            static_cast<CSingleton<T>*>(old)->Retire();
            state.retired.push_back(old);
        }
        DeleteUnusedRetired();
    }

    // Objects released but not yet deleted (for tests).
    static size_t RetiredCount() {
        std::lock_guard<std::mutex> lock(state.mutex);
        return state.retired.size();
    }

protected:
    // Called under the mutex when the object is released; it stays readable until deleted.
    virtual void Retire() {}

private:
    // Under the mutex. A thread that enters after the instance pointer was cleared can only reach
    // the new object, so retired ones are unused once the user count has been seen at zero.
    static void DeleteUnusedRetired() {
        if (state.retired.empty() || state.users.load() != 0) return;
        for (T* object : state.retired) delete object;
        state.retired.clear();
    }

    struct State {
        std::mutex mutex;
        std::atomic<T*> instance{nullptr};
        std::atomic<int> users{0};
        std::vector<T*> retired;
        ~State() {
            delete instance.exchange(nullptr);
            for (T* object : retired) delete object;
        }
    };
    static inline State state;
};
