// The failure half of AssertFail: log, stop the writer, maybe throw.
#include "aaxshim/src/IFakeHost.h"

namespace Corvane::detail {

void FinishAssertFail(const char* category, const std::string& message, const char* expression) {
    CSingleton<CLog>::Use use;
    CLog* log = CSingleton<CLog>::GetInstance();
    LogError(category, message);
    log->Buffers().StopThread();
    if (log->IsEnabled(category, LOG_EXCEPT)) throw std::logic_error(expression);
}

}  // namespace Corvane::detail
