// What the start-up order calls of the job system. The job system is not built yet: JobManager_Start does
// nothing until the job-system issue fills it.
#pragma once

// Creates the job manager and starts its workers (start-up step 3).
void JobManager_Start();
