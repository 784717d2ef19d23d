#include "platform/scheduling.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

Scheduling request_real_time_scheduling() {
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
    // The kernel grants it within RLIMIT_RTPRIO or to a process with the
    // privilege to pass it; a refusal leaves the thread as it was.
    if (parameters.sched_priority < 0) return Scheduling::normal;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) != 0) return Scheduling::normal;
    return Scheduling::real_time;
}

} // namespace platform
