// The process-wide store of named MIDI control configurations, kept as XML files in the control folder.
#pragma once

#include "controlmaps/ControlMap.h"
#include "controlmaps/ControlMapContent.h"

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace obel {

class ControlMapAlreadyExists : public std::runtime_error {
public:
    ControlMapAlreadyExists() : std::runtime_error("could not add configuration, already exists") {}
};

class ControlMapNotFound : public std::runtime_error {
public:
    explicit ControlMapNotFound(const char* what) : std::runtime_error(what) {}
};

// A name that cannot be a file name directly inside the control folder (empty, ".", "..", a path
// separator, a control character, or too long for the file system).
class ControlMapInvalidName : public std::runtime_error {
public:
    ControlMapInvalidName() : std::runtime_error("could not add configuration, invalid name") {}
};

bool isValidConfigurationName(const std::string& name);

// Shared by every plug-in instance of the process; created by the first `instance()` call and
// destroyed, writing what this process changed (see writeNow), when the last reference goes.
// Configuration changes and lookups run on the UI thread; the audio thread never touches it.
// Other processes may hold the same folder: each writes only its own changes (the controls it
// learned or cleared in a configuration, the choice of the current one), one process at a time (a
// lock file in the folder), onto each file as it is then, so that another process's changes stay.
class ControlMapRepository {
public:
    // A counted reference on the process-wide repository.
    class Reference {
    public:
        Reference() = default;
        Reference(const Reference& other);
        Reference& operator=(const Reference& other);
        ~Reference();
        ControlMapRepository* operator->() const { return repository_; }
        ControlMapRepository& operator*() const { return *repository_; }
        ControlMapRepository* get() const { return repository_; }

    private:
        friend class ControlMapRepository;
        explicit Reference(ControlMapRepository* repository) : repository_(repository) {}
        void release();
        ControlMapRepository* repository_ = nullptr;
    };

    // Creates the repository on first use.
    static Reference instance();

    ControlMapRepository(const ControlMapRepository&) = delete;
    ControlMapRepository& operator=(const ControlMapRepository&) = delete;

    // Acts only the first time it is given a folder that exists as a directory: sets it and loads
    // every configuration in it. A folder that does not exist yet is remembered: writeNow makes it.
    void setFolder(const std::string& folder);
    // Writes what changed in this process since its last read or write, as the end does, making
    // the remembered folder first when none exists yet. Each configuration changed here: the file as
    // it is now takes this process's changes (each parameter whose control or range changed here,
    // and the id when it changed), and keeps the rest, what another process changed included; where
    // both changed one parameter, this later write stands. A configuration file another process
    // deleted comes back whole, as this process has it; one that no longer reads as a control map is
    // kept, and a line on standard output says so. "configurations.props" takes the current
    // configuration's name when another one became current here. A removed configuration's file is
    // deleted unless another process changed it since this one read it (then it stays, and a line
    // says so). Each file is replaced in one step by a whole new one.
    void writeNow();
    const std::string& folder() const { return folder_; }

    // Drops every configuration and reads the folder again. A file that is not a valid control map
    // is not held (so it is never overwritten); its reason is kept in loadProblems(). Files load
    // oldest first, so when two state the same id the older keeps it and the newer gets a free one.
    // Removes first the temporaries that writers which died left in the folder.
    void reload();
    // One line per configuration file refused by the last reload: the file name and the reason.
    const std::vector<std::string>& loadProblems() const { return loadProblems_; }

    // Stores a copy under `name`. Throws ControlMapAlreadyExists (also for the name of a file the
    // last reload refused) or ControlMapInvalidName.
    void add(const std::string& name, const ControlMap& map);
    // The held configuration takes the map's assignments, id and name. Throws ControlMapNotFound.
    void save(const std::string& name, const ControlMap& map);
    // Forgets the configuration; its file is deleted at the next write (see writeNow). Throws
    // ControlMapNotFound.
    void remove(const std::string& name);
    // Smallest id from 0 held by no configuration and not reserved; it stays reserved until a
    // configuration with that id is added or saved.
    int allocateId();

    bool contains(const std::string& name) const;
    // The held map of that name, else the shared empty map (id -1, no name). The address stays
    // valid for the repository's life, also after the configuration is removed.
    ControlMap& find(const std::string& name);
    // Name of the first configuration (in name order) holding that id, else "".
    std::string nameOf(int id) const;
    std::vector<std::string> listNames() const;
    ControlMap* current();                     // null when there is no current configuration
    void setCurrent(const std::string& name);  // nothing when the name is not held
    int count() const { return static_cast<int>(configurations_.size()); }

private:
    // A configuration's content as this process last read or wrote it, and as it is now.
    struct ConfigurationChange {
        std::string name;
        ControlMapContent before;
        ControlMapContent after;
    };

    ControlMapRepository();
    ~ControlMapRepository();
    void writeChanges();
    // False, said on standard output, when the file is kept as it is.
    bool textWithChange(const std::string& path, const ConfigurationChange& change, std::string& text) const;
    void deleteIfUnchanged(const std::string& path);
    void writeChoice();
    // What this process last found in the file at `path` or wrote to it (none: no file).
    std::optional<std::string> seenAt(const std::string& path) const;
    bool loadConfigurationFile(const std::string& path, const std::string& name, std::string& error);
    // The file a configuration was loaded from, else the folder's "<name>.xml".
    std::string filePathFor(const std::string& name) const;
    void retire(std::unique_ptr<ControlMap> map);

    std::string folder_;
    std::string wantedFolder_;  // given before it existed
    std::map<std::string, std::unique_ptr<ControlMap>> configurations_;
    std::string currentName_;
    bool hasCurrent_ = false;
    std::vector<std::string> removedFiles_;
    std::set<int> reservedIds_;
    std::recursive_mutex lock_;
    bool folderSet_ = false;
    std::vector<std::string> loadProblems_;
    std::set<std::string> refusedNames_;             // file names of refused files: not available to add
    std::map<std::string, std::string> loadedFrom_;  // configuration name -> its file, as found
    // The bytes of each file of the folder as this process last read or wrote them, by path; a file
    // not there was not there.
    std::map<std::string, std::string> seenFiles_;
    // Each configuration's content as last read or written here: a map whose content differs has
    // been changed in this process, and the difference is what it writes.
    std::map<std::string, ControlMapContent> baseContents_;
    std::string savedChoice_;  // the current name as last read or written; "" for none
    // Removed maps stay allocated until the end, as other instances may still point at them.
    std::vector<std::unique_ptr<ControlMap>> retired_;
    ControlMap sharedEmptyMap_;
    int references_ = 0;  // guarded by the singleton lock
};

}  // namespace obel
