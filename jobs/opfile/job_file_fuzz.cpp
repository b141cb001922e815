// Fuzz target: any bytes as a job operation file (".vop", or with an odd
// first byte a ".vlo" work order) read into a job or give its defaults with a
// reason; the job is then written as a ".vop" and reads back without error.
#include <cstdint>
#include <cstdlib>

#include "jobs/opfile/job_base.h"
#include "records/resource_lists.h"
#include "testing/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_env::UseScratchRoot("job-fuzz");
  if (size == 0) return 0;
  CreateDirectoryW(u"\\Jobs", nullptr);
  const bool order = data[0] % 2;
  const CString path = order ? u"\\Jobs\\order.vlo" : u"\\Jobs\\job.vop";
  fuzz_env::PutInput(order ? "Jobs/order.vlo" : "Jobs/job.vop", data + 1, size - 1);
  {
    CResourceLists lists(u"\\Jobs\\resource.vls");
    CJobBase job(&lists);
    job.LoadOperationFile(path);
    if (!job.WriteOperationFile(u"\\Jobs\\again.vop")) std::abort();
    CJobBase again(&lists);
    if (!again.LoadOperationFile(u"\\Jobs\\again.vop")) std::abort();
  }
  fuzz_env::ClearRoot();
  fuzz_env::EndInput();
  return 0;
}
