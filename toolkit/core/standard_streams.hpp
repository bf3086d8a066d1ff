#pragma once
// Start-up safety for the three standard streams.

namespace trellis {

// Makes writes to the standard streams harmless whatever the program was started
// with. Each of descriptors 0, 1 and 2 that is closed is opened on /dev/null, so that
// no file, socket or display connection opened later takes its number and receives
// log lines. SIGPIPE is ignored, so a write to a pipe whose reader has gone fails
// (and the logger ignores it) instead of ending the program; children started
// through start_detached get the default action back.
// Call it first in main, before anything opens a descriptor or starts a thread.
void prepare_standard_streams();

}  // namespace trellis
