// The reasons the facts carry (facts.h), worded where the failure's own
// module words it: the seam's error_text, the trash's trash_error_text.
// Beside the facts, so that both forms of the report and the sweep reach
// them without calling into report.cpp.

#include "report/facts.h"

report_reason reason_of(fs_error error)
{
    return {error_text(error), error.system_code()};
}

report_reason reason_of(trash_error error)
{
    return {trash_error_text(error), error.fs().system_code()};
}
