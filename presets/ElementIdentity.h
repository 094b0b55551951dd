// What an element of the library (a bank, sub-bank or preset) is, wherever its folder stands: a token
// kept with its files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace obel {

// An element's folder keeps its token in the bytes of kElementTokenFile (16 hexadecimal digits and a line end,
// which every version reads) and in the names of empty files of its own, which a copying tool that compares
// names (every mirror does, whatever it thinks of sizes and times) brings with the element's other files, and
// whose old names it removes with the element that stood there before:
// - the proof, kElementTokenNamePrefix + the 16 digits: made where the token was given, its modification
//   time set just before its birth time. A file's birth time is the system's alone: a copy (`cp -a`,
//   `rsync -a`, `tar`, a new disk) gets a new one and keeps the old modification time, a plain copy gets a
//   modification time after its birth, and a number the file system gives again comes with a new birth. Only
//   the folder where the token was given, moved or renamed as a whole, shows the two times so.
// - the digest, the proof's name + '=' + 16 digits of the element's names + 16 of its sound (a preset's),
//   as this version last wrote them there: what the folder held while its token was believed.
// An earlier version named its file after the token and the number (inode) of the file where it was made
// (the prefix + 16 digits + '-' + up to 16 digits); it is read as it was, and that version passes over the
// files above, completing the folder with one of its own.
inline constexpr const char* kElementTokenFile = ".element";
inline constexpr const char* kElementTokenNamePrefix = ".element-";

// An element's token: a random 64-bit number its folder keeps from the first reading of the library that
// saw it (under the library's lock), for as long as the element lives. A rename or renumbering moves the
// folder, and the token with it, in this process or another; what another program puts into the folder
// (a sync that writes another element's files one by one, a folder made anew in its place under a freed
// number) brings that element's token or none, never this one. Where a folder keeps none and none can be
// given (a library this process may not change, a token that could not be read), the element is known by
// a token of this process's reading alone (`local`), which is never written and names it only until the
// tree is read again. Unknown (0) equals nothing, not even itself.
struct ElementToken {
    std::uint64_t value = 0;
    bool local = false;

    bool known() const { return value != 0; }
    bool operator==(const ElementToken& other) const {
        return value != 0 && value == other.value && local == other.local;
    }
    bool operator!=(const ElementToken& other) const { return !(*this == other); }
};

// An element as the library's changes and an instance's held place name it: the tokens of its bank, its
// sub-bank and itself, down to its level (`depth`: 1 a bank, 2 a sub-bank, 3 a preset). A level may be
// unknown (a session's chunk names its preset alone).
struct ElementIdentity {
    std::array<ElementToken, 3> levels;
    int depth = 0;
};

// What a look at a folder's token files found. Only `damaged` (a file read whole that holds no token) and
// `absent` let a token be made; `unreadable` (a folder or file that could not be listed, opened or read,
// or a token file that is not a regular file) is left as it is; `conflicting` (two tokens: a mirror that
// kept one file of the element that stood there before, or a sync that wrote another element's digits) is
// no token at all, since nothing tells which one the folder's files are.
enum class TokenReading { absent, damaged, unreadable, kept, conflicting };

// Whether a kept token's folder proves that the token was given there.
enum class TokenProof {
    none,        // no file proves anything (digits alone, as the version before named files gave them)
    stale,       // a proof that a copy, a restore or a number given again left: the token may be a copy's
    madeHere,    // this folder is where it was given (or the whole folder moved)
    unprovable,  // the file system keeps no birth time: no copy can be told from its original
};

struct FolderToken {
    TokenReading reading = TokenReading::absent;
    ElementToken token;  // when kept
    TokenProof proof = TokenProof::none;
    bool madeHere = false;  // proof == madeHere
    bool whole = false;     // kept in its digits and this version's proof, and nothing else of another
};

// The names and sound of an element as this version last wrote them into its folder (digests; the sound
// is 0 for a bank or a sub-bank).
struct ElementDigest {
    std::uint64_t names = 0;
    std::uint64_t sound = 0;
    bool operator==(const ElementDigest& other) const { return names == other.names && sound == other.sound; }
    bool operator!=(const ElementDigest& other) const { return !(*this == other); }
};

// The folder's token files, looked at: its digits read and the proof its digits name looked at, and the
// folder listed only where those are not whole. The digits' file is opened without waiting (a named pipe in
// its place holds nothing) and read only when it is a regular file. Any thread but the audio thread; never
// waits for another process.
FolderToken readFolderToken(const std::string& fullFolderPath);
// The token the folder keeps; unknown for anything but `kept`.
ElementToken readElementToken(const std::string& fullFolderPath);

// Only under the library's lock between processes, the one writer of tokens; not flushed (a token lost to
// a power cut only makes the element a new one at the next reading). Each step leaves a folder that reads
// as before or as after, or as `conflicting` (which the next reading settles the same way), at any kill.
// The folder's token, given it first where it keeps none (absent, damaged or conflicting): a new token in
// both files, never written over a token that was read whole. A kept token is completed: its digits where
// they are missing or damaged, a proof made or made anew, what another token left removed. Its caller has
// settled copies first: a kept token is proven here as given here. Unknown when the folder could not be
// read, or a file not be made.
FolderToken giveFolderToken(const std::string& fullFolderPath);
ElementToken giveElementToken(const std::string& fullFolderPath);
// A new token for a folder whose token another folder keeps too (a copy made by hand), or whose files no
// longer are what its token named: every token file replaced. Unknown when it could not be given.
ElementToken renewElementToken(const std::string& fullFolderPath);

// The digest the folder keeps for `token`; false where it keeps none (an element this version never
// wrote, a digest lost), or more than one.
bool readElementDigest(const std::string& fullFolderPath, const ElementToken& token, ElementDigest& digest);
// Under the library's lock: the folder's digest for `token` becomes `digest`, in one rename (or one file
// made where it kept none). False when it could not be written.
bool recordElementDigest(const std::string& fullFolderPath, const ElementToken& token, const ElementDigest& digest);
// Under the library's lock: where the folder keeps no digest for a preset's `token`, the one of the names
// given and the sound it holds now. False when it could not be read or written.
bool recordPresetDigestIfNone(const std::string& fullFolderPath, const ElementToken& token, std::uint64_t names);
// The names of the digest's files for `token` that the folder keeps now, and the name of the one for `digest`,
// for a change that replaces it beside the files it writes (TreeChange).
std::vector<std::string> elementDigestFiles(const std::string& fullFolderPath, const ElementToken& token);
std::string elementDigestFile(const ElementToken& token, const ElementDigest& digest);

// The digest of an element's whole names, from its bank down (one name for a bank, two for a sub-bank).
std::uint64_t namesDigest(const std::vector<std::string>& names);
// The digest of a preset's sound: its "Parametres" and "Patch1" to "Patch8", by name and bytes, given or as
// the folder holds them now. False where a file of them could not be read.
using PresetFileBytes = std::vector<std::pair<std::string, std::string>>;
std::uint64_t soundDigest(const PresetFileBytes& files);
bool readSoundDigest(const std::string& fullFolderPath, std::uint64_t& digest);

// A token of this process alone, for an element whose folder keeps none (never written).
ElementToken localElementToken();

// Whether a file of an element's folder, by its name alone (no folder), is one of the files that keep
// the element's identity (or a leftover of writing one): readers that compare or copy an element's own
// files pass over them.
bool isElementIdentityFile(const std::string& fileName);
// The full paths of the identity files the folder at `fullFolderPath` keeps now (for a flush).
std::vector<std::string> elementIdentityFiles(const std::string& fullFolderPath);

}  // namespace obel
