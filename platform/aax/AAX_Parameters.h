// Typed parameters with their taper (normalised ↔ real value) and display delegates, and the
// parameter manager that holds an effect's parameters in creation order.
#pragma once

#include "platform/aax/AAX_Types.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Values cross this interface only as normalised doubles; a parameter's real value of type T stays
// inside its implementation and reaches the outside only as display text from GetValueString.
class AAX_IParameter {
public:
    virtual ~AAX_IParameter() = default;
    virtual const std::string& Identifier() const = 0;
    virtual const std::string& Name() const = 0;
    virtual double GetNormalizedValue() const = 0;
    virtual void SetNormalizedValue(double value) = 0;
    virtual double GetNormalizedDefaultValue() const = 0;
    virtual void SetNumberOfSteps(uint32_t steps) = 0;
    virtual uint32_t GetNumberOfSteps() const = 0;
    virtual void SetType(AAX_EParameterType type) = 0;
    virtual AAX_EParameterType GetType() const = 0;
    virtual bool Automatable() const = 0;
    virtual std::string GetValueString() const = 0;
};

// Converts between the normalised value and the real value of type T; Clone lets a parameter keep
// its own copy of a delegate it was handed by reference.
template <typename T>
class AAX_ITaperDelegate {
public:
    virtual ~AAX_ITaperDelegate() = default;
    virtual T NormalizedToReal(double normalized) const = 0;
    virtual double RealToNormalized(T real) const = 0;
    virtual AAX_ITaperDelegate* Clone() const = 0;
};

template <typename T>
class AAX_IDisplayDelegate {
public:
    virtual ~AAX_IDisplayDelegate() = default;
    virtual std::string ValueToString(T value) const = 0;
    virtual AAX_IDisplayDelegate* Clone() const = 0;
};

template <typename T>
class AAX_CBinaryTaperDelegate : public AAX_ITaperDelegate<T> {
public:
    // Any normalised value of 0.5 or more reads as true and anything below as false, so a stored
    // 0.7 reads as true and maps back to 1.0.
    T NormalizedToReal(double normalized) const override { return normalized >= 0.5; }
    double RealToNormalized(T real) const override { return real ? 1.0 : 0.0; }
    AAX_ITaperDelegate<T>* Clone() const override { return new AAX_CBinaryTaperDelegate(*this); }
};

template <typename T>
class AAX_CBinaryDisplayDelegate : public AAX_IDisplayDelegate<T> {
public:
    AAX_CBinaryDisplayDelegate(const char* falseText, const char* trueText)
        : falseText(falseText), trueText(trueText) {}
    // Any nonzero value shows trueText; only zero shows falseText.
    std::string ValueToString(T value) const override { return value ? trueText : falseText; }
    AAX_IDisplayDelegate<T>* Clone() const override { return new AAX_CBinaryDisplayDelegate(*this); }

private:
    std::string falseText;
    std::string trueText;
};

// RealPrecision 0: no rounding of the real value.
template <typename T, int RealPrecision>
class AAX_CLinearTaperDelegate : public AAX_ITaperDelegate<T> {
public:
    AAX_CLinearTaperDelegate(T minimum, T maximum) : minimum(minimum), maximum(maximum) {}
    // The normalised input is clamped first, so out-of-range values map to the ends. With minimum
    // 20 and maximum 20000, 0.5 gives 20 + 0.5 * 19980 = 10010; for an integer T the cast
    // truncates.
    T NormalizedToReal(double normalized) const override {
        const double clamped = std::clamp(normalized, 0.0, 1.0);
        return static_cast<T>(minimum + clamped * (maximum - minimum));
    }
    double RealToNormalized(T real) const override {
        // A zero-width range would divide by zero, so every real value maps to 0.0 there.
        if (maximum == minimum) return 0.0;
        // Real values outside the range clamp to the nearer end: with 20..20000, a real 30000
        // gives 1.0.
        return std::clamp((static_cast<double>(real) - minimum) / (static_cast<double>(maximum) - minimum), 0.0, 1.0);
    }
    AAX_ITaperDelegate<T>* Clone() const override { return new AAX_CLinearTaperDelegate(*this); }

private:
    T minimum;
    T maximum;
};

// Decimals after the point; Spacer blanks between number and unit (no unit here).
template <typename T, int Decimals, int Spacer>
class AAX_CNumberDisplayDelegate : public AAX_IDisplayDelegate<T> {
public:
    std::string ValueToString(T value) const override {
        char text[64];
        // The empty string padded to width Spacer supplies the blanks. With Decimals 2 and Spacer
        // 1, 3.14159 becomes "3.14 ".
        std::snprintf(text, sizeof text, "%.*f%*s", Decimals, static_cast<double>(value), Spacer, "");
        return text;
    }
    AAX_IDisplayDelegate<T>* Clone() const override { return new AAX_CNumberDisplayDelegate(*this); }
};

// A parameter of real type T. The stored state is the normalised value in [0, 1].
template <typename T>
class AAX_CParameter : public AAX_IParameter {
public:
    // Both delegates are cloned, so the arguments may be temporaries. The default is converted to
    // normalised form once, through the taper.
    AAX_CParameter(const char* identifier, const char* name, T defaultValue, const AAX_ITaperDelegate<T>& taper,
                   const AAX_IDisplayDelegate<T>& display, bool automatable)
        : identifier(identifier), name(name), taper(taper.Clone()), display(display.Clone()), automatable(automatable) {
        // The constructor argument named taper shadows the member, so this-> is needed to reach
        // the cloned delegate.
        defaultNormalized = this->taper->RealToNormalized(defaultValue);
        normalized.store(defaultNormalized, std::memory_order_relaxed);
    }

    const std::string& Identifier() const override { return identifier; }
    const std::string& Name() const override { return name; }
    double GetNormalizedValue() const override { return normalized.load(std::memory_order_relaxed); }
    // Clamping keeps the stored state in [0, 1], so 1.3 is stored as 1.0. Relaxed ordering is
    // enough because no other data is published with the value.
    void SetNormalizedValue(double value) override {
        normalized.store(std::clamp(value, 0.0, 1.0), std::memory_order_relaxed);
    }
    double GetNormalizedDefaultValue() const override { return defaultNormalized; }
    void SetNumberOfSteps(uint32_t value) override { steps = value; }
    uint32_t GetNumberOfSteps() const override { return steps; }
    void SetType(AAX_EParameterType value) override { type = value; }
    AAX_EParameterType GetType() const override { return type; }
    bool Automatable() const override { return automatable; }
    // The text is rebuilt on every call: normalised value, then taper, then display. It always
    // matches the current value.
    std::string GetValueString() const override {
        return display->ValueToString(taper->NormalizedToReal(GetNormalizedValue()));
    }

private:
    std::string identifier;
    std::string name;
    // Written by the instrument's own thread when it changes a value itself, read on the host's.
    std::atomic<double> normalized{0.0};
    double defaultNormalized = 0.0;
    // A parameter has 128 steps and is continuous until SetNumberOfSteps or SetType changes it.
    uint32_t steps = 128;
    AAX_EParameterType type = AAX_eParameterType_Continuous;
    // Own copies of the delegates, so callers may pass temporaries.
    std::unique_ptr<AAX_ITaperDelegate<T>> taper;
    std::unique_ptr<AAX_IDisplayDelegate<T>> display;
    bool automatable;
};

// Holds an effect's parameters in the order they were added.
class AAX_CParameterManager {
public:
    // Takes ownership. Answers the parameter, or null when the identifier is already taken.
    AAX_IParameter* AddParameter(AAX_IParameter* parameter);
    AAX_IParameter* GetParameterByID(const char* identifier) const;
    AAX_IParameter* GetParameter(int32_t index) const;
    int32_t NumParameters() const { return static_cast<int32_t>(parameters.size()); }

private:
    // The manager owns each parameter through unique_ptr and destroys it with the manager.
    std::vector<std::unique_ptr<AAX_IParameter>> parameters;
};
