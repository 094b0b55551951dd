// The process-wide control-map repository: configurations by name, ids, and their files.
#include "controlmaps/ControlMapRepository.h"
#include "controlmaps/ControlMapFileIO.h"
#include "platform/BytePaths.h"
#include "platform/LockFile.h"
#include "platform/RegularFile.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace obel {

namespace {

const char* const kPropertiesFileName = "configurations.props";
const char* const kDefaultKey = "default";
const char* const kConfigurationExtension = ".xml";
// Taken by the processes that write into the control folder, one after the other.
const char* const kWriteLockFileName = ".configurations.lock";
const char* const kChangedElsewhere = "changed by another process since this one read it";
const char* const kUnreadable = "not a regular file, or it cannot be read";
constexpr std::size_t kMaxFileNameBytes = 255;
// Beyond any file the folder's readers accept: a larger file was never read, so never seen.
constexpr std::size_t kMaxComparedBytes = 32u << 20;

std::mutex gSingletonLock;
std::atomic<ControlMapRepository*> gRepository{nullptr};

// The folder's paths are its bytes as the system names it (a home named under any locale): only the
// files' texts, which are UTF-8, go to JUCE.
std::string childPath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Diagnostics of the repository are single lines on standard output.
void reportLine(const std::string& line) { std::printf("%s\n", line.c_str()); }

// Why "configurations.props" must be neither read nor written (a folder or pipe in its place, or a
// file the XML reader refuses), else empty; a missing file is fine.
std::string propertiesRefusal(const std::string& folder) {
    const std::string file = childPath(folder, kPropertiesFileName);
    if (!pathExists(file)) return {};
    juce::String text;
    std::string error;
    return readXmlFileText(file, text, error) ? std::string() : error;
}

// The pairs of "configurations.props", in JUCE's XML property format (a value stored as an element
// is that element's text); none when it is missing or is no such file. Read it only when
// propertiesRefusal() found nothing against it.
juce::StringPairArray storedProperties(const std::string& folder) {
    juce::StringPairArray values(false);  // keys compared as JUCE's property files compare them
    juce::String text;
    std::string error;
    if (!readXmlFileText(childPath(folder, kPropertiesFileName), text, error)) return values;
    if (const std::unique_ptr<juce::XmlElement> document = juce::parseXMLIfTagMatches(text, "PROPERTIES"))
        for (const juce::XmlElement* value : document->getChildWithTagNameIterator("VALUE")) {
            const juce::String name = value->getStringAttribute("name");
            if (name.isEmpty()) continue;
            const juce::XmlElement* element = value->getFirstChildElement();
            values.set(name, element != nullptr
                                 ? element->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                 : value->getStringAttribute("val"));
        }
    return values;
}

// The text of "configurations.props" with `current` under "default" and every other key it holds
// kept, as JUCE's property files write it (a value that parses as XML is stored as an element).
std::string propertiesTextWith(const std::string& folder, const std::string& current) {
    juce::StringPairArray values = storedProperties(folder);
    values.set(kDefaultKey, juce::String::fromUTF8(current.c_str()));
    juce::XmlElement document("PROPERTIES");
    for (int i = 0; i < values.size(); ++i) {
        juce::XmlElement* value = document.createNewChildElement("VALUE");
        value->setAttribute("name", values.getAllKeys()[i]);
        if (std::unique_ptr<juce::XmlElement> element = juce::parseXML(values.getAllValues()[i]))
            value->addChildElement(element.release());
        else
            value->setAttribute("val", values.getAllValues()[i]);
    }
    return document.toString().toStdString();
}

// The configuration files of the folder ("*.xml" in any case), oldest first (then by name), so that
// the older of two files stating one id keeps it whatever order the directory lists them in.
std::vector<FolderEntry> configurationFilesOldestFirst(const std::string& folder) {
    std::vector<FolderEntry> found;
    const std::size_t extension = std::strlen(kConfigurationExtension);
    for (FolderEntry& entry : folderEntries(folder))
        if (!entry.isFolder && entry.name.size() >= extension &&
            ::strcasecmp(entry.name.c_str() + entry.name.size() - extension, kConfigurationExtension) == 0)
            found.push_back(std::move(entry));
    std::sort(found.begin(), found.end(), [](const FolderEntry& a, const FolderEntry& b) {
        if (a.modifiedSeconds != b.modifiedSeconds) return a.modifiedSeconds < b.modifiedSeconds;
        return a.name < b.name;
    });
    return found;
}

}  // namespace

bool isValidConfigurationName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The name is written into the configuration's XML and "configurations.props", which are UTF-8.
    if (!isWellFormedUtf8(name.data(), name.size())) return false;
    if (name.size() + std::char_traits<char>::length(kConfigurationExtension) > kMaxFileNameBytes) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

// ---- counted references ----

ControlMapRepository::Reference ControlMapRepository::instance() {
    // Creation and the last release run under the same lock, so a new user never meets a
    // repository that is being destroyed.
    std::lock_guard<std::mutex> lock(gSingletonLock);
    ControlMapRepository* repository = gRepository.load(std::memory_order_acquire);
    if (repository == nullptr) {
        repository = new ControlMapRepository();
        gRepository.store(repository, std::memory_order_release);
    }
    ++repository->references_;
    return Reference(repository);
}

ControlMapRepository::Reference::Reference(const Reference& other) : repository_(other.repository_) {
    if (repository_ == nullptr) return;
    std::lock_guard<std::mutex> lock(gSingletonLock);
    ++repository_->references_;
}

ControlMapRepository::Reference& ControlMapRepository::Reference::operator=(const Reference& other) {
    if (this == &other) return *this;
    Reference copy(other);
    release();
    repository_ = copy.repository_;
    copy.repository_ = nullptr;
    return *this;
}

ControlMapRepository::Reference::~Reference() { release(); }

void ControlMapRepository::Reference::release() {
    if (repository_ == nullptr) return;
    std::lock_guard<std::mutex> lock(gSingletonLock);
    if (--repository_->references_ == 0) {
        if (gRepository.load(std::memory_order_acquire) == repository_)
            gRepository.store(nullptr, std::memory_order_release);
        delete repository_;
    }
    repository_ = nullptr;
}

// ---- life ----

ControlMapRepository::ControlMapRepository() = default;

ControlMapRepository::~ControlMapRepository() {
    if (folderSet_) writeChanges();
}

void ControlMapRepository::writeNow() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!folderSet_ && !wantedFolder_.empty()) {
        if (!makeFolders(wantedFolder_)) {
            reportLine("[ERROR] Cannot create the configuration folder " + wantedFolder_);
            return;
        }
        folder_ = wantedFolder_;
        folderSet_ = true;
    }
    if (folderSet_) writeChanges();
}

// Another process may have the folder open too, with what it read before this one's changes: each
// writes only what it changed itself (the controls it learned or cleared, the choice of the current
// configuration) onto each file as it is at that moment, so that neither undoes the other's work and
// the later writer's change stands where both changed one thing. Write failures and files kept can be
// told to no one here but the log.
void ControlMapRepository::writeChanges() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // What changed is read first: the map lock is not held while other processes are waited for.
    std::vector<ConfigurationChange> changes;
    for (const auto& [name, map] : configurations_) {
        ControlMapContent content = contentOf(*map);
        const auto base = baseContents_.find(name);
        if (base == baseContents_.end())
            changes.push_back({name, ControlMapContent{name, -1, {}}, std::move(content)});
        else if (!sameContent(base->second, content))
            changes.push_back({name, base->second, std::move(content)});
    }
    const bool choiceChanged = hasCurrent_ && currentName_ != savedChoice_;
    if (removedFiles_.empty() && changes.empty() && !choiceChanged) return;

    // No other process replaces a file between this one's look at it and its replacement. When the
    // lock file cannot be made, the writes go on alone.
    InterProcessLock writers(childPath(folder_, kWriteLockFileName));
    writers.lock();
    // Old files go first, so a configuration removed and then added again under the same name is
    // written afterwards and kept.
    for (const std::string& path : removedFiles_) deleteIfUnchanged(path);
    removedFiles_.clear();
    for (const ConfigurationChange& change : changes) {
        const std::string path = filePathFor(change.name);
        std::string text;
        if (!textWithChange(path, change, text)) continue;
        if (!replaceControlFolderFile(path, text)) {
            reportLine("[ERROR] Cannot save configuration file " + path);
            continue;
        }
        seenFiles_[path] = text;
        baseContents_[change.name] = change.after;
    }
    if (choiceChanged) writeChoice();
}

// The file's text with this process's change made on it. A file another process deleted meanwhile
// comes back as this process has the configuration, whole: a deletion does not take away what was
// learned here (nor does this process's deletion take away another's changes, deleteIfUnchanged).
bool ControlMapRepository::textWithChange(const std::string& path, const ConfigurationChange& change,
                                          std::string& text) const {
    std::string bytes, error;
    switch (readRegularFile(path, bytes, kMaxComparedBytes)) {
        case FileReadStatus::missing: text = controlMapFileText(change.after); return true;
        case FileReadStatus::ok:
            if (mergedControlMapFileText(bytes, change.before, change.after, text, error)) return true;
            break;
        default: error = kUnreadable; break;
    }
    reportLine("[ERROR] Configuration file " + path + " kept: " + error);
    return false;
}

void ControlMapRepository::deleteIfUnchanged(const std::string& path) {
    const std::optional<std::string> seen = seenAt(path);
    if (!seen) return;  // this process never saw a file there: one there now is another's
    std::string bytes;
    const FileReadStatus status = readRegularFile(path, bytes, kMaxComparedBytes);
    if (status == FileReadStatus::missing) {
        seenFiles_.erase(path);
    } else if (status != FileReadStatus::ok || bytes != *seen) {
        reportLine("[ERROR] Configuration file " + path + " not deleted: " + kChangedElsewhere);
    } else if (!removeEntry(path)) {
        reportLine("[ERROR] Cannot delete configuration file " + path);
    } else {
        seenFiles_.erase(path);
    }
}

void ControlMapRepository::writeChoice() {
    if (const std::string refusal = propertiesRefusal(folder_); !refusal.empty()) {
        reportLine(std::string("[ERROR] Cannot save ") + kPropertiesFileName + ": " + refusal);
        return;
    }
    // Onto the file as it is now: another process's other keys stay, and the later choice stands.
    const std::string path = childPath(folder_, kPropertiesFileName);
    if (!replaceControlFolderFile(path, propertiesTextWith(folder_, currentName_))) {
        reportLine(std::string("[ERROR] Cannot save ") + kPropertiesFileName);
        return;
    }
    savedChoice_ = currentName_;
}

std::optional<std::string> ControlMapRepository::seenAt(const std::string& path) const {
    const auto seen = seenFiles_.find(path);
    return seen != seenFiles_.end() ? seen->second : std::optional<std::string>();
}

void ControlMapRepository::setFolder(const std::string& folder) {
    if (folderSet_ || folder.empty()) return;
    if (!isFolderPath(folder)) {
        wantedFolder_ = folder;
        return;
    }
    folder_ = folder;
    reload();
    folderSet_ = true;
}

// ---- loading ----

void ControlMapRepository::reload() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (auto& entry : configurations_) retire(std::move(entry.second));
    configurations_.clear();
    hasCurrent_ = false;
    currentName_.clear();
    loadProblems_.clear();
    refusedNames_.clear();
    loadedFrom_.clear();
    seenFiles_.clear();
    baseContents_.clear();
    savedChoice_.clear();
    if (folder_.empty()) return;

    removeDeadControlFolderWrites(folder_);
    for (const FolderEntry& file : configurationFilesOldestFirst(folder_)) {
        std::string error;
        const std::size_t dot = file.name.find_last_of('.');
        const std::string name = dot > 0 ? file.name.substr(0, dot) : file.name;  // ".xml" is a name
        if (loadConfigurationFile(childPath(folder_, file.name), name, error)) continue;
        const std::string problem = "could not load configuration " + file.name + ": " + error;
        loadProblems_.push_back(problem);
        refusedNames_.insert(name);
        reportLine("[ERROR] " + problem);
    }

    std::string preferred;
    if (const std::string refusal = propertiesRefusal(folder_); refusal.empty())
        preferred = storedProperties(folder_)[kDefaultKey].toStdString();
    else
        reportLine(std::string("[ERROR] could not load ") + kPropertiesFileName + ": " + refusal);
    if (contains(preferred)) {
        currentName_ = preferred;
        hasCurrent_ = true;
    } else if (!configurations_.empty()) {
        currentName_ = configurations_.begin()->first;
        hasCurrent_ = true;
    }
    savedChoice_ = currentName_;
}

// A configuration named after its file; an id that is already taken is replaced by a free one.
bool ControlMapRepository::loadConfigurationFile(const std::string& path, const std::string& name, std::string& error) {
    if (!isValidConfigurationName(name)) {
        error = "unusable configuration name";
        return false;
    }
    if (configurations_.count(name) != 0) {  // "Live.xml" and "Live.XML"
        error = "another file already holds the name " + name;
        return false;
    }
    ControlMap map;
    std::string bytes;
    if (!loadControlMapFile(map, path, error, bytes)) return false;
    map.setName(name);
    // As read, before a free id replaces a taken one: the new id is a change to be written.
    ControlMapContent asRead = contentOf(map);
    const int id = map.getId();
    const bool idHeld = std::any_of(configurations_.begin(), configurations_.end(),
                                    [id](const auto& held) { return held.second->getId() == id; });
    if (idHeld || reservedIds_.count(id) != 0) map.setId(allocateId());
    add(name, map);
    loadedFrom_[name] = path;
    seenFiles_[path] = std::move(bytes);
    baseContents_[name] = std::move(asRead);
    return true;
}

// ---- changes ----

void ControlMapRepository::add(const std::string& name, const ControlMap& map) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    reservedIds_.erase(map.getId());
    if (!isValidConfigurationName(name)) throw ControlMapInvalidName();
    // A refused file still holds that name on disk; a new configuration must not overwrite it.
    if (configurations_.count(name) != 0 || refusedNames_.count(name) != 0) throw ControlMapAlreadyExists();
    configurations_.emplace(name, std::make_unique<ControlMap>(map));
}

void ControlMapRepository::save(const std::string& name, const ControlMap& map) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    const auto held = configurations_.find(name);
    if (held == configurations_.end()) throw ControlMapNotFound("could not save configuration, does not exists");
    held->second->copyContentsFrom(map);
    reservedIds_.erase(map.getId());
}

void ControlMapRepository::remove(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    const auto held = configurations_.find(name);
    if (held == configurations_.end()) throw ControlMapNotFound("could not remove configuration, does not exists");
    removedFiles_.push_back(filePathFor(name));
    loadedFrom_.erase(name);    // a configuration added later under this name gets a file of its own
    baseContents_.erase(name);  // and is written
    if (hasCurrent_ && currentName_ == name) {
        auto next = std::next(held);
        if (next == configurations_.end()) next = configurations_.begin();
        hasCurrent_ = next != held;
        currentName_ = hasCurrent_ ? next->first : std::string();
    }
    retire(std::move(held->second));
    configurations_.erase(held);
}

int ControlMapRepository::allocateId() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    std::set<int> taken = reservedIds_;
    for (const auto& entry : configurations_) taken.insert(entry.second->getId());
    int id = 0;
    while (taken.count(id) != 0) ++id;
    reservedIds_.insert(id);
    return id;
}

// ---- lookups ----

bool ControlMapRepository::contains(const std::string& name) const { return configurations_.count(name) != 0; }

ControlMap& ControlMapRepository::find(const std::string& name) {
    const auto held = configurations_.find(name);
    return held != configurations_.end() ? *held->second : sharedEmptyMap_;
}

std::string ControlMapRepository::nameOf(int id) const {
    for (const auto& [name, map] : configurations_)
        if (map->getId() == id) return name;
    return {};
}

std::vector<std::string> ControlMapRepository::listNames() const {
    std::vector<std::string> names;
    names.reserve(configurations_.size());
    for (const auto& entry : configurations_) names.push_back(entry.first);
    return names;
}

ControlMap* ControlMapRepository::current() {
    if (!hasCurrent_) return nullptr;
    const auto held = configurations_.find(currentName_);
    return held != configurations_.end() ? held->second.get() : nullptr;
}

void ControlMapRepository::setCurrent(const std::string& name) {
    if (!contains(name)) return;
    currentName_ = name;
    hasCurrent_ = true;
}

std::string ControlMapRepository::filePathFor(const std::string& name) const {
    if (const auto loaded = loadedFrom_.find(name); loaded != loadedFrom_.end()) return loaded->second;
    return childPath(folder_, name + kConfigurationExtension);
}

void ControlMapRepository::retire(std::unique_ptr<ControlMap> map) {
    if (map != nullptr) retired_.push_back(std::move(map));
}

}  // namespace obel
