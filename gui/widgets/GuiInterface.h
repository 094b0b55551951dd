// Dispatch of parameter values to the widgets registered for them.
#pragma once

#include <map>
#include <vector>

namespace obel {

class AParameterReceptor;
class InstrumentInterface;

// For each parameter id the receptors that show it, in registration order; the table does not own
// them. Registrations end with the interface (widgets are deleted just before it).
// Message thread only: the editor brings changes from other threads here at its idle.
class GuiInterface {
public:
    GuiInterface() = default;
    virtual ~GuiInterface();
    GuiInterface(const GuiInterface&) = delete;
    GuiInterface& operator=(const GuiInterface&) = delete;

    virtual void setInstrumentInterface(InstrumentInterface* instrument) { this->instrument = instrument; }
    virtual InstrumentInterface* getInstrumentInterface() { return instrument; }
    virtual void parameterChanged(int id, float value);

    void addReceptor(int id, AParameterReceptor* receptor);
    // Removes the first registration of exactly this pair.
    void removeReceptor(int id, AParameterReceptor* receptor);
    // Every id with at least one receptor, ascending.
    std::vector<int> registeredIds() const;
    int receptorCount(int id) const;

private:
    std::multimap<int, AParameterReceptor*> receptors;
    InstrumentInterface* instrument = nullptr;
};

}  // namespace obel
