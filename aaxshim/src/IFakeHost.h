// The one interface through which an AAX instance drives its hosted plug-in, and the shim's shared
// failure devices (AssertFail, Corvane::CException).
#pragma once

#include "aaxshim/src/AAXShim_AlgorithmContext.h"
#include "aaxshim/src/CLog.h"
#include "aaxshim/src/PathFunctions.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

class AAX_IViewContainer;
class AAXShim_Parameters;

namespace Corvane {

// An adapter's unrecoverable failure inside Process; the render callback catches it.
class CException : public std::exception {
public:
    explicit CException(std::string text) : text(std::move(text)) {}
    const char* what() const noexcept override { return text.c_str(); }

private:
    std::string text;
};

}  // namespace Corvane

// Calling order: construction, GetVendor/GetVersion/GetUniqueID, Start, then (after EffectInit's
// GetParameterCount, GetParameterInfo for every index and SetupProcessing) Process on the render
// thread and everything else on the main thread, then Quit and destruction. A rejected adapter is
// destroyed without Start or Quit. Without a hosted plug-in every operation does nothing and the
// queries answer empty texts and -1.
class IFakeHost {
public:
    explicit IFakeHost(AAXShim_Parameters* owner) : owner(owner) {}
    virtual ~IFakeHost() {}

    virtual void Start() = 0;
    virtual void SetupProcessing() = 0;
    virtual void Quit() = 0;
    virtual std::string GetVendor() = 0;
    virtual std::string GetVersion() = 0;
    virtual int32_t GetUniqueID() = 0;
    virtual int32_t GetParameterCount() = 0;
    // name and value are left alone when it answers false.
    virtual bool GetParameterInfo(int32_t index, std::string& name, float& value) = 0;
    // Render thread.
    virtual void Process(AAXShim_AlgorithmContext* context) = 0;
    virtual void AddInputChangeForProcessing(int32_t index, double value) = 0;
    virtual void SetControllerParameter(int32_t index, double value) = 0;
    virtual void CloseEditor() = 0;
    virtual void CreateGUI(AAX_IViewContainer* container) = 0;
    virtual void GetViewSize(float& width, float& height) = 0;
    virtual int32_t TimerWakeup() { return 0; }
    // size: the whole chunk (state data plus 58); data, when given, receives the state data and
    // holds size bytes.
    virtual void GetState(int32_t& size, char* data) = 0;
    virtual void SetState(int32_t size, const char* data) = 0;

    // Why the adapter holds no plug-in (the library, its entry point or what that returned was
    // refused); empty when it holds one.
    const std::string& RefusalReason() const { return refusal; }

protected:
    AAXShim_Parameters* const owner;
    std::string refusal;
};

// Bytes a state chunk carries beyond the hosted plug-in's own state.
constexpr int32_t kStateChunkExtraBytes = 58;

namespace Corvane::detail {
inline void AppendNamedValues(std::ostringstream&) {}
template <typename Value, typename... Rest>
void AppendNamedValues(std::ostringstream& text, const char* name, const Value& value, const Rest&... rest) {
    text << "\n[LOG] ## " << name << " = " << value;
    AppendNamedValues(text, rest...);
}
void FinishAssertFail(const char* category, const std::string& message, const char* expression);
}  // namespace Corvane::detail

// Consistency check of the adapters: on a false condition logs one error line, stops the log
// writer after its final drain, and throws std::logic_error when the category is enabled at level
// except. Answers the condition, so the caller can skip what depended on it.
template <typename... NamedValues>
bool AssertFail(bool condition, const char* expression, const char* file, int line, const char* category,
                const char* message, const NamedValues&... namedValues) {
    if (condition) return true;
    std::ostringstream text;
    text << "assert fail  => " << expression << "\nat file : " << Corvane::FileNameOf(file) << " +" << line << "\n"
         << message;
    Corvane::detail::AppendNamedValues(text, namedValues...);
    Corvane::detail::FinishAssertFail(category, text.str(), expression);
    return false;
}

#define SHIM_ASSERT(condition, category, message, ...) \
    AssertFail((condition), #condition, __FILE__, __LINE__, category, message, ##__VA_ARGS__)
