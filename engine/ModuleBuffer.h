// An owned, zeroed float buffer that a module allocates in its init and releases in its free.
#pragma once

#include <cstddef>
#include <new>

namespace obel {

// Allocation happens only through allocate(), never in the constructor, so modules can be
// members of the engine by value and still allocate nothing until init.
class ModuleBuffer {
public:
    ModuleBuffer() = default;
    ~ModuleBuffer() { release(); }
    ModuleBuffer(const ModuleBuffer&) = delete;
    ModuleBuffer& operator=(const ModuleBuffer&) = delete;

    // Returns false when memory cannot be had; the buffer is then empty.
    bool allocate(std::size_t count) {
        release();
        data_ = new (std::nothrow) float[count]();
        size_ = data_ != nullptr ? count : 0;
        return data_ != nullptr;
    }

    // Safe to call twice and on a buffer that was never allocated.
    void release() {
        delete[] data_;
        data_ = nullptr;
        size_ = 0;
    }

    float* data() { return data_; }
    const float* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    float* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace obel
