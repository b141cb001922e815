#include "jobs/opfile/job_base.h"
#include "jobs/opfile/job_hooks.h"
