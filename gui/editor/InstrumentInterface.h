// The GUI's handle on the plug-in: values, texts, gestures, notes, MIDI learn, window size, host facts.
#pragma once

#include <string>

namespace obel {

class GuiInterface;
class VstInstInterface;
class AComponent;
class AMidiLearnWindow;

// The base forwards to the plug-in's instrument interface; ObelInterface maps per-voice ids onto the
// selected voices. UI (message) thread only.
class InstrumentInterface
{
public:
    explicit InstrumentInterface(VstInstInterface* plugin) : plugin(plugin) {}
    virtual ~InstrumentInterface() = default;
    InstrumentInterface(const InstrumentInterface&) = delete;
    InstrumentInterface& operator=(const InstrumentInterface&) = delete;

    virtual void setGuiInterface(GuiInterface* newGui) { gui = newGui; }
    virtual GuiInterface* getGuiInterface() { return gui; }
    virtual void setContext(void* newContext) { context = newContext; }
    virtual void* getContext() { return context; }
    virtual void setParameter(int id, float value);
    virtual float getParameter(int id);
    virtual void getSelectionValue(int id, float& value, bool& differs);
    virtual int getLampState(int) { return 0; }
    virtual void playNote(int note, int velocity, int channel);
    virtual void releaseNote(int note, int channel);
    virtual std::string getParameterName(int id);
    virtual std::string getParameterText(int id);
    virtual bool sizeWindow(int width, int height);
    virtual bool isParameterAssignable(int id);
    virtual void setControlParameter(int id);
    virtual void passAssignmentNotice(int) {}
    virtual void assignControl(int type, int number, int id) = 0;
    virtual void removeControlAssignment(int id) = 0;
    virtual int getAssignedControlType(int id) = 0;
    virtual int getAssignedControlNumber(int id) = 0;
    virtual void setAssignmentMinimum(float value) = 0;
    virtual void setAssignmentMaximum(float value) = 0;
    virtual float getAssignmentMinimum(int type, int number, int id) = 0;
    virtual float getAssignmentMaximum(int type, int number, int id) = 0;
    virtual bool isLearning() = 0;
    virtual void startLearning(int id) = 0;
    virtual void stopLearning() = 0;
    virtual AMidiLearnWindow* openMidiLearnWindow(AComponent* widget, int id, int secondId) = 0;
    virtual AMidiLearnWindow* openMidiLearnWindow(AComponent* widget, int id) = 0;
    virtual void closeMidiLearnWindow() = 0;
    // 1 maker's AU wrapper, 2 ProTools, 3 Image-Line, 4 FXpansion, 5 DigitalPerformer, 6 Logic,
    // 7 maker's own host, 0 other.
    virtual int getHostType();
    virtual int getKnobMode() { return 2; }
    virtual bool isAutomatable(int) { return false; }
    virtual bool beginEdit(int id);
    virtual bool endEdit(int id);
    virtual bool isHoverPopupEnabled() { return true; }
    virtual bool isClickPopupEnabled() { return true; }

    // The host type a vendor text gives (prefix comparison, each as long as the known name).
    static int hostTypeOfVendor(const char* vendor);

protected:
    GuiInterface* gui = nullptr;
    VstInstInterface* plugin;
    void* context = nullptr;
};

} // namespace obel
