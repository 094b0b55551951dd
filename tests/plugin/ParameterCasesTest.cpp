// What each parameter case sends: engine state where the engine keeps it, the command record where
// a module takes it over, and the modulation-matrix routes.
#include <cmath>
#include <functional>

#include "engine/EngineTables.h"
#include "parameters/ParameterCurves.h"
#include "tests/plugin/DispatcherFixture.h"

namespace obel::test {
namespace {

class ParameterCasesTest : public DispatcherFixture {
protected:
    // Eight voices play patches in pairs: voices 0 and 1 play patch 0, voices 2 and 3 play patch
    // 1, and so on. This is why a patch-0 setting can be read back on slot 0 or slot 1, and why a
    // patch-0 group resend yields commands for two voices.
    ParameterCasesTest() { setPatchNumbers({0, 0, 1, 1, 2, 2, 3, 3}); }
};

// Per-patch ids for patch 0, so each case set through this helper reaches voices 0 and 1.
constexpr ParameterId voiceId(PatchIndex index) { return perPatchId(0, index); }
// Extended ids for patch 0; other patches are addressed directly with extendedId, as in the
// trigger and matrix tests.
constexpr ParameterId extId(ExtendedIndex index) { return extendedId(0, index); }

// ---- effects on the engine's own state ----

struct EngineStateCase {
    const char* name;
    ParameterId id;
    float value;
    // Booleans and integers are widened to float here, so one tolerance check covers switches,
    // counts and curve outputs alike.
    std::function<float(const SynthEngine&)> read;
    float expected;
};

TEST_F(ParameterCasesTest, ValuesReachTheEngineThroughTheirCurves) {
    // Ratio of one equal-tempered semitone, about 1.05946. For example, "range II +7" expects
    // semitone^7 ≈ 1.4983, and "transpose voice 2" at 0.75 expects semitone^18 ≈ 2.8284.
    const float semitone = std::pow(2.0f, 1.0f / 12.0f);
    const EngineStateCase cases[] = {
        {"HP1 cutoff", voiceId(PatchIndex::CUTOFF_HIGHT1), 0.4f, [](auto& e) { return e.slot(1).cutoff[kHighPass1]; },
         curveCutoffHz(0.4f)},
        {"LP1 cutoff", voiceId(PatchIndex::CUTOFF_LOW1), 0.9f, [](auto& e) { return e.slot(0).cutoff[kLowPass1]; },
         curveCutoffHz(0.9f)},
        {"HP2 cutoff", voiceId(PatchIndex::CUTOFF_HIGHT2), 0.1f, [](auto& e) { return e.slot(0).cutoff[kHighPass2]; },
         curveCutoffHz(0.1f)},
        {"LP2 cutoff", voiceId(PatchIndex::CUTOFF_LOW2), 0.6f, [](auto& e) { return e.slot(0).cutoff[kLowPass2]; },
         curveCutoffHz(0.6f)},
        {"LP1 resonance", voiceId(PatchIndex::RES_LOW1), 0.7f, [](auto& e) { return e.slot(0).resonance[kLowPass1]; },
         curveResonance(0.7f)},
        {"HP2 resonance", voiceId(PatchIndex::RES_HIGHT2), 0.2f,
         [](auto& e) { return e.slot(0).resonance[kHighPass2]; }, curveResonance(0.2f)},
        {"pulse width I", voiceId(PatchIndex::OSC1_WIDTH), 0.3f, [](auto& e) { return e.slot(0).line[0].width; },
         1.0f - curvePulseWidth(0.3f)},
        {"accord II +12", voiceId(PatchIndex::OSC2_ACCORD), 1.0f, [](auto& e) { return e.slot(0).line[1].accordRatio; },
         2.0f},
        {"accord I -12", voiceId(PatchIndex::OSC1_ACCORD), 0.0f, [](auto& e) { return e.slot(0).line[0].accordRatio; },
         0.5f},
        {"accord I 0", voiceId(PatchIndex::OSC1_ACCORD), 0.5f, [](auto& e) { return e.slot(0).line[0].accordRatio; },
         1.0f},
        {"detune", voiceId(PatchIndex::DETUNE), 0.25f, [](auto& e) { return e.slot(0).line[1].detune; },
         curveDetune(0.75f)},
        {"mix", voiceId(PatchIndex::MIXE), 0.35f, [](auto& e) { return e.slot(1).balance; }, 0.35f},
        {"range I +24", extId(ExtendedIndex::RANGE1), 0.0f, [](auto& e) { return e.slot(0).line[0].footageRatio; },
         4.0f},
        {"range I -12", extId(ExtendedIndex::RANGE1), 0.9f, [](auto& e) { return e.slot(0).line[0].footageRatio; },
         0.5f},
        {"range II +7", extId(ExtendedIndex::RANGE2), 0.5f, [](auto& e) { return e.slot(0).line[1].footageRatio; },
         std::pow(semitone, 7.0f)},
        {"fixed pitch II", extId(ExtendedIndex::OSC2_KEYB), 0.5f,
         [](auto& e) { return float(e.slot(0).line[1].fixedPitch); }, 1.0f},
        {"sync I", extId(ExtendedIndex::OSC1_SYNCHRO), 0.6f, [](auto& e) { return float(e.slot(0).syncMode); }, 1.0f},
        {"pan voice 3", kVoicePanFirstId + 2, 0.3f, [](auto& e) { return e.slot(2).pan; }, 0.72f},
        {"level voice 5", kVoiceLevelFirstId + 4, 0.8f, [](auto& e) { return e.slot(4).level; }, curveVoiceLevel(0.8f)},
        {"transpose voice 2", kVoiceTransposeFirstId + 1, 0.75f,
         [](auto& e) { return e.slot(1).line[0].transposeRatio; }, std::pow(semitone, 18.0f)},
        {"detune voice 2", kVoiceDetuneFirstId + 1, 0.2f, [](auto& e) { return e.slot(1).line[1].voiceDetune; },
         curveDetune(0.2f)},
        {"portamento voice 7", kVoicePortamentoFirstId + 6, 0.5f, [](auto& e) { return float(e.slot(6).portamentoOn); },
         1.0f},
        {"ring voice 8", kVoiceRingFirstId + 7, 0.7f, [](auto& e) { return float(e.slot(7).ringOn); }, 1.0f},
        {"effects voice 1", kVoiceEffectsFirstId, 0.2f, [](auto& e) { return float(e.slot(0).effectsOn); }, 0.0f},
        {"initial pitch", 507, 0.2f, [](auto& e) { return e.glide().initialPitchAmount; }, 0.8f * 1.5f},
        {"initial pitch via glissando", kGlissandoId, 1.0f, [](auto& e) { return e.glide().initialPitchAmount; },
         0.8f * 1.5f},
        {"glissando", kGlissandoId, 1.0f, [](auto& e) { return float(e.glide().glissando); }, 1.0f},
        {"key scaling level high", 514, 1.0f, [](auto& e) { return e.keyScaling().levelHigh; }, 1.0f},
        {"master level", 515, 0.6f, [](auto& e) { return e.masterLevel(); }, curveMasterLevel(0.6f)},
        {"ring on", kRingModOnId, 1.0f, [](auto& e) { return float(e.effects().ringOn); }, 1.0f},
        {"delay on", kDelayOnId, 1.0f, [](auto& e) { return float(e.effects().delayOn); }, 1.0f},
        {"sustain mode", kSustainModeId, 0.9f, [](auto& e) { return float(e.pedals().sustainMode); }, 1.0f},
        {"expression pedal", kExpressionPedalId, 0.9f, [](auto& e) { return float(e.pedals().expressionPedal); }, 1.0f},
        {"pitch bend centre", kPitchBendId, 0.5f, [](auto& e) { return e.controllers().bendTarget; }, 0.0f},
        {"pitch bend top", kPitchBendId, 1.0f, [](auto& e) { return e.controllers().bendTarget; }, 1.0f},
        {"wheel", kModulationWheelId, 0.4f, [](auto& e) { return e.controllers().wheelTarget; }, 0.4f},
        {"expression", kExpressionId, 0.7f, [](auto& e) { return e.controllers().expressionTarget; }, 0.7f},
        {"wheel to vibrato", kModulationToVibratoId, 1.0f,
         [](auto& e) { return float(e.controllers().wheelToAftertouch); }, 1.0f},
        {"copies 3 -> 4", kCopyCountId, 3.0f, [](auto& e) { return float(e.copiesPerVoice()); }, 4.0f},
        {"copies 0 -> 1", kCopyCountId, 0.0f, [](auto& e) { return float(e.copiesPerVoice()); }, 1.0f},
        {"master tune", kMasterTuneId, 1.0f, [](auto& e) { return e.masterTune(); }, curveDetune(1.0f)},
        {"zone 2 low key", kZoneFirstId + 6, 40.0f, [](auto& e) { return float(e.zone(1).lowKey); }, 40.0f},
        {"zone 3 channel", kZoneFirstId + 10, 5.0f, [](auto& e) { return float(e.zone(2).channel); }, 5.0f},
        {"zone 1 arpeggiator", kZoneFirstId + 4, 1.0f, [](auto& e) { return float(e.zone(0).arpeggiatorOn); }, 1.0f},
    };
    // Cases run in array order on one engine with no reset between them, so state left by one
    // entry is still present for the next.
    for (const EngineStateCase& c : cases) {
        set(c.id, c.value);
        // The tolerance is relative above magnitude 1 and absolute below it. An expected value of
        // 4.0 allows ±4e-4, while an expected value of 0.35 allows ±1e-4.
        EXPECT_NEAR(c.read(engine), c.expected, 1e-4f * std::max(1.0f, std::fabs(c.expected))) << c.name;
    }
}

// Per-voice settings are addressed by voice index, not by patch, so a voice sharing a patch with
// another still receives only its own command.
TEST_F(ParameterCasesTest, VoiceSettingsGoToTheirOwnVoiceWhateverPatchItPlays) {
    set(kVoicePanFirstId + 2, 0.3f);
    // Voice 2 shares patch 1 with voice 3, yet only voice 2 receives the pan command.
    EXPECT_EQ(recorder.voicesOf(ENG_VOICE_PAN), std::vector<int>{2});
    set(kVoiceZoneFirstId + 5, 2.0f);
    // The id offset picks the voice (5), and the set value becomes the zone number (2).
    EXPECT_EQ(recorder.last(ENG_VOICE_ZONE).voice, 5);
    EXPECT_EQ(recorder.last(ENG_VOICE_ZONE).zone, 2);
    // Changing a voice's zone sends no transpose command.
    EXPECT_EQ(recorder.voicesOf(ENG_LINE1_TRANSPOSE), std::vector<int>{});
    set(kVoiceDetuneFirstId + 7, 0.2f);
    EXPECT_EQ(recorder.voicesOf(ENG_LINE1_TRANSPOSE), std::vector<int>{7});
    EXPECT_EQ(recorder.voicesOf(ENG_LINE2_TRANSPOSE), std::vector<int>{7});
}

// ---- fields of commands that the modules take over ----

struct FieldCase {
    const char* name;
    ParameterId id;
    float value;
    // Selects which recorded command the field is read from; the last command with this code is
    // used.
    EngineCommandCode code;
    // Some extractors pack two fields into one number to check both at once: triangleOn*10+sawOn
    // gives 10 for triangle only, zone*1000+highKey gives 1090 for zone 1 with key 90, and
    // voice*10+factor gives 30.5.
    std::function<float(const EngineCommand&)> field;
    float expected;
};

TEST_F(ParameterCasesTest, CommandFieldsFollowTheWordsThresholdsAndCurves) {
    const FieldCase cases[] = {
        {"LFO wave 0.5", extId(ExtendedIndex::LFO1_WAVE), 0.5f, ENG_LFO_PARAMS, [](auto& c) { return c.mode; }, 66},
        {"LFO wave 0.49", extId(ExtendedIndex::LFO1_WAVE), 0.49f, ENG_LFO_PARAMS, [](auto& c) { return c.mode; }, 65},
        {"LFO wave 1.0", extId(ExtendedIndex::LFO1_WAVE), 1.0f, ENG_LFO_PARAMS, [](auto& c) { return c.mode; }, 64},
        {"LFO wave 0.0", extId(ExtendedIndex::LFO1_WAVE), 0.0f, ENG_LFO_PARAMS, [](auto& c) { return c.mode; }, 70},
        {"LFO 2 speed", voiceId(PatchIndex::LFO2_SPEED), 0.3f, ENG_LFO_PARAMS, [](auto& c) { return c.rate; },
         curveLfoSpeedHz(0.3f)},
        {"LFO 2 selector", voiceId(PatchIndex::LFO2_SPEED), 0.3f, ENG_LFO_PARAMS, [](auto& c) { return c.selector; },
         1},
        {"PWM depth", voiceId(PatchIndex::LFO1_DEPTH_PWM), 0.3f, ENG_OSC1_PWM, [](auto& c) { return c.amount1; },
         curvePwmDepth(0.3f)},
        {"noise II", voiceId(PatchIndex::OSC2_NOISE), 0.5f, ENG_OSC2_SHAPE, [](auto& c) { return c.value; },
         curveNoiseLevel(0.5f)},
        {"sine II cell", voiceId(PatchIndex::OSC2_SINUS), 0.5f, ENG_MIXER_CELL, [](auto& c) { return c.selector; }, 3},
        {"sine II level", voiceId(PatchIndex::OSC2_SINUS), 0.5f, ENG_MIXER_CELL, [](auto& c) { return c.value; },
         curveSineLevel(0.5f)},
        {"line I level", voiceId(PatchIndex::VOLUME_VCA1), 0.5f, ENG_VCA1_LEVEL, [](auto& c) { return c.value; },
         curveLineLevel(0.5f) * curveFilterLevel(stored(voiceId(PatchIndex::LEVEL_VCF1)))},
        {"filter EG II attack", voiceId(PatchIndex::ATTACK_TEMPS_VCF2), 0.4f, ENG_EG_PARAMS,
         [](auto& c) { return c.attack; }, curveEgAttackMs(0.4f)},
        {"filter EG II selector", voiceId(PatchIndex::ATTACK_TEMPS_VCF2), 0.4f, ENG_EG_PARAMS,
         [](auto& c) { return c.selector; }, 2},
        {"filter EG initial", voiceId(PatchIndex::INIT_LEVEL_VCF1), 0.6f, ENG_EG_PARAMS,
         [](auto& c) { return c.initialLevel; }, -curveEgInitialLevel(0.6f)},
        {"amp EG sustain", voiceId(PatchIndex::SUSTAIN_LEVEL_VCA1), 0.6f, ENG_EG_PARAMS,
         [](auto& c) { return c.sustainLevel; }, 0.6f},
        {"amp EG release", voiceId(PatchIndex::RELEASE_TEMPS_VCA2), 0.6f, ENG_EG_PARAMS,
         [](auto& c) { return c.release; }, curveEgReleaseMs(0.6f)},
        {"touch level II", voiceId(PatchIndex::AFTER_LEVEL2), 0.6f, ENG_VCA2_TOUCH, [](auto& c) { return c.amount2; },
         0.6f},
        {"matrix amount slot 3", voiceId(PatchIndex::MODULATION01_AMOUNT) + 2, 0.9f, ENG_MOD_AMOUNT,
         [](auto& c) { return c.value; }, curveModAmount(0.9f)},
        {"matrix amount selector", voiceId(PatchIndex::MODULATION01_AMOUNT) + 2, 0.9f, ENG_MOD_AMOUNT,
         [](auto& c) { return c.selector; }, 2},
        {"saw/tri 0.5 triangle", extId(ExtendedIndex::OSC1_SAW_TRI), 0.5f, ENG_OSC1_WAVE,
         [](auto& c) { return c.triangleOn * 10 + c.sawOn; }, 10},
        {"saw/tri 0.7 saw", extId(ExtendedIndex::OSC1_SAW_TRI), 0.7f, ENG_OSC1_WAVE,
         [](auto& c) { return c.triangleOn * 10 + c.sawOn; }, 1},
        {"square II", extId(ExtendedIndex::OSC2_SQR), 0.5f, ENG_OSC2_WAVE, [](auto& c) { return c.squareOn; }, 1},
        {"filter type II", extId(ExtendedIndex::FILTRE2_TYPE), 0.5f, ENG_FILTER2_TYPE,
         [](auto& c) { return c.switchOn; }, 1},
        {"sub wave", kSubWaveId, 0.7f, ENG_SUBOSC_PARAMS, [](auto& c) { return c.mode; }, 67},
        {"sub speed", kSubSpeedId, 0.2f, ENG_SUBOSC_PARAMS, [](auto& c) { return c.rate; }, curveSubSpeedHz(0.8f)},
        {"sub depth VCO", 497, 0.25f, ENG_OSC2_SUB, [](auto& c) { return c.amount1; }, curveSubDepth(0.75f)},
        {"sub depth VCA", 499, 0.25f, ENG_VCA2_SUB, [](auto& c) { return c.amount1; }, 0.75f},
        {"ring speed", 503, 0.25f, ENG_RINGMOD_PARAMS, [](auto& c) { return c.rate; }, curveRingSpeedHz(0.75f)},
        {"ring depth", 502, 0.25f, ENG_RINGMOD_PARAMS, [](auto& c) { return c.attackLevel; }, 0.75f},
        {"brilliance", 505, 1.0f, ENG_FILTER_GLOBAL, [](auto& c) { return c.amount1; }, curveGlobalTrim(1.0f) * 0.5f},
        {"touch speed", 508, 0.25f, ENG_SUBOSC_TOUCH_SPEED, [](auto& c) { return c.amount1; }, 0.75f},
        {"chorus type 0", kChorusTypeId, 0.0f, ENG_CHORUS, [](auto& c) { return c.mode; }, 1},
        {"chorus type 1", kChorusTypeId, 1.0f, ENG_CHORUS, [](auto& c) { return c.mode; }, 0},
        {"chorus speed", kChorusSpeedId, 0.4f, ENG_CHORUS, [](auto& c) { return c.rate; }, curveChorusSpeedHz(0.4f)},
        {"delay time", kDelayTimeId, 0.4f, ENG_DELAY, [](auto& c) { return c.time; }, curveDelayTimeMs(0.4f)},
        {"delay dry/wet", 521, 0.4f, ENG_DELAY, [](auto& c) { return c.amount1; }, 0.4f},
        {"sustain time", kSustainTimeId, 0.4f, ENG_PEDAL_SETUP, [](auto& c) { return c.release; },
         curveSustainTimeMs(0.4f)},
        {"wha", kWahPedalId, 1.0f, ENG_EXPR_PEDAL_MODE, [](auto& c) { return c.option; }, 1},
        {"zone mode 0.0", kZoneFirstId + 3, 0.0f, ENG_ZONE, [](auto& c) { return c.assignMode; }, 7},
        {"zone mode 3.0", kZoneFirstId + 3, 3.0f, ENG_ZONE, [](auto& c) { return c.assignMode; }, 3},
        {"zone mode 2.5", kZoneFirstId + 3, 2.5f, ENG_ZONE, [](auto& c) { return c.assignMode; }, 2},
        {"zone mode 0.5", kZoneFirstId + 3, 0.5f, ENG_ZONE, [](auto& c) { return c.assignMode; }, 7},
        {"zone mode -1.0", kZoneFirstId + 3, -1.0f, ENG_ZONE, [](auto& c) { return c.assignMode; }, 7},
        {"zone mode 9.0", kZoneFirstId + 3, 9.0f, ENG_ZONE, [](auto& c) { return c.assignMode; }, 6},
        {"zone mode 6.0", kZoneFirstId + 3, 6.0f, ENG_ZONE, [](auto& c) { return c.assignMode; }, 6},
        {"zone 2 upper key", kZoneFirstId + 7, 90.0f, ENG_ZONE, [](auto& c) { return c.zone * 1000 + c.highKey; },
         1090},
        {"arp mode 0.1", kArpModeId, 0.1f, ENG_ARPEGGIATOR, [](auto& c) { return c.option; }, 4},
        {"arp mode 0.9", kArpModeId, 0.9f, ENG_ARPEGGIATOR, [](auto& c) { return c.option; }, 0},
        {"arp hold 0.6", kArpHoldId, 0.6f, ENG_ARPEGGIATOR, [](auto& c) { return c.arpHold; }, 2},
        {"arp repeat 0.8", kArpRepeatId, 0.8f, ENG_ARPEGGIATOR, [](auto& c) { return c.repeats; }, 4},
        {"arp octave 0.3", kArpOctaveId, 0.3f, ENG_ARPEGGIATOR, [](auto& c) { return c.octaves; }, 2},
        {"arp speed", kArpSpeedId, 0.25f, ENG_ARPEGGIATOR, [](auto& c) { return c.time; }, curveDelayTimeMs(0.75f)},
        {"bend range", kPitchBendCoarseId, 0.5f, ENG_BEND_RANGE, [](auto& c) { return c.bend; }, 0.5f},
        {"voice tune", kVoiceTuneFirstId + 3, 0.5f, ENG_VOICE_TUNE, [](auto& c) { return c.voice * 10 + c.factor; },
         30.5f},
    };
    // Unlike the engine-state loop, each case starts from an empty recorder, so withCode sees only
    // the commands from this one set.
    for (const FieldCase& c : cases) {
        recorder.clear();
        set(c.id, c.value);
        // ASSERT stops the test at the first case that sends no command with the expected code, so
        // last() is read only when such a command exists.
        ASSERT_FALSE(recorder.withCode(c.code).empty()) << c.name;
        EXPECT_NEAR(c.field(recorder.last(c.code)), c.expected, 1e-4f * std::max(1.0f, std::fabs(c.expected)))
            << c.name;
    }
}

// Changing one member of a group resends every member, filling the other fields from their stored
// values.
TEST_F(ParameterCasesTest, GroupsResendEveryWordOfTheGroup) {
    set(voiceId(PatchIndex::INITIAL_BRILLANCE1), 0.2f);
    set(voiceId(PatchIndex::AFTER_BRILLANCE1), 0.3f);
    // Both patch-0 brilliance values are stored before clearing, so the resend below must carry
    // them without their being set again.
    recorder.clear();
    set(voiceId(PatchIndex::INITIAL_BRILLANCE2), 0.8f);
    const std::vector<EngineCommandCode> order = {ENG_HP1_BRILLIANCE, ENG_LP1_BRILLIANCE, ENG_HP2_BRILLIANCE,
                                                  ENG_LP2_BRILLIANCE};
    // Four brilliance commands for each of the two voices that play patch 0.
    ASSERT_EQ(recorder.commands.size(), 8u);  // two voices
    // The first voice's four commands arrive in the fixed order HP1, LP1, HP2, LP2.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(recorder.commands[i].code, order[i]);
    // The HP1 command carries the earlier stored 0.2 and 0.3, even though only INITIAL_BRILLANCE2
    // changed.
    EXPECT_FLOAT_EQ(recorder.commands[0].command.amount1, 0.2f);
    EXPECT_FLOAT_EQ(recorder.commands[0].command.amount2, 0.3f);
    // The changed value appears in the HP2 command, the third of the group.
    EXPECT_FLOAT_EQ(recorder.commands[2].command.amount1, 0.8f);

    set(503, 0.1f);
    // Ring speed 0.1 was stored before clearing; switching the ring on resends that stored speed
    // inverted, as curveRingSpeedHz(0.9).
    recorder.clear();
    set(kRingModOnId, 1.0f);
    const EngineCommand& ring = recorder.last(ENG_RINGMOD_PARAMS);
    EXPECT_EQ(ring.switchOn, 1);
    EXPECT_FLOAT_EQ(ring.rate, curveRingSpeedHz(0.9f));

    // These two ids change no engine command at all.
    recorder.clear();
    set(kListenFrequencyId, 0.7f);
    set(kPopupOverId, 1.0f);
    EXPECT_TRUE(recorder.commands.empty());
}

TEST_F(ParameterCasesTest, TempoSyncUsesTheHostTempo) {
    // Host tempo is set before the sync switch, so the arpeggiator command built on sync carries
    // 90.
    dispatcher.setHostTempo(90.0);
    set(kArpSpeedId, 0.0f);
    set(kArpSyncId, 1.0f);
    const EngineCommand& arp = recorder.last(ENG_ARPEGGIATOR);
    EXPECT_EQ(arp.syncOn, 1);
    EXPECT_FLOAT_EQ(arp.tempo, 90.0f);
    // Arp speed 0.0 is inverted to 1.0 before the tempo-ratio curve, and the result is truncated
    // to an integer.
    EXPECT_EQ(arp.ratio, truncateToInt(curveArpTempoRatio(1.0f)));
    set(extId(ExtendedIndex::LFO2_SYNC), 0.0f);
    EXPECT_EQ(recorder.last(ENG_LFO_PARAMS).syncOn, 0);
    EXPECT_FLOAT_EQ(recorder.last(ENG_LFO_PARAMS).tempo, 120.0f);
    EXPECT_EQ(recorder.last(ENG_LFO_PARAMS).ratio, 1);
}

TEST_F(ParameterCasesTest, ArpeggiatorPlayIsReportedBeforeItsCommand) {
    set(kArpPlayId, 1.0f);
    set(kArpPlayId, 0.2f);
    // The host gets one report per set: 1.0 reports on, 0.2 reports off.
    EXPECT_EQ(host.arpeggiatorReports, (std::vector<bool>{true, false}));
    // The command that follows the 0.2 report has play switched off.
    EXPECT_EQ(recorder.last(ENG_ARPEGGIATOR).arpPlay, 0);
}

// ---- modulation links and matrix routes ----

TEST_F(ParameterCasesTest, LfoReachesThePulseWidthOnlyWhileItHasADepth) {
    // Setting 0, then 0.3 twice, checks that a repeated nonzero depth leaves a single route rather
    // than duplicates.
    const ParameterId depth = voiceId(PatchIndex::LFO1_DEPTH_PWM);
    set(depth, 0.0f);
    set(depth, 0.3f);
    set(depth, 0.3f);
    // Both voices of patch 0 get the route.
    EXPECT_EQ(recorder.routes.sources(4, 0), std::vector<int>{29});
    EXPECT_EQ(recorder.routes.sources(4, 1), std::vector<int>{29});
    set(depth, 0.0f);
    // A depth of zero removes the route, and any positive depth, even 0.0001, restores it.
    EXPECT_TRUE(recorder.routes.sources(4, 0).empty());
    set(depth, 0.0001f);
    EXPECT_EQ(recorder.routes.sources(4, 0), std::vector<int>{29});
    // Only line I's destination is touched; line II's destination 12 keeps no source.
    EXPECT_TRUE(recorder.routes.sources(12, 0).empty());  // line II untouched
    expectEngineRoutes({4, 12});
}

TEST_F(ParameterCasesTest, LfoTriggerModesLinkTheGateAndNameTheMaster) {
    // Patch 4 is now played by voices 2, 5 and 6, with voice 2 first.
    setPatchNumbers({0, 0, 4, 0, 0, 4, 4, 0});
    const ParameterId trigger = extendedId(4, ExtendedIndex::LFO2_TRIGG);
    set(trigger, 0.5f);  // retrigger
    // Retrigger links the gate source to the LFO destination on every voice of patch 4, and the
    // master command carries -1.
    for (int voice : {2, 5, 6}) EXPECT_EQ(recorder.routes.sources(77, voice), std::vector<int>{22});
    EXPECT_EQ(recorder.last(ENG_LFO_MASTER).flag, -1);
    recorder.clear();
    set(trigger, 0.0f);  // follow: the patch's first voice leads
    // Follow mode sends one master command per voice of patch 4, each naming voice 2, and removes
    // the gate routes that retrigger added.
    const auto masters = recorder.withCode(ENG_LFO_MASTER);
    ASSERT_EQ(masters.size(), 3u);
    for (const RecordedCommand& c : masters) EXPECT_EQ(c.command.flag, 2);
    EXPECT_EQ(recorder.voicesOf(ENG_LFO_MASTER), (std::vector<int>{2, 5, 6}));
    for (int voice : {2, 5, 6}) EXPECT_TRUE(recorder.routes.sources(77, voice).empty());
    expectEngineRoutes({76, 77});
}

TEST_F(ParameterCasesTest, MatrixChoicesRouteOnlyWhileTheMatrixIsOn) {
    // Each matrix slot takes two consecutive ids, output first and then input, so slot 3 starts
    // four ids past slot 1's output.
    const ParameterId output3 = extId(ExtendedIndex::MODULATION01_OUTPUT) + 4;  // slot 3
    const ParameterId input3 = output3 + 1;
    set(kModulationMatrixOnId, 0.0f);
    recorder.clear();
    set(output3, 8.0f);                                             // LP 1 cut
    set(input3, 0.0f);                                              // LFO 1
    set(extendedId(2, ExtendedIndex::MODULATION01_OUTPUT), 14.0f);  // patch 2, slot 1: VCA 1 vol
    EXPECT_EQ(recorder.routingCalls, 0);

    set(kModulationMatrixOnId, 1.0f);
    expectEngineRoutes({33, 63, 102, 103, 104});
    EXPECT_EQ(recorder.routes.sources(33, 0), std::vector<int>{34});
    EXPECT_EQ(recorder.routes.sources(104, 1), std::vector<int>{29});
    EXPECT_EQ(recorder.routes.sources(63, 4), std::vector<int>{32});
    // The routing state keeps slot 3's destination at zero-based index 2.
    EXPECT_EQ(dispatcher.routingState(0).matrixDestination[2], 33);

    set(output3, 40.0f);  // out of range: the route stays
    EXPECT_EQ(recorder.routes.sources(33, 0), std::vector<int>{34});
    set(output3, 38.0f);  // none
    EXPECT_TRUE(recorder.routes.sources(33, 0).empty());
    set(input3, 20.0f);  // out of range: cleared and rewritten to "none"
    EXPECT_TRUE(recorder.routes.sources(104, 0).empty());
    EXPECT_FLOAT_EQ(stored(input3), 13.0f);

    set(kModulationMatrixOnId, 0.0f);
    EXPECT_TRUE(recorder.routes.sources(63, 4).empty());
    EXPECT_EQ(dispatcher.routingState(4).matrixDestination[0], -1);
    EXPECT_EQ(recorder.routes.failedConnects(), 0);
    expectEngineRoutes({33, 63, 102, 103, 104});
}

}  // namespace
}  // namespace obel::test
