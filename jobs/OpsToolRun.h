#pragma once

#include "common/utils/process_utils.h"

#include <string>
#include <vector>

// How the OPS wrappers (read conversion, bowtie-build, bowtie and samtools)
// run a tool: from an argument vector, its status checked and reported the
// way a shell reports it, so that the messages read the same whichever
// wrapper raised them.
class OpsToolRun {
public:
    // The command as one line for the log, each word quoted when a shell
    // would otherwise split or expand it.
    static std::string commandText(const std::vector<std::string>& args);

    // The status as a shell's wait status: exit code x 256, or the signal number.
    static int rawStatus(const lumora::ProcessResult& result);

    // Runs the tool and waits for it; any status but 0 throws
    // "<tool> failed with nonzero return code <raw status>".
    static void run(const std::vector<std::string>& args, const lumora::ProcessOptions& options,
                    const std::string& tool);

    // Runs the stages as one pipeline and waits for all of them; throws the
    // same message with the status of the last stage that failed, as a
    // shell reports a pipeline with pipefail set.
    static void runPipeline(const std::vector<lumora::PipelineStage>& stages, const std::string& tool);
};
