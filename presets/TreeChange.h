// One change of the library's folders that a kill at any moment leaves made or undone, never half made.
#pragma once

#include <string>
#include <vector>

namespace obel {

class PathSettings;

// A change moves folders and files of the tree within their folders: a preset folder to its new
// number, new content made under a private name to its place in the numbered sequence, an element out
// of the sequence to be deleted. Made one rename at a time, such a change would leave holes that hide
// everything behind them, or a preset of old and new files, to a kill between two renames. So:
// 1. Its record ("save/.change-<token>", flushed) names every move before anything moves: from then on
//    the next opening of the library (recoverTreeChanges) makes the folders as they were, or as they
//    will be, whatever happens. New content is made under private names after this step.
// 2. Everything that moves leaves its place for a private name of the change ("out of the way").
// 3. The record is rewritten to say that the change is to be finished: the moment the change is made.
// 4. Each private name takes its new place, or goes; then the record goes.
// Private names start with '.' and a name the library never reads ("." + "c" + token + "-" + number), so
// a reader of the tree sees the elements before or after the change, or (between steps 2 and 4, under
// the library's lock that every writer takes, see PresetDatabase::LibraryChange) no reader of ours looks.
// The file layer writes through its own temporaries, which flush the files before they take their names.
class TreeChange {
public:
    explicit TreeChange(const PathSettings& settings);
    // A change begun and neither made nor undone is undone.
    ~TreeChange();
    TreeChange(const TreeChange&) = delete;
    TreeChange& operator=(const TreeChange&) = delete;

    // A name that the library never reads and no other change takes, for new content made in a folder.
    std::string privateName();

    // When the change is made, `folder`/`from` takes the name `to` in the same folder: a folder or file
    // of the tree to its new name, or new content made under a name starting with '.' (privateName(),
    // a bank import's staging folder) to its place. A file `to` is replaced in one step; a folder `to` must be free once everything that moves
    // is out of the way. An empty `to` takes `from` out of the tree and deletes it.
    void move(const std::string& folder, const std::string& from, const std::string& to);
    bool isEmpty() const { return moves.empty(); }

    // Writes the record (step 1); 0 or the file layer's error (nothing has changed then). New content is
    // made under its private names once this succeeded.
    int begin();
    // Steps 2 to 4. 0, or the file layer's error: the folders are then as before when that could be
    // done, else the record stays for the next opening of the library to finish or undo.
    int commit();
    // Undoes a begun change: what moved out of the way goes back, new content goes.
    void undo();

    struct Move {
        std::string folder, from, temporary, to;
        bool isNew = false;  // `from` is new content under a private name: undone by deleting it
    };

private:
    int writeRecord(bool finish);

    const PathSettings& settings;
    std::string token;
    int nextName = 0;
    std::vector<Move> moves;
    bool begun = false;
};

// Replaces the file `fileName` in `folder` of the tree by `bytes` in a change of its own. 0 or the file
// layer's error (the file is as before then).
int rewriteTreeFile(const PathSettings& settings, const std::string& folder, const std::string& fileName,
                    const std::string& bytes);

// Finishes or undoes every change whose record is in the save folder, and removes what those changes
// made under their private names. Called with the library's lock between processes held, where no
// change of ours runs: a record there belongs to a change that was cut short. Returns how many.
int recoverTreeChanges(const PathSettings& settings);

}  // namespace obel
