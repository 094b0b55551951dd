// A one-voice sine instrument with three parameters, only for hosting tests: a note sounds at its
// pitch with the level parameter's gain until its note-off, after a short attack.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace {

class TestSynth : public juce::AudioProcessor {
public:
    // There is only a stereo output bus and no input; isBusesLayoutSupported rejects any other
    // output layout.
    TestSynth() : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)) {
        // The processor owns parameters it has added, so these raw pointers stay valid for its
        // lifetime. Ranges and defaults: level 0..1 (0.5), attack 0..1 (0.1), detune -1..1 (0).
        addParameter(level = new juce::AudioParameterFloat("level", "Level", 0.0f, 1.0f, 0.5f));
        addParameter(attack = new juce::AudioParameterFloat("attack", "Attack", 0.0f, 1.0f, 0.1f));
        addParameter(detune = new juce::AudioParameterFloat("detune", "Detune", -1.0f, 1.0f, 0.0f));
    }

    const juce::String getName() const override { return "Corvane Test Synth"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor(*this); }

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    void prepareToPlay(double sampleRate, int) override {
        // Each prepare starts silent with no note held; the block size is not used.
        rate = sampleRate;
        phase = 0.0;
        gain = 0.0;
        note = -1;
    }
    void releaseResources() override {}

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override {
        buffer.clear();
        int position = 0;
        for (const auto metadata : midi) {
            // The span up to each event is rendered with the note state from before that event, so
            // a change lands on its exact sample. For a note-on at sample 100 in a 512-sample
            // block, samples 0..99 use the old state and 100..511 the new one.
            render(buffer, position, metadata.samplePosition);
            position = metadata.samplePosition;
            const auto message = metadata.getMessage();
            // A note-on replaces the held note, since there is one voice. A note-off ends only the
            // current key, so a note-off for a key already replaced is ignored.
            if (message.isNoteOn())
                note = message.getNoteNumber();
            else if (message.isNoteOff() && message.getNoteNumber() == note)
                note = -1;
        }
        render(buffer, position, buffer.getNumSamples());
    }

    void getStateInformation(juce::MemoryBlock& destination) override {
        juce::MemoryOutputStream stream(destination, false);
        // The state is 12 bytes: level, attack and detune as floats, in the order
        // setStateInformation reads them back.
        stream.writeFloat(level->get());
        stream.writeFloat(attack->get());
        stream.writeFloat(detune->get());
    }

    void setStateInformation(const void* data, int size) override {
        juce::MemoryInputStream stream(data, static_cast<size_t>(size), false);
        // A blob shorter than 12 bytes leaves every parameter unchanged; any bytes past 12 are
        // ignored.
        if (size < 12) return;
        *level = stream.readFloat();
        *attack = stream.readFloat();
        *detune = stream.readFloat();
    }

private:
    void render(juce::AudioBuffer<float>& buffer, int from, int to) {
        // Detune moves the pitch by up to one semitone each way. Note 69 with no detune gives 440
        // Hz, and note 60 gives 440·2^(-9/12) ≈ 261.6 Hz.
        const double frequency = 440.0 * std::pow(2.0, (note - 69 + detune->get()) / 12.0);
        // This is a one-pole coefficient. Attack 0 gives 1, which reaches the level at once;
        // attack 0.1 at 44100 Hz gives 1/442, a time constant of about 10 ms. The longest is 50
        // ms.
        const double attackStep = 1.0 / (1.0 + attack->get() * 0.05 * rate);
        for (int i = from; i < to; ++i) {
            const double target = note >= 0 ? level->get() : 0.0;
            // Release uses a fixed 0.01 per sample, a time constant of about 100 samples at any
            // rate.
            gain += (target - gain) * (note >= 0 ? attackStep : 0.01);
            const float sample = static_cast<float>(gain * std::sin(phase));
            // fmod keeps the phase within one cycle, so it never grows large enough to lose
            // precision.
            phase = std::fmod(phase + 2.0 * juce::MathConstants<double>::pi * frequency / rate,
                              2.0 * juce::MathConstants<double>::pi);
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel) buffer.setSample(channel, i, sample);
        }
    }

    juce::AudioParameterFloat* level;
    juce::AudioParameterFloat* attack;
    juce::AudioParameterFloat* detune;
    double rate = 44100.0;
    double phase = 0.0;
    double gain = 0.0;
    int note = -1;
};

}  // namespace

// JUCE's plugin wrappers call this to create the processor; the caller takes ownership.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TestSynth(); }
