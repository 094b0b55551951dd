// Effect-parameters object: binding the hosted plug-in, parameters, bypass packet, private data
// and the 'OBV2' state chunk.
#include "aaxshim/src/AAXShim_Parameters.h"

#include "aaxshim/src/PathFunctions.h"
#include "aaxshim/src/ProductConstants.h"
#include "aaxshim/src/Resources.h"
#include "aaxshim/src/vst3/CFakeHostVST3.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

namespace {

constexpr const char* kParameters = "parameters";
constexpr const char* kFakeHost = "fakehost";
const std::string kHashLine(40, '#');

// A "vst" build looks for files ending in "so"; any other build uses cFileExtension as it stands.
std::string SearchExtension() { return std::strcmp(cFileExtension, "vst") == 0 ? "so" : cFileExtension; }

// A VST3 bundle counts as found when the library inside it opens.
bool HostedFileOpens(const std::string& candidate) {
    // For "vst3" the candidate is a bundle, so the test opens the library inside it rather than
    // the bundle path.
    if (std::strcmp(cFileExtension, "vst3") == 0)
        return Corvane::CanOpenForReading(Corvane::Vst3::BundleLibraryPath(candidate));
    return Corvane::CanOpenForReading(candidate);
}

// Why a candidate that does not open is not the plug-in.
std::string WhyNotUsable(const std::string& candidate) {
    // The checks run in a fixed order: the path itself must exist, then a bundle must hold a
    // readable library, then the path must be a regular file. For example, a bundle directory that
    // exists but has an unreadable library gives "a bundle without a readable …".
    const std::string library =
        std::strcmp(cFileExtension, "vst3") == 0 ? Corvane::Vst3::BundleLibraryPath(candidate) : candidate;
    struct stat info {};
    if (stat(candidate.c_str(), &info) != 0) return "not found";
    if (library != candidate) return "a bundle without a readable " + library;
    return S_ISREG(info.st_mode) ? "cannot be read" : "not a regular file";
}

// 'OBV2' as text, or the number when it is not four printable characters.
std::string FourCharText(int32_t id) {
    // The id is read one byte at a time, from the high byte to the low byte. As soon as one byte
    // is not printable, the whole id comes back as a decimal string; an id of 5, for example,
    // gives "5".
    std::string text = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
        if (!std::isprint(static_cast<unsigned char>(c))) return std::to_string(id);
        text += c;
    }
    return text + "'";
}

// One report on standard error per process and situation, whatever the log configuration: an
// instance without its instrument offers nothing but "Master Bypass" and stays silent.
void ReportNoHostedPlugin(const std::string& fileName, const std::vector<std::string>& refusals) {
    // The whole text, including every refusal, is the deduplication key. An identical report
    // prints once per process, and a different list of refusals prints again.
    std::string report = "AAX shim " + Corvane::ModulePath() + ": no usable \"" + fileName +
                         "\" to host, the instance has only \"Master Bypass\" and stays silent. Looked for:\n";
    for (const std::string& refusal : refusals) report += "  " + refusal + "\n";
    // Both statics are shared by every instance in the process, and the mutex serialises instances
    // that are constructed at the same time.
    static std::mutex reportedMutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(reportedMutex);
    if (!reported.insert(report).second) return;
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

AAX_IEffectParameters* AAXShim_Parameters::Create() {
    LogError(kParameters, "AAXShim_Parameters::Create");
    // The nothrow form returns null to the host when allocation fails, rather than throwing.
    return new (std::nothrow) AAXShim_Parameters();
}

AAXShim_Parameters::AAXShim_Parameters() {
    // The log configuration is refreshed first, so the bundle block and every binding message
    // after it follow that configuration.
    RefreshLogConfiguration();
    LogBundleBlock(SearchExtension());
    BindHostedPlugin();
}

void AAXShim_Parameters::RefreshLogConfiguration() {
    std::string path;
    // When no log.conf is found, the configuration stays as it was.
    if (!Corvane::Resources::GetInstance()->FindFile("log.conf", path)) return;
    {
        CSingleton<CLog>::Use use;
        CSingleton<CLog>::GetInstance()->LoadConf(path);
    }
    LogInfo(kFakeHost, "Config file : ", path);
}

void AAXShim_Parameters::LogBundleBlock(const std::string& searchExtension) {
    LogNotice(kFakeHost, kHashLine);
    LogNotice(kFakeHost, "###########   Bundle Info   ############");
    LogNotice(kFakeHost, kHashLine);
    LogNotice(kFakeHost, "## Bundle id           : ", cBundleID);
    LogNotice(kFakeHost, "## AAX Wrapper Version : ", cWrapperVersion);
    LogNotice(kFakeHost, "## VST Plugin          : ", VST_PLUGIN_NAME);
    LogNotice(kFakeHost, "## File extension      : ", searchExtension);
    LogNotice(kFakeHost, "## AAX Unique ID       : ", static_cast<uint32_t>(cWrapper_ProductID));
    LogNotice(kFakeHost, "## Git Revision        : ", cGitRevision);
    LogNotice(kFakeHost, kHashLine);
}

// Places found by the resource locator come first, with their open test already run by the
// locator. Four fixed places under the program-files folder follow. When that folder is unknown or
// empty, only the locator's places are returned.
std::vector<AAXShim_Parameters::HostedCandidate> AAXShim_Parameters::HostedFileCandidates(const std::string& fileName) {
    std::vector<HostedCandidate> candidates;
    for (const auto& [path, opens] : Corvane::Resources::GetInstance()->FindAll(fileName, &HostedFileOpens))
        candidates.push_back({path, opens, true});
    std::string programFiles;
    if (Corvane::GetKnownFolder(Corvane::KnownFolder::ProgramFiles, programFiles) && !programFiles.empty()) {
        const std::string f = Corvane::AbsolutePath(programFiles);
        for (const std::string& place : {f + "/.vst/" + Corvane::kMakerFolder + "/" + VST_PLUGIN_NAME + "/" + fileName,
                                         f + "/.vst/" + fileName, f + "/.vst3/" + fileName, f + "/.lxvst/" + fileName})
            candidates.push_back({place, HostedFileOpens(place), false});
    }
    return candidates;
}

// Candidates that do not open are recorded with the reason from WhyNotUsable. Candidates that open
// are tried in order, and the first accepted one ends the search without any report. If none is
// accepted, one report lists every refusal.
void AAXShim_Parameters::BindHostedPlugin() {
    const std::string extension = SearchExtension();
    const std::string fileName = std::string(VST_PLUGIN_NAME) + "." + extension;
    const bool hostableKind = std::strcmp(cFileExtension, "vst") == 0 || std::strcmp(cFileExtension, "vst3") == 0;
    std::vector<std::string> refusals;
    bool anyFound = false;
    for (const HostedCandidate& candidate : HostedFileCandidates(fileName)) {
        if (!candidate.opens) {
            // the locator logged its own places
            if (!candidate.fromLocator) LogWarning(kFakeHost, "VST file not found on ", candidate.path);
            refusals.push_back(candidate.path + ": " + WhyNotUsable(candidate.path));
            continue;
        }
        anyFound = true;
        // A build of a kind that cannot be hosted stops at the first file that opens and never
        // creates an adapter.
        if (!hostableKind) break;
        std::string reason;
        if (TryHostedPlugin(candidate.path, reason)) return;
        // A rejected candidate adds its reason to the list, and the search moves on to the next
        // place.
        refusals.push_back(candidate.path + ": " + reason);
    }
    if (!hostableKind) {
        LogError(kFakeHost, "Extension not well defined ", NamedValue("VST_PLUGIN_NAME", VST_PLUGIN_NAME),
                 NamedValue("file_extension", extension));
        LogError(kFakeHost, "Fakehost null.");
        return;
    }
    // Nothing to load at all: the adapter is still made, holds no plug-in and is turned away by the
    // vendor gate, as its log lines tell.
    std::string reason;
    if (!anyFound) TryHostedPlugin("", reason);
    ReportNoHostedPlugin(fileName, refusals);
}

bool AAXShim_Parameters::TryHostedPlugin(const std::string& path, std::string& reason) {
    // The unique_ptr deletes the adapter on every rejection path; only an accepted adapter is
    // released.
    std::unique_ptr<IFakeHost> candidate(CreateFakeHost(cFileExtension, this, path));
    if (candidate == nullptr) {
        reason = "no adapter for this kind of plug-in";
        return false;
    }
    const std::string vendor = candidate->GetVendor();
    const std::string version = candidate->GetVersion();
    const int32_t uniqueId = candidate->GetUniqueID();
    LogNotice(kFakeHost, "###########   Plugins Info   ###########");
    LogNotice(kFakeHost, "## Vendor   : ", vendor);
    LogNotice(kFakeHost, "## Version  : ", version);
    LogNotice(kFakeHost, "## Unique ID: ", uniqueId);
    LogNotice(kFakeHost, kHashLine);

    // Vendor and maker are compared after both are lowercased, so names that differ only in letter
    // case still match.
    std::string lowered = vendor;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string maker = cMakerName;
    for (char& c : maker) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered != maker) {
        LogError(kFakeHost, "WARNING !!! Plugins not enabled, coming from ", vendor);
        // The adapter's own refusal reason takes precedence over the vendor-mismatch text.
        reason = !candidate->RefusalReason().empty() ? candidate->RefusalReason()
                                                     : "its vendor \"" + vendor + "\" is not " + cMakerName;
        return false;  // the adapter is deleted here
    }
    // A unique id of 0 passes the check; only a non-zero id that differs from cWrapper_ProductID
    // is refused.
    if (uniqueId != 0 && uniqueId != static_cast<int32_t>(cWrapper_ProductID)) {
        LogError(kFakeHost, "WARNING !!! AAX Plugins product ID different of VST unique id ",
                 NamedValue("VSTUniqueID", uniqueId),
                 NamedValue("cWrapper_ProductID", static_cast<int32_t>(cWrapper_ProductID)));
        reason = "its unique id " + FourCharText(uniqueId) + " is not " + FourCharText(cWrapper_ProductID);
        return false;
    }
    // The adapter leaves the unique_ptr and is published in the atomic before Start is called.
    IFakeHost* accepted = candidate.release();
    adapter.store(accepted);
    accepted->Start();
    return true;
}

void AAXShim_Parameters::AdoptFakeHost(IFakeHost* fakeHost) {
    // The exchange hands back whatever adapter was held before, and it is deleted; when none was
    // held, previous is null and deleting it does nothing.
    IFakeHost* previous = adapter.exchange(fakeHost);
    delete previous;
}

AAXShim_Parameters::~AAXShim_Parameters() {
    const std::string trace = SHIM_TRACE("AAXShim_Parameters::~AAXShim_Parameters");
    LogInfo(kParameters, trace);
    // Quit runs before the adapter is deleted, and the atomic is cleared first, so GetFakeHost
    // returns null from then on. The log singleton is deleted last, after the final log lines are
    // written.
    if (IFakeHost* fakeHost = adapter.load()) {
        fakeHost->Quit();
        LogInfo(kParameters, trace, " QUIT OK");
        adapter.store(nullptr);
        delete fakeHost;
        LogInfo(kParameters, trace, " DELETE  OK");
        LogInfo(kParameters, trace, " NULL  OK");
    }
    CSingleton<CLog>::DeleteInstance();
}

AAX_Result AAXShim_Parameters::EffectInit() {
    // The bypass parameter is registered on every instance, even one without an adapter, and its
    // packet is bound to field 0 so the render callback sees it in mBypass.
    AAX_IParameter* bypass = mParameterManager.AddParameter(
        new AAX_CParameter<bool>(kMasterBypassID, "Master Bypass", false, AAX_CBinaryTaperDelegate<bool>(),
                                 AAX_CBinaryDisplayDelegate<bool>("bypass", "on"), true));
    if (bypass != nullptr) {
        bypass->SetNumberOfSteps(2);
        bypass->SetType(AAX_eParameterType_Discrete);
    }
    mPacketDispatcher.RegisterSingleValuePacket(kMasterBypassID, eAlgFieldID_Bypass);

    IFakeHost* fakeHost = adapter.load();
    if (fakeHost == nullptr) return AAX_SUCCESS;
    const int32_t count = fakeHost->GetParameterCount();
    // Each hosted parameter gets its decimal index as its identifier ("0", "1", …), a linear range
    // of 0 to 1, and the plug-in's current value as its default. UpdateParameterNormalizedValue
    // and StoreHostedValue both depend on this naming.
    for (int32_t index = 0; index < count; ++index) {
        std::string name;
        float value = 0.0f;
        fakeHost->GetParameterInfo(index, name, value);
        char identifier[32];
        std::snprintf(identifier, sizeof identifier, "%d", index);
        AAX_IParameter* parameter = mParameterManager.AddParameter(
            new AAX_CParameter<float>(identifier, name.c_str(), value, AAX_CLinearTaperDelegate<float, 0>(0.0f, 1.0f),
                                      AAX_CNumberDisplayDelegate<float, 2, 0>(), true));
        if (parameter == nullptr) continue;
        parameter->SetNumberOfSteps(50);
        LogDebug(kParameters, "AAXShim_Parameters::EffectInit", " Add Parameter id:", identifier, " name:", name,
                 " value:", value, " uid=", parameter->Identifier());
    }
    // Processing is set up only after every parameter has been registered.
    fakeHost->SetupProcessing();
    return AAX_SUCCESS;
}

// The master bypass is never forwarded to the plug-in. Every other identifier is parsed back into
// the index that EffectInit gave it. The base update always runs, so the AAX parameter takes the
// value whether or not it was forwarded.
AAX_Result AAXShim_Parameters::UpdateParameterNormalizedValue(const char* identifier, double value,
                                                              AAX_EUpdateSource source) {
    IFakeHost* fakeHost = adapter.load();
    if (fakeHost != nullptr && identifier != nullptr && std::strcmp(identifier, kMasterBypassID) != 0) {
        const int32_t index = static_cast<int32_t>(std::strtol(identifier, nullptr, 10));
        std::string name;
        // -1 is a marker: if it is still -1 after GetParameterInfo, the update is not forwarded.
        float hostedValue = -1.0f;
        fakeHost->GetParameterInfo(index, name, hostedValue);
        // Compared in the adapter's single precision: a double echo of the plug-in's own value
        // (a VST3 edit) is not a change.
        if (static_cast<float>(value) != hostedValue && hostedValue != -1.0f) {
            LogDebug(kParameters, "AAXShim_Parameters::UpdateParameterNormalizedValue", " Update parameter ", name,
                     " from ", hostedValue, " to ", value);
            // The value goes both to the controller and to the processing queue.
            fakeHost->SetControllerParameter(index, value);
            fakeHost->AddInputChangeForProcessing(index, value);
        }
    }
    return AAX_CEffectParameters::UpdateParameterNormalizedValue(identifier, value, source);
}

void AAXShim_Parameters::StoreHostedValue(int32_t index, double value) {
    char identifier[32];
    std::snprintf(identifier, sizeof identifier, "%d", index);
    // Calling the base class directly skips this class's override, so the value is never forwarded
    // to the plug-in. The identifier is built the same way as in EffectInit.
    AAX_CEffectParameters::UpdateParameterNormalizedValue(identifier, value, AAX_eUpdateSource_Unspecified);
}

// The private block is zeroed, and its first pointer-sized bytes then receive this object's
// address, which the render callback reads back with memcpy. A block smaller than a pointer stays
// all zero.
AAX_Result AAXShim_Parameters::ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) const {
    LogInfo(kParameters, "AAXShim_Parameters::ResetFieldData");
    if (field != eAlgFieldID_PrivateData) return AAX_CEffectParameters::ResetFieldData(field, data, size);
    if (data == nullptr) return AAX_ERROR_NULL_OBJECT;
    std::memset(data, 0, size);
    if (size >= sizeof(void*)) {
        const AAXShim_Parameters* self = this;
        std::memcpy(data, &self, sizeof self);
    }
    return AAX_SUCCESS;
}

AAX_Result AAXShim_Parameters::GetNumberOfChunks(int32_t* count) const {
    const AAX_Result result = AAX_CEffectParameters::GetNumberOfChunks(count);
    // The extra chunk is 'OBV2', and its index equals the base count.
    if (result == AAX_SUCCESS) ++*count;
    return result;
}

// For example, with one base chunk, index 0 goes to the base class and index 1 is 'OBV2'.
AAX_Result AAXShim_Parameters::GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkId) const {
    int32_t baseCount = 0;
    AAX_CEffectParameters::GetNumberOfChunks(&baseCount);
    if (index != baseCount) return AAX_CEffectParameters::GetChunkIDFromIndex(index, chunkId);
    if (chunkId == nullptr) return AAX_ERROR_NULL_OBJECT;
    *chunkId = kHostedStateChunkID;
    return AAX_SUCCESS;
}

AAX_Result AAXShim_Parameters::GetChunkSize(AAX_CTypeID chunkId, uint32_t* size) const {
    if (chunkId != kHostedStateChunkID) return AAX_CEffectParameters::GetChunkSize(chunkId, size);
    if (size == nullptr) return AAX_ERROR_NULL_OBJECT;
    // Without a hosted plug-in the chunk is listed but empty.
    int32_t stateSize = 0;
    // Calling GetState with a null buffer only asks for the size; a result of zero or less is
    // reported as 0.
    if (IFakeHost* fakeHost = adapter.load()) fakeHost->GetState(stateSize, nullptr);
    *size = stateSize > 0 ? static_cast<uint32_t>(stateSize) : 0;
    return AAX_SUCCESS;
}

AAX_Result AAXShim_Parameters::GetChunk(AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const {
    if (chunk == nullptr) return AAX_ERROR_NULL_OBJECT;
    LogInfo(kParameters, "AAXShim_Parameters::GetChunk", " IN ", chunkId, " size = ", chunk->fHeader.fSize);
    if (chunkId != kHostedStateChunkID) return AAX_CEffectParameters::GetChunk(chunkId, chunk);
    IFakeHost* fakeHost = adapter.load();
    if (fakeHost == nullptr) {
        chunk->fHeader.fSize = 0;
        return AAX_SUCCESS;
    }
    // The area holds fSize bytes; the plug-in's state may have grown since the size was asked.
    const int32_t capacity = chunk->fHeader.fSize;
    int32_t size = capacity;
    fakeHost->GetState(size, chunk->fData);
    if (size > capacity) {
        LogError(kParameters, "AAXShim_Parameters::GetChunk", " state of ", size, " bytes does not fit ", capacity);
        return AAX_ERROR_INVALID_ARGUMENT;
    }
    chunk->fHeader.fSize = size;
    chunk->fHeader.fChunkID = chunkId;
    LogInfo(kParameters, "AAXShim_Parameters::GetChunk", " OUT ", chunkId, " size = ", chunk->fHeader.fSize);
    return AAX_SUCCESS;
}

AAX_Result AAXShim_Parameters::SetChunk(AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk) {
    if (chunk == nullptr) return AAX_ERROR_NULL_OBJECT;
    // Silent while any chunk goes in, playing again once it is in: the hosted instrument always
    // has a state, so a project that sets 'OBV2' before the others, or holds none, still plays.
    struct RestoringScope {
        explicit RestoringScope(std::atomic<bool>& flag) : flag(flag) { flag.store(true); }
        ~RestoringScope() { flag.store(false); }
        std::atomic<bool>& flag;
    } scope(restoring);
    LogInfo(kParameters, "AAXShim_Parameters::SetChunk", " IN ", chunkId, " size = ", chunk->fHeader.fSize);
    if (chunkId != kHostedStateChunkID) return AAX_CEffectParameters::SetChunk(chunkId, chunk);
    // With no adapter, the 'OBV2' chunk is accepted and ignored.
    if (IFakeHost* fakeHost = adapter.load()) {
        fakeHost->SetState(chunk->fHeader.fSize, chunk->fData);
        LogInfo(kParameters, "AAXShim_Parameters::SetChunk", " OUT ", chunkId, " size = ", chunk->fHeader.fSize);
    }
    return AAX_SUCCESS;
}
