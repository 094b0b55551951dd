// One change of the library's folders that a kill at any moment leaves made or undone, never half made.
#pragma once

#include "presets/CCPFileIO.h"

#include <string>
#include <vector>

namespace obel {

class PathSettings;

// A change moves folders and files of the tree within their folders: a preset folder to its new
// number, new content made under a private name to its place in the numbered sequence, an element out
// of the sequence to be deleted. Made one rename at a time, such a change would leave holes that hide
// everything behind them, or a preset of old and new files, to a kill between two renames. So:
// 1. It is counted for the other processes (TreeChangeCounter); then its record ("save/.change-<token>",
//    flushed) names every move before anything moves: from then on the next opening of the library
//    (recoverTreeChanges) makes the folders as they were, or as they will be, whatever happens. New
//    content is made under private names after this step.
// 2. Everything that moves leaves its place for a private name of the change ("out of the way"), a
//    bank import's staging folder too: from then on nothing but the change reaches it.
// 3. The new content's folders and the folders of the moves reach the disk; then the record is
//    rewritten to say that the change is to be finished: the moment the change is made. Its answer is
//    success from here on, whatever fails afterwards.
// 4. Each private name takes its new place, or goes; then the record goes. What fails there, even
//    twice, is left to the record: the next change's catch-up or the next opening finishes it, and
//    no other change, of this process or another, begins before it is finished (treeChangeRefusal).
// Private names start with '.' and a name the library never reads ("." + "c" + token + "-" + number), so
// a reader of the tree sees the elements before or after the change, or (between steps 2 and 4, under
// the library's lock that every writer takes, see PresetDatabase::LibraryChange) no reader of ours looks.
// The file layer writes through its own temporaries, which flush the files before they take their names.
// A record ends with a line that counts its moves and checks its bytes: one that is cut, damaged or of
// another version is never acted on (the previous version's records, which have no such line, only
// where the folders show that they name every private name of their change), nor one whose moves go
// through private names of another change than the one its file names.
class TreeChange {
public:
    explicit TreeChange(const PathSettings& settings);
    // A change begun and not made is undone.
    ~TreeChange();
    TreeChange(const TreeChange&) = delete;
    TreeChange& operator=(const TreeChange&) = delete;

    // A name that the library never reads and no other change takes, for new content made in a folder.
    std::string privateName();

    // When the change is made, `folder`/`from` takes the name `to` in the same folder: a folder or file
    // of the tree to its new name, new content made under privateName() to its place, or another
    // folder beside the tree (a bank import's staging folder), which goes back to its name when the
    // change is undone. A file `to` is replaced in one step; a folder `to` must be free once everything
    // that moves is out of the way. An empty `to` takes `from` out of the tree and deletes it.
    void move(const std::string& folder, const std::string& from, const std::string& to);
    bool isEmpty() const { return moves.empty(); }

    // Counts the change (TreeChangeCounter) and writes the record (step 1); 0 or the error of the count
    // or of the file layer (nothing has changed then). New content is made under its private names once
    // this succeeded. Refused while treeChangeRefusal answers one.
    int begin();
    // Steps 2 to 4. 0 once the change is made (what is left of step 4 is finished later, see above);
    // else the file layer's error, and the change is undone: the folders are as before, now or, when
    // that cannot be done now, at the next opening of the library.
    int commit();
    // Undoes a begun change: what moved out of the way goes back, new content goes. False when that
    // could not be done now: the record stays for the next opening.
    bool undo();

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

// What the library's opening found of the changes cut short.
struct TreeRecovery {
    int settled = 0;  // changes finished or undone
    // Full paths of records that are not whole (cut, damaged, unreadable, of another version, or of
    // another change's moves): they were not acted on, and stay where they are.
    std::vector<std::string> unusable;
    // Full paths of whole records whose settling failed, now or before: they stay, and no change
    // begins until they are settled (treeChangeRefusal).
    std::vector<std::string> unsettled;
    FileFailure failure;  // why, when this recovery's settling failed: the call that failed
};

// Finishes or undoes every change whose whole record is in the save folder, and removes what those
// records name as new content or as leaving the tree, and the file layer's temporaries of their moves.
// A numbered sequence in which a whole record finds its element missing is closed up behind it, once
// no folder of any record is out of the way. Called with the library's lock between processes held,
// where no change of ours runs: a record there belongs to a change that was cut short, or whose
// settling failed.
TreeRecovery recoverTreeChanges(const PathSettings& settings);

// Other processes learn that the library's folders changed from the count of changes in the library's
// lock file (PresetDatabase::LibraryChange): a change is counted before anything of it moves, so that a
// process killed at any later moment, or one whose count could not be written, never leaves the
// others holding the tree as it was. The scope holding the library's lock on the calling thread
// counts: every TreeChange begun on that thread, and every settling of changes cut short, asks it
// before its first change of the folders (once per scope; a count for a change then undone only
// makes the others read the tree again).
class TreeChangeCounter {
public:
    // 0 once the change is counted; else the error, with the failure noted (lastFileFailure): nothing
    // may change then.
    virtual int countTreeChange() = 0;

protected:
    ~TreeChangeCounter() = default;
};

// The counter of the changes begun on the calling thread from now on (none: they go uncounted, as
// outside the library's lock); the previous one, for the caller to give back.
TreeChangeCounter* countTreeChangesWith(TreeChangeCounter* counter);

// 0 when a change may begin on the calling thread; else the reason, noted (lastFileFailure): the
// library's lock between processes is not held (refuseTreeChanges), or a change, of this process or
// one whose record a recovery read, is neither finished nor undone yet and still cannot be: the call
// that still fails is noted.
int treeChangeRefusal(const PathSettings& settings);

// Without the library's lock between processes a change could meet another process's change: while
// refused, every change begun on the calling thread fails, noting `lockPath` (kept by the caller until
// allowTreeChanges) and the system's `error` as the reason (lastFileFailure), until allowTreeChanges
// on the same thread.
void refuseTreeChanges(const std::string& lockPath, int error);
void allowTreeChanges();

}  // namespace obel
