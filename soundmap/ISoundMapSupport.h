// What the Sound MAP window may ask of the plug-in: parameters and their weights, whole programs,
// the preset library, its cache files and the process lock. Nothing else of the plug-in is visible to it.
#pragma once

#include "presets/PathSettings.h"
#include "parameters/ProgramRecord.h"

#include <string>
#include <vector>

namespace obel {

class ProcessLockImpl;

// "Block" is a program record owned by the caller; "id" a packed preset id (presets/PackedPresetId.h);
// "index" a parameter id.
//
// Threads: the window calls everything from the UI (message) thread. The map builder's worker makes
// the walk's calls too, while the window waits and other instances of the process may save, rename
// or delete presets: nextPreset, countPresetsPastIdRange, getPresetName, getBankName,
// getPresetCategory, getPresetProgram, nextMapParameter, getParameterWeight, getParameterVector,
// getMatrixVector, getParameterValue with a block and getLibraryVersion (reads only), then (and at
// the build's start) getPresetCachePath, getMapBackgroundPath and getPathSettings. Those
// may wait for the instance's program loads and the preset library, never for the UI thread; the
// worker calls them holding no lock, and each takes the locks it needs for its own read only (in the
// order program loads, then library) and answers copies, never pointers into the library.
//
// The window never owns the plug-in, so the interface has no public destructor: nobody deletes
// the plug-in through it.
class ISoundMapSupport {
public:
    // The parameter after `index` in the map's enumeration (the first one for a negative index);
    // -1 past the last.
    virtual int nextMapParameter(int index) = 0;
    // How much the parameter counts when two presets are compared; 0 leaves it out.
    virtual float getParameterWeight(int index) = 0;
    // Whether the map may send the parameter while the user drags (the host's parameters).
    virtual bool isLiveMorphParameter(int index) = 0;
    // 0 weighted mean, 1 the value of the most heavily weighted source, 2 rounded weighted mean.
    virtual int getMorphMode(int index) = 0;

    // Each answers the block it was given (null when given none).
    virtual ProgramRecord* getDefaultProgram(ProgramRecord* block) = 0;
    virtual ProgramRecord* getCurrentProgram(ProgramRecord* block) = 0;
    // Makes the block's sound the current program and applies every parameter of it. The program
    // is then marked modified, and it keeps naming the preset it named (selection, path and name).
    virtual void setCurrentProgram(const ProgramRecord* block) = 0;
    // The program the preset holds, as a load reads it, read without loading it: the current
    // program, its selection and the sound stay as they are, and the host hears of nothing. A preset
    // that cannot be read gives the current program.
    virtual ProgramRecord* getPresetProgram(int id, ProgramRecord* block) = 0;

    // Append to `values`: the weighted parameters of the block, and the matrix values (none here).
    virtual void getParameterVector(std::vector<float>& values, const ProgramRecord* block) = 0;
    virtual void getMatrixVector(std::vector<float>& values, const ProgramRecord* block) = 0;

    virtual void notifyPresetChanged() = 0;
    virtual void closeMapWindow() = 0;

    // With a block the value is read from or stored into that block only; without one, the
    // current program is used and a stored value takes full effect.
    virtual float getParameterValue(int index, const ProgramRecord* block) = 0;
    virtual void setParameterValue(int index, ProgramRecord* block, float value) = 0;

    // The library walk: the id after `id` (the first preset for a negative id), -1 past the last. It
    // yields only presets that a packed id names exactly.
    virtual int nextPreset(int id) = 0;
    // How many presets of the library the walk passes over because no packed id names them (their
    // sub-bank or preset index past the id's range, presets/PackedPresetId.h).
    virtual int countPresetsPastIdRange() = 0;
    // Loads the preset into the current program.
    virtual void selectPreset(int id) = 0;
    virtual std::string getPresetName(int id) = 0;
    virtual std::string getBankName(int id) = 0;
    // 0-11 by the name of the preset's sub-bank.
    virtual int getPresetCategory(int id) = 0;

    // Relative to the user data folder ("save", the separator, the file name); the background
    // path with `absolute` set starts with the data folder itself.
    virtual std::string getPresetCachePath() = 0;
    virtual std::string getMapBackgroundPath(bool absolute) = 0;
    virtual ProcessLockImpl& getProcessLock() = 0;
    virtual const PathSettings& getPathSettings() const = 0;

    // The version of the library that the walk's calls read: equal texts, from any instance of any
    // process at any time, name one library with no change made to it between (presets added,
    // deleted, renamed or moved); empty when that cannot be told, which a caller takes as a change.
    // The map trusts the places its cache keeps only while the library has the version it was built
    // from.
    virtual std::string getLibraryVersion() { return {}; }

protected:
    ~ISoundMapSupport() = default;
};

}  // namespace obel
