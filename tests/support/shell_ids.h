#pragma once
// Shell text by which a test's command writes down its processes' ids as the test sees them:
// `$$` and `$!` are the ids of the command's own process id namespace, where it runs in one,
// while the test's /proc names every process by the test's ids.
#include <string>

// Appends the id of the shell that runs it to the file $PIDS (and leaves it in $me).
inline const std::string kRecordOwnId = "read -r me _ < /proc/self/stat; echo $me >> $PIDS";

// Starts `command` in the background, in a shell that first appends its id to $PIDS and then
// becomes the command; goes on once the id is written. `tag` tells apart the jobs of a script.
inline std::string recordedJob(const std::string& command, const std::string& tag = "job") {
    const std::string written = "$PIDS." + tag;
    return "(" + kRecordOwnId + "; : > " + written + "; exec " + command + ") & until [ -e " + written +
           " ]; do sleep 0.01; done; rm " + written + "; ";
}
