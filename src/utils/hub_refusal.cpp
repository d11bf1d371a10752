#include "utils/hub_refusal.h"

#include "utils/api_exception.h"
#include "utils/network_exception.h"

bool statusProvesRefusal(int status)
{
    return status >= 400 && status < 500 && status != 408;
}

bool provesHubRefusal(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &answered) {
        return statusProvesRefusal(answered.statusCode());
    } catch (const NetworkException &unanswered) {
        return unanswered.neverSent();
    } catch (...) {
        // A body of the wrong shape under a success status: the hub has acted.
        return false;
    }
}
