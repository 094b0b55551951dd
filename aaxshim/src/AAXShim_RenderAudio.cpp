// Render callback: bypass, mute, pass-through or the hosted plug-in, per instance of the batch.
#include "aaxshim/src/AAXShim_RenderAudio.h"

#include "aaxshim/src/AAXShim_Parameters.h"
#include "aaxshim/src/CLog.h"

#include <cstring>

void AAXShim_RenderAudio(AAXShim_AlgorithmContext* const instancesBegin[], const void* instancesEnd) {
    // The pointer array is walked until the end address the host gives.
    for (AAXShim_AlgorithmContext* const* walk = instancesBegin; walk < instancesEnd; ++walk) {
        AAXShim_AlgorithmContext* const context = *walk;
        try {
            const int32_t frames = *context->mBufferLength;
            // A frame count of zero or less gives 0 bytes, so no memcpy or memset call touches any
            // data.
            const size_t bytes = frames > 0 ? static_cast<size_t>(frames) * sizeof(float) : 0;
            // Bypass copies only the two main channels; the stems keep whatever the host left in
            // them.
            if (*context->mBypass != 0) {
                std::memcpy(context->mOutputs[0], context->mInputs[0], bytes);
                std::memcpy(context->mOutputs[1], context->mInputs[1], bytes);
                continue;
            }
            if (context->mPrivateData == nullptr) continue;
            AAXShim_Parameters* parameters = nullptr;
            // The address read here is the one ResetFieldData wrote.
            std::memcpy(&parameters, context->mPrivateData, sizeof parameters);
            if (parameters == nullptr || parameters->IsRestoring()) {
                for (int channel = 0; channel < kShimMutedChannels; ++channel)
                    std::memset(context->mOutputs[channel], 0, bytes);
                continue;
            }
            IFakeHost* fakeHost = parameters->GetFakeHost();
            if (fakeHost == nullptr) continue;
            fakeHost->Process(context);
        } catch (Corvane::CException& exception) {
            LogMessage("process", LOG_ERROR, "Exception in Process - ", exception.what());
            // An exception is logged and ends the loop, so later instances in this batch are not
            // rendered.
            return;
        }
    }
}
